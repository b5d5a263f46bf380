// The capture stream: screen frames of one display (or a rectangle of it) and
// the system audio, stamped on the process clock (CLOCK_MONOTONIC).
//
// Lifecycle
//   1. Make a ContentFilter (a display of the shareable content and the windows
//      to leave out) and a StreamConfiguration.
//   2. Construct a CaptureStream with them and a delegate; add outputs
//      (addStreamOutput) before starting.
//   3. startCapture() (blocking, never on the main thread: it connects to the X
//      server and to PulseAudio) starts one thread for the screen, "CaptureScreen",
//      and, when the configuration captures audio and an audio output was added,
//      PulseAudio's thread "CaptureAudio". Screen outputs are called on the first,
//      audio outputs on the second; both may run at the same time. It waits for
//      the sound server until `soundAnswerBy` at most: a server that has not
//      answered by then does not hold the start, and the system audio begins
//      when it answers (audioWaitsForServer() meanwhile). The screen records
//      from before that wait, and no lock is held across it: the stream's
//      calls from the screen's thread (requestCompleteFrame) never wait for
//      the sound server.
//   4. stopCapture() (blocking) stops and joins both; no output or delegate call
//      happens after it returns. Given during a start, it waits for the start
//      to end (the owner ends the start's wait for the sound server through
//      its deadline). The destructor stops a running stream.
//   A failure after the start (X server gone, grab refused) ends the screen
//   thread and calls the delegate's didStopWithError once; a failure of the
//   system audio alone, also one to start it (a sound server that does not
//   answer once it does), calls audioOutputDidFail and leaves the screen running.
//   Both are called on the stream's queue "CaptureEvents", where the delegate
//   may call stopCapture() or destroy the stream; stopCapture() delivers a
//   failure still queued before it returns.
//   A sound server or sink that goes away once the system audio records is
//   no failure: audioOutputWasLost (on the audio thread) says where its
//   sound ended, and its buffers begin again, at their time, when it is back.
//
// Frames
//   Every tick of the minimum frame interval gives one frame: `complete` (with
//   pixels) when the captured area changed since the last complete frame
//   (XDamage; what excluded windows repaint themselves does not count, what
//   changes beneath them and shows through does), `idle` (no pixels)
//   otherwise. The first frame is complete and read at the first tick, at
//   the start. Ticks keep to a fixed grid; a frame is stamped with its
//   tick's time (at most 2 ms before the screen was read, else with the read
//   time; a read that took long is stamped within an interval of its start
//   and its end), and stamps of successive frames are at least the minimum
//   frame interval apart (after a late tick the next read waits for it).
//   Pixels are B,G,R,X bytes
//   (AV_PIX_FMT_BGR0), rows top-down, at the pixel size of the captured area;
//   the output size of the configuration is the size consumers scale to (the
//   movie writer scales while it converts, so frames are never copied twice).
//   The cursor is never in the pixels: the editor draws it from recorded events.
//   At most `queueDepth` complete frames can be held by consumers at once;
//   while all are held, the read of a changed tick waits for one to be
//   released (until the next tick at most) and is stamped by its read; when
//   none comes back by then, the change is reported with the next frame that
//   can be delivered. A consumer whose queue holds up to `queueDepth`
//   frames therefore never has to drop one: a slow consumer delays frames.
//
// Audio
//   Interleaved 32-bit float samples of the PulseAudio monitor of the default
//   sink (read from the server as 16-bit samples: its queue for a reader
//   that does not read then holds twice as long), each buffer stamped with the time the sink played its first sample
//   into the monitor: the arrival time minus the length of the data still
//   unread from it on (the sink's own output latency toward a loudspeaker,
//   which PulseAudio reports unreliably, is not counted). A first
//   buffer that arrives late (an idle sink wakes slowly) carries its own late
//   time stamp; later buffers continue it sample-exactly (AudioTimestamper.h),
//   a gap in the sound shows as a gap in the stamps, and buffers never overlap
//   (after a correction backwards the overlapped samples are dropped); each
//   buffer tells the step before it and its cause (AudioBuffer::stepNs,
//   stepCause). Sound that arrives late after a stall (of the server, of our
//   process, of the audio thread) keeps its place by its count. Sound the
//   server dropped because its queue for us was full (our reading stood still
//   longer than the queue holds) is a gap where the queue filled, of the
//   length the server's count gives: the sound after it waits until that
//   length is settled (a few answers of the server, about 0.1 s) and then
//   stands at its time. The first 50 ms of each run are delivered together
//   once its start is settled.
#pragma once

