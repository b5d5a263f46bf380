// The capture backend of a Linux desktop session: screen and windows from
// the X server (`displayName`, "" = $DISPLAY), system audio from PulseAudio.
// The backends stay apart (x11 knows nothing of pulse); this is where the two
// are put together.
#pragma once

#include "platform/CaptureBackend.h"

#include <string>

namespace daderuz::platform {

class DesktopCaptureBackend final : public CaptureBackend {
public:
    explicit DesktopCaptureBackend(std::string displayName = {}) : m_displayName(std::move(displayName)) {}

    base::Result<ShareableContent> shareableContent() override;
    std::unique_ptr<ScreenSource> makeScreenSource(const ContentFilter& filter,
                                                   const StreamConfiguration& configuration) override;
    std::unique_ptr<AudioSource> makeSystemAudioSource(const StreamConfiguration& configuration) override;

private:
    const std::string m_displayName;
};

} // namespace daderuz::platform
