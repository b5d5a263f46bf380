#include "platform/pulse/PulseMicrophoneAccess.h"

#include "base/Log.h"
#include "platform/pulse/PulseRecordStream.h"

namespace daderuz::platform::pulse {

bool PulseMicrophoneAccess::canRecord(const std::string& sourceName)
{
    StreamConfiguration configuration;
    configuration.channelCount = 1;
    PulseRecordStream stream(configuration, sourceName.empty() ? "@DEFAULT_SOURCE@" : sourceName);
    auto opened = stream.start([](const AudioBuffer&) {}, [](const base::Error&) {});
    // A sound server that takes no connection (not running yet, restarting,
    // refusing one) or does not answer refuses nothing: the microphone is
    // recorded when it is there, and no one is sent to grant a permission.
    if (!opened && opened.error().code == static_cast<int>(CaptureErrorCode::connectionFailed)) {
        LOGI("The microphone {} cannot be asked for now: {}", sourceName, opened.error().message);
        return true;
    }
    if (!opened) {
        LOGI("The microphone {} cannot be recorded: {}", sourceName, opened.error().message);
        return false;
    }
    if (stream.waitsForServer())
        LOGI("The microphone {} cannot be asked for now: the sound server does not answer", sourceName);
    stream.stop();
    return true;
}

} // namespace daderuz::platform::pulse
