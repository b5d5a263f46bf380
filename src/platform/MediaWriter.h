// Media files written while recording: a movie with one video track (H.264 or
// HEVC) and an audio file with one AAC track. Stands where the platform's
// asset writer with one input stood.
//
// Lifecycle (one writer = one file = one encoder thread):
//   1. makeMovieWriter / makeAudioWriter check the settings, the encoder and
//      the folder; nothing is written yet. The file must not exist.
//   2. startWriting() opens the encoder and the file; status becomes writing.
//   3. startSession(t): samples are placed on the file's time line from t on.
//      Video before t is left out, and a first picture later than t is shown
//      from t on; audio before t is trimmed, and a first audio buffer later
//      than t is preceded by silence, so every track begins at t.
//   4. appendVideo / appendAudio from the capture threads: checked at once
//      (status, session, order, media type) and handed to the encoder thread
//      through a bounded queue whose overflow policy the settings state. They
//      never encode on the caller's thread; only the `block` policy waits.
//   5. endSession(t) (optional): the track ends at t: a movie's last picture
//      is held until t moved to the nearest tick of its frame rate, audio is
//      padded with silence or trimmed to t exactly.
//   6. markAsFinished() ends the input; finishWriting(completion) finishes the
//      file and calls the completion once, on the writer's thread, with the
//      outcome. status() is completed or failed by then.
//
// Crash safety: while recording, the file at its final path is a fragmented
// MP4 (a fragment every quarter second; movies have a key frame at least
// every second), so a process killed mid-recording leaves a playable file up
// to its last complete fragment. At finish the same samples are copied into a
// regular MP4 beside it, which then replaces the fragmented file; if that
// copy fails, the fragmented file stays and the outcome says so.
//
// Pictures: any size; each picture is scaled (when its size differs, with a
// threaded scaler) and converted to 4:2:0 BT.709 limited range. An odd
// output width or height is made even by padding one column or row that
// repeats its neighbour, so no captured pixel is lost and coordinates keep
// their origin; the movie is then one pixel larger than asked in that
// direction.
//
// A writer destroyed before finishWriting() stops its thread and leaves the
// fragmented file as it stands (playable). One destroyed after it still
// writes everything it took: the destructor waits for the finish, so an
// owner that must not wait keeps the writer until the completion.
//
// Thread-safe: every method may be called from any thread; appends of one
// track must come from one thread at a time (their order is their order).
#pragma once

#include "base/BoundedQueue.h"
#include "base/MediaTime.h"
#include "base/Result.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace daderuz::platform {

inline constexpr const char* kMediaWriterErrorDomain = "MediaWriter";

enum class MediaWriterError : int {
    invalidSettings = 1,
    cannotCreateFile = 2,    // the folder is missing, the file exists, or it cannot be opened
    encoderUnavailable = 3,  // libx264, libx265 or aac is not in this FFmpeg
    notWriting = 4,          // not started, already finished, or failed earlier
    sessionNotStarted = 5,
    sessionAlreadyStarted = 6,
    outOfOrder = 7,          // a picture not later than the one before
    inputFinished = 8,
    wrongMediaType = 9,      // a picture for an audio file or the reverse
    formatChanged = 10,      // audio rate or channel count differs from the first buffer
    invalidSample = 11,
    encodingFailed = 12,
    writeFailed = 13,        // e.g. the disk is full
    noMediaWritten = 14,     // finished without any sample: the file is removed
    finalizeFailed = 15,     // the regular MP4 could not be made; the fragmented file is kept
    diskFull = 16,           // the file system (or the user's quota) is full; what was written stays
};

enum class VideoCodec { h264, hevc };

// The codec the "encoder" setting selects: exactly "h265" gives HEVC, any
// other text (also "H265" or "hevc") gives H.264.
[[nodiscard]] VideoCodec videoCodecForEncoderSetting(std::string_view encoder);

// The screen movie's average bit rate in bit/s:
// max(1, quality) x (0.5 for HEVC, 0.9 for H.264) x frameRate x width x height.
[[nodiscard]] double screenBitRate(VideoCodec codec, double quality, int frameRate, int width, int height);

