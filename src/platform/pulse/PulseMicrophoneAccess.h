// The microphone-access check on PulseAudio: opens a short record stream on
// the source and closes it again. See MicrophoneAccess.h.
#pragma once

#include "platform/MicrophoneAccess.h"

namespace daderuz::platform::pulse {

class PulseMicrophoneAccess final : public MicrophoneAccess {
public:
    bool canRecord(const std::string& sourceName) override;
};

} // namespace daderuz::platform::pulse
