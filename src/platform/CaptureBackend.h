// The backend behind the capture stream and the shareable content: X11 with
// PulseAudio, or the synthetic double when DADERUZ_PLATFORM=null (tests).
//
// CaptureStream drives the two sources below; callers outside the platform
// layer use CaptureStream and shareableContent() only.
//
// ScreenSource / AudioSource lifecycle: start() (blocking, any thread but the
// main one) sets the source up and starts its own thread, which calls the
// handlers; a failure of start() leaves nothing running. stop() (blocking,
// idempotent, never from a handler) joins the thread; no handler runs after it
// returns. A failure after the start calls the failure handler once, from the
// source's thread, which then ends; stop() is still called to free it.
#pragma once

#include "platform/CaptureStream.h"

#include <functional>
#include <memory>

namespace daderuz::platform {

class ScreenSource {
public:
    using FrameHandler = std::function<void(const ScreenFramePtr&)>;
    using FailureHandler = std::function<void(const base::Error&)>;

    virtual ~ScreenSource() = default;
    virtual base::VoidResult start(FrameHandler onFrame, FailureHandler onFailure) = 0;
    virtual void stop() = 0;
    // Valid after start(): see CaptureStream::excludesWindows.
    [[nodiscard]] virtual bool excludesWindows() const = 0;
    // See CaptureStream::requestCompleteFrame. Thread-safe, also from a handler.
    virtual void requestCompleteFrame() {}
};

class AudioSource {
public:
    using BufferHandler = std::function<void(const AudioBuffer&)>;
    using FailureHandler = std::function<void(const base::Error&)>;

    virtual ~AudioSource() = default;
    virtual base::VoidResult start(BufferHandler onBuffer, FailureHandler onFailure) = 0;
    virtual void stop() = 0;
};

class CaptureBackend {
public:
    virtual ~CaptureBackend() = default;

    // The displays and windows now. Blocking (round trips to the server);
    // thread-safe.
    [[nodiscard]] virtual base::Result<ShareableContent> shareableContent() = 0;

    [[nodiscard]] virtual std::unique_ptr<ScreenSource> makeScreenSource(const ContentFilter& filter,
                                                                         const StreamConfiguration& configuration) = 0;
    [[nodiscard]] virtual std::unique_ptr<AudioSource> makeSystemAudioSource(
        const StreamConfiguration& configuration) = 0;

    // The process's backend, chosen on first use from DADERUZ_PLATFORM.
    static CaptureBackend& shared();
    // The same, held: work queued on another thread keeps the backend it
    // started with alive even when setShared() replaces it meanwhile.
    static std::shared_ptr<CaptureBackend> sharedPtr();
    // Replaces the process's backend (tests, before capture threads use it);
    // null restores the default choice.
    static void setShared(std::shared_ptr<CaptureBackend> backend);
};

} // namespace daderuz::platform