#include "base/Result.h"
#include "platform/AudioStepCause.h"
#include "platform/ShareableContent.h"
#include "platform/SoundDeadline.h"

#include <QRectF>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace daderuz::base {
class DispatchQueue;
}

namespace daderuz::platform {

class CaptureBackend;
class ScreenSource;
class AudioSource;

// Errors of the capture layer use this domain.
inline constexpr const char* kCaptureErrorDomain = "CaptureStream";

enum class CaptureErrorCode : int {
    invalidConfiguration = 1,
    connectionFailed = 2,  // X server or PulseAudio cannot be reached
    unsupportedScreen = 3, // pixel format or depth the capture cannot read
    grabFailed = 4,        // the server refused a read of the screen
    audioFailed = 5,       // the system-audio stream failed
    alreadyCapturing = 6,
    noAnswer = 7,          // the sound server did not answer within the bound given
};

// A display with the windows to leave out of its picture.
struct ContentFilter {
    ShareableDisplay display;
    std::vector<uint32_t> excludedWindows; // client window ids (ShareableWindow::windowID)
    double pointPixelScale = 1.0;          // pixels per point of the display

    // The display's area in points, origin (0, 0).
    [[nodiscard]] QRectF contentRect() const
    {
        return {0.0, 0.0, display.frame.width() / pointPixelScale, display.frame.height() / pointPixelScale};
    }
};

enum class PixelFormat { bgra };

struct StreamConfiguration {
    int width = 0;  // output size in pixels; 0 = the captured area's pixel size
    int height = 0;
    std::optional<QRectF> sourceRect; // points, origin top-left of the display; absent = whole display
    std::chrono::nanoseconds minimumFrameInterval{0}; // 0 = 1/60 s
    PixelFormat pixelFormat = PixelFormat::bgra;
    int queueDepth = 5; // 1..8
    bool showsCursor = false; // only false is supported: the cursor is never drawn
    bool capturesAudio = false;
    int sampleRate = 48000;
    int channelCount = 2;
};

enum class FrameStatus : int { complete = 0, idle = 1 };

// One screen frame. Holding the pointer keeps the pixels valid; release it
// soon (it occupies one of the `queueDepth` buffers).
struct ScreenFrame {
    FrameStatus status = FrameStatus::idle;
    int64_t timestampNs = 0; // process clock, when the server took the picture (idle: the tick)
    int64_t durationNs = 0;  // the minimum frame interval
    int width = 0;           // 0 for idle frames
    int height = 0;
    int bytesPerRow = 0;
    const uint8_t* data = nullptr; // null for idle frames
};
using ScreenFramePtr = std::shared_ptr<const ScreenFrame>;

// Why the sound does not follow on before a buffer (AudioBuffer::stepNs): AudioStepCause.h.

// One buffer of system audio. `samples` is valid during the call only.
struct AudioBuffer {
    int64_t timestampNs = 0; // process clock, capture time of the first sample
    int64_t durationNs = 0;
    int sampleRate = 0;
    int channelCount = 0;
    int frameCount = 0;
    const float* samples = nullptr; // frameCount * channelCount, interleaved
    // Where the sound does not follow on from the stream's last buffer: the
    // step of the stamps, > 0 a gap (sound the sound server lost, or stamps
    // moved on to the clock), < 0 sound left out (stamps moved back: the
    // samples they overlapped were dropped). 0 almost always; sound that
    // arrives late (a stall) never makes one.
    int64_t stepNs = 0;
    AudioStepCause stepCause = AudioStepCause::none;
};

enum class StreamOutputType { screen, audio };

// Receives samples; see the header comment for the threads.
class CaptureStreamOutput {
public:
    virtual ~CaptureStreamOutput() = default;
    virtual void didOutputScreenFrame(const ScreenFramePtr& /*frame*/) {}
    virtual void didOutputAudioBuffer(const AudioBuffer& /*buffer*/) {}
};

class CaptureStreamDelegate {
public:
    virtual ~CaptureStreamDelegate() = default;
    // The stream stopped by itself; called once, from the capture thread.
    virtual void didStopWithError(const base::Error& /*error*/) {}
    // The system audio failed; the screen goes on. Called from the audio thread.
    virtual void audioOutputDidFail(const base::Error& /*error*/) {}
    // The system audio's server or source went away after its sound ended at
    // `soundEndNs` (process clock); its buffers begin again, at their time,
    // when it is back. Called on the audio thread, in order with its
    // buffers: it must not stop the stream.
    virtual void audioOutputWasLost(int64_t /*soundEndNs*/, const std::string& /*why*/) {}
};

class CaptureStream {
public:
    // `backend` defaults to CaptureBackend::shared(). The delegate and the
    // outputs must outlive the stream's capture (until stopCapture returns).
    CaptureStream(ContentFilter filter, StreamConfiguration configuration, CaptureStreamDelegate* delegate,
                  CaptureBackend* backend = nullptr);
    ~CaptureStream();
    CaptureStream(const CaptureStream&) = delete;
    CaptureStream& operator=(const CaptureStream&) = delete;

