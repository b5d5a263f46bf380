// The capture backend of an X11 session: screen and windows from the X
// server (`displayName`, "" = $DISPLAY), system audio from PulseAudio.
#pragma once

#include "platform/CaptureBackend.h"

#include <string>

namespace daderuz::platform::x11 {

class X11CaptureBackend final : public CaptureBackend {
public:
    explicit X11CaptureBackend(std::string displayName = {}) : m_displayName(std::move(displayName)) {}

    base::Result<ShareableContent> shareableContent() override;
    std::unique_ptr<ScreenSource> makeScreenSource(const ContentFilter& filter,
                                                   const StreamConfiguration& configuration) override;
    std::unique_ptr<AudioSource> makeSystemAudioSource(const StreamConfiguration& configuration) override;

private:
    const std::string m_displayName;
};

} // namespace daderuz::platform::x11
