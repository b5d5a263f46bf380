// The sound sources on PulseAudio (or PipeWire's pulse server): the list from
// a short connection per call, the change news from a connection of its own
// that subscribes to source events, record streams through PulseRecordStream.
// See AudioDevices.h. The change handler must not call setChangeHandler().
#pragma once

#include "platform/AudioDevices.h"

#include <mutex>

namespace daderuz::platform::pulse {

class PulseAudioDevices final : public AudioDevices {
public:
    PulseAudioDevices();
    ~PulseAudioDevices() override;

    using AudioDevices::sources;
    base::Result<std::vector<AudioSourceInfo>> sources(AudioSource::Deadline answerBy) override;
    void setChangeHandler(ChangeHandler handler) override;
    std::unique_ptr<AudioSource> makeRecordStream(const std::string& name, const StreamConfiguration& configuration,
                                                  const std::string& label, const std::string& threadName) override;

private:
    struct Watch;
    std::mutex m_mutex; // guards m_watch; held while a watch starts or stops
    std::unique_ptr<Watch> m_watch;
};

} // namespace daderuz::platform::pulse
