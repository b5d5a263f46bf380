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
//
// An audio source waits for its sound server only until the start's bound
// (`answerBy`): a server that has not answered by then (held, swamped) does
// not fail the start. The source goes on setting itself up on its own thread
// and its buffers begin when the server answers, each at its own time;
// waitsForServer() says so meanwhile. What goes wrong once the server
// answers (the source is gone, refused) reaches the failure handler.
//
// A source given a loss handler rides out its server or its source going
// away once it records (the server killed and started again, a USB
// microphone unplugged and plugged back): the loss handler hears where its
// sound ended, and the source keeps trying to record the same source again
// (by name; the default sink's monitor as the server names it then). Its
// buffers begin again when it is back, each at its own time, as after a late
// answer at the start. Without a loss handler such a loss is a failure.
#pragma once

#include "platform/CaptureStream.h"
#include "platform/SoundDeadline.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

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
    // The server or the source went away: `soundEndNs` (process clock) is
    // where the last sound delivered ends, `why` says what happened.
    using LossHandler = std::function<void(int64_t soundEndNs, const std::string& why)>;
    using Deadline = SoundDeadline;
    // How long a start waits for the sound server unless told otherwise.
    static constexpr std::chrono::milliseconds kAnswerLimit{3000};

    virtual ~AudioSource() = default;
    virtual base::VoidResult start(BufferHandler onBuffer, FailureHandler onFailure, Deadline answerBy) = 0;
    base::VoidResult start(BufferHandler onBuffer, FailureHandler onFailure)
    {
        return start(std::move(onBuffer), std::move(onFailure), std::chrono::steady_clock::now() + kAnswerLimit);
    }
    virtual void stop() = 0;
    // Before start(): called on the source's thread when its server or its
    // source goes away (see above); never after stop() returned.
    virtual void setLossHandler(LossHandler /*onLoss*/) {}
    // The start met a sound server that had not answered by its bound, and
    // the server has not answered since: no buffer yet. Thread-safe.
    [[nodiscard]] virtual bool waitsForServer() const { return false; }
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
