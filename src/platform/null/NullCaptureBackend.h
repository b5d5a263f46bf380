// The capture double (DADERUZ_PLATFORM=null): settable shareable content, a
// screen source that delivers a complete synthetic frame (a bar moving over
// grey) every minimum frame interval, and a system-audio source that delivers
// a 440 Hz tone in 10 ms buffers; both on their own threads, stamped on the
// process clock, with the lifecycle of CaptureBackend.h.
// Thread-safe.
#pragma once

#include "platform/CaptureBackend.h"

#include <mutex>

namespace daderuz::platform::null {

class NullCaptureBackend final : public CaptureBackend {
public:
    // One 1920 x 1080 display with id 1 and no windows.
    NullCaptureBackend();

    // What shareableContent() answers from now on (content or an error).
    void setShareableContent(base::Result<ShareableContent> content);

    base::Result<ShareableContent> shareableContent() override;
    std::unique_ptr<ScreenSource> makeScreenSource(const ContentFilter& filter,
                                                   const StreamConfiguration& configuration) override;
    std::unique_ptr<AudioSource> makeSystemAudioSource(const StreamConfiguration& configuration) override;

private:
    std::mutex m_mutex;
    base::Result<ShareableContent> m_content;
};

} // namespace daderuz::platform::null
