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
    if (!opened) {
        LOGI("The microphone {} cannot be recorded: {}", sourceName, opened.error().message);
        return false;
    }
    // A server that does not answer lets nothing be recorded now.
    const bool answered = !stream.waitsForServer();
    stream.stop();
    if (!answered)
        LOGI("The microphone {} cannot be recorded: the sound server does not answer", sourceName);
    return answered;
}

} // namespace daderuz::platform::pulse