struct VideoWriterSettings {
    VideoCodec codec = VideoCodec::h264;
    int width = 0;  // output size; odd sizes are padded to even (see above)
    int height = 0;
    double averageBitRate = 0; // bit/s
    // Frames per second: the encoder's rate and the grid the track ends on.
    // Pictures stand at their own times, in a time base of thousandths of a
    // frame (1/60000 s at 60), not on that grid, and at least a frame apart
    // (one taken closer stands a frame after the one before).
    int expectedFrameRate = 60;
    double maxKeyFrameIntervalSec = 1.0; // of media time: short, so the editor seeks cheaply
    std::string preset = "superfast";    // x264/x265 preset: fast enough for real time on two cores
    int scaleThreads = 0;                // threads of the scaler; 0 = one per core
    // Pictures waiting for conversion. The capture lends its buffers until a
    // picture is converted and waits while all are lent, so a queue as long
    // as the capture's buffer count never overflows: a busy encoder delays
    // pictures instead of losing them. Should it overflow still, dropOldest
    // keeps the newest picture: a still screen must end on its latest state.
    size_t queueCapacity = 3;
    base::OverflowPolicy overflow = base::OverflowPolicy::dropOldest;
    // Converted pictures (the movie's own frames, no capture buffer held)
    // waiting for the encoder, which now and then takes tens of milliseconds
    // for one picture; while it is full, conversion waits (converting
    // nothing ahead) and the queue above fills. Short: the capture's buffers
    // behind it hold the pictures that wait, and each picture held here is
    // 3 MB more of the recording's memory.
    size_t encoderQueueCapacity = 1;
};

struct AudioWriterSettings {
    int sampleRate = 44100;
    int channelCount = 2;
    int bitRate = 96000;
    // Buffers waiting for the encoder (copied on append). A buffer refused
    // when full becomes silence on the time line, never a shift.
    size_t queueCapacity = 256;
    base::OverflowPolicy overflow = base::OverflowPolicy::dropNewest;
};

enum class VideoPixelFormat {
    bgrx, // B,G,R,X bytes (X ignored): the screen capture's format
    bgra, // alpha ignored
};

// One picture. The planes stay valid while `owner` is held; the writer keeps
// `owner` until it has converted the picture (at most queueCapacity + 1
// pictures at a time), so the caller copies nothing.
struct VideoSample {
    VideoPixelFormat format = VideoPixelFormat::bgrx;
    int width = 0;
    int height = 0;
    const uint8_t* data = nullptr; // rows top-down
    int bytesPerRow = 0;
    base::MediaTime presentationTime;
    std::shared_ptr<const void> owner;
};

// One buffer of sound: interleaved 32-bit float samples, copied during the
// append. The presentation time is that of the first sample.
struct AudioSample {
    const float* samples = nullptr;
    int frameCount = 0;
    int sampleRate = 0;
    int channelCount = 0;
    base::MediaTime presentationTime;
};

enum class AppendOutcome {
    queued,
    queuedDroppedOldest, // taken; an older sample waiting for the encoder was dropped
    dropped,             // not taken: the queue was full (dropNewest)
    outsideSession,      // entirely before the session start or after its end: left out
};

class MediaWriter {
public:
    enum class Status { unknown, writing, completed, failed };

    struct Stats {
        int64_t appended = 0;        // taken into the queue
        int64_t dropped = 0;         // lost to the queue's overflow policy
        int64_t outsideSession = 0;  // left out by the session bounds
        int64_t encoded = 0;         // pictures or audio frames given to the encoder
        int64_t packetsWritten = 0;
        int64_t bytesWritten = 0;    // media data handed to the file (without the container's own)
    };

    using Completion = std::function<void(const base::VoidResult& outcome)>;

    [[nodiscard]] static base::Result<std::unique_ptr<MediaWriter>>
    makeMovieWriter(const std::filesystem::path& file, const VideoWriterSettings& settings);
    [[nodiscard]] static base::Result<std::unique_ptr<MediaWriter>>
    makeAudioWriter(const std::filesystem::path& file, const AudioWriterSettings& settings);

    virtual ~MediaWriter() = default;

    [[nodiscard]] virtual const std::filesystem::path& path() const = 0;
    [[nodiscard]] virtual Status status() const = 0;
    // The first failure, when status() is failed (or a finish that kept the
    // fragmented file).
    [[nodiscard]] virtual std::optional<base::Error> error() const = 0;
    [[nodiscard]] virtual Stats stats() const = 0;
    // The movie's size after padding; 0 for an audio writer.
    [[nodiscard]] virtual int encodedWidth() const = 0;
    [[nodiscard]] virtual int encodedHeight() const = 0;

    [[nodiscard]] virtual base::VoidResult startWriting() = 0;
    [[nodiscard]] virtual base::VoidResult startSession(base::MediaTime sourceTime) = 0;
    // True when a sample appended now would be taken without waiting.
    [[nodiscard]] virtual bool isReadyForMoreMediaData() const = 0;
    [[nodiscard]] virtual base::Result<AppendOutcome> appendVideo(const VideoSample& sample) = 0;
    [[nodiscard]] virtual base::Result<AppendOutcome> appendAudio(const AudioSample& sample) = 0;
    virtual void endSession(base::MediaTime sourceTime) = 0;
    virtual void markAsFinished() = 0;
    virtual void finishWriting(Completion completion) = 0;
};

} // namespace daderuz::platform