    // Before startCapture only. Thread-safe.
    base::VoidResult addStreamOutput(CaptureStreamOutput* output, StreamOutputType type);

    // Blocking; see the lifecycle above. Thread-safe, not from an output callback.
    base::VoidResult startCapture(const SoundDeadline& soundAnswerBy);
    base::VoidResult startCapture();
    base::VoidResult stopCapture();

    [[nodiscard]] bool isCapturing() const;
    // The system audio's start met a sound server that has not answered yet.
    [[nodiscard]] bool audioWaitsForServer() const;
    // The next tick gives a complete frame (the picture as it is) even when
    // nothing changed: a consumer that let earlier pictures pass (not all of
    // its sources were ready) gets the one on screen now. Thread-safe, also
    // from a screen output callback; nothing while not capturing.
    void requestCompleteFrame();
    // From a successful start on (also after the stop): false when windows
    // were to be left out but the server cannot compose without them (no
    // Composite extension).
    [[nodiscard]] bool excludesWindows() const;

    [[nodiscard]] const ContentFilter& filter() const { return m_filter; }
    [[nodiscard]] const StreamConfiguration& configuration() const { return m_configuration; }

private:
    const ContentFilter m_filter;
    const StreamConfiguration m_configuration;
    CaptureStreamDelegate* const m_delegate;
    CaptureBackend* const m_backend;

    mutable std::mutex m_mutex; // guards everything below; never held across a wait on a server
    std::condition_variable m_startEnded; // m_starting went false
    std::vector<CaptureStreamOutput*> m_screenOutputs;
    std::vector<CaptureStreamOutput*> m_audioOutputs;
    std::unique_ptr<ScreenSource> m_screen;
    std::unique_ptr<AudioSource> m_audio;
    std::shared_ptr<base::DispatchQueue> m_events;
    std::shared_ptr<base::DispatchQueue> m_retiredEvents; // stopped from its own task
    bool m_capturing = false;
    bool m_starting = false; // startCapture() runs (the lock is not held meanwhile)
    bool m_excludesWindows = false;
};

} // namespace daderuz::platform
