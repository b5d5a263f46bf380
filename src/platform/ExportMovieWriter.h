// The movie file of an export: one H.264 video track (libx264, High profile,
// automatic level, single pass, average bit rate) and at most one AAC audio
// track, in an MPEG-4 file of the M4V kind (major brand "M4V "). Stands where
// the platform's asset writer with a pixel-buffer adaptor stood.
//
// Pictures come as 8-bit RGBA or BGRA rows (sRGB, top row first), the way a
// renderer reads them back. Each is converted once, on the calling thread,
// to 4:2:0 BT.709 limited range (rgbToYuv420, one pass) into a frame from a
// small pool, and encoded on the writer's own thread ("ExportEncode"); the
// track is tagged BT.709 limited range. Picture n is presented at n ÷ the
// frame rate on a 1/240 s time line (rounded where that is not a whole tick).
// Nothing is allocated per picture: the pool's frames are reused.
//
// Lifecycle:
//   1. create() checks the settings, the encoders and the folder; nothing is
//      written yet.
//   2. startWriting() opens the encoders and the file and writes its header.
//      Status: writing. A second call fails (wrong status).
//   3. appendPicture() (or appendRepeatedPicture()) for picture 0, 1, 2 ...
//      from one thread at a time. It waits while every pool frame is taken
//      or the encoder has a pool's worth queued (isReadyForMoreVideo() says
//      whether it would). appendAudio() from one thread at a time.
//   4. markVideoFinished() / markAudioFinished() end the inputs.
//   5. finishWriting() drains the encoders, writes the index and closes the
//      file; status completed. Any failure on the way (a refused picture, an
//      encoder error, a write error such as a full disk, a failed close)
//      makes the status failed for good: every later append and the finish
//      return that first error, and the finish (or cancelWriting(), or the
//      destructor) removes the incomplete file. No file is left that looks
//      complete but is not.
//
// Audio is placed on the time line by its time stamps (a gap becomes
// silence); audio at or after the end of the last picture is left out, so
// sound never outlasts the picture.
//
// Thread-safe: every method may be called from any thread; the appends of
// one track must come from one thread at a time.
#pragma once

#include "base/Result.h"
#include "platform/MediaWriter.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace daderuz::platform {

// The x264 speed preset of exports: the fastest one whose quality at the
// export bit rate stays within 0.5 dB PSNR of "medium" on screen content
// (bench/export-media measures it).
inline constexpr const char* kExportPreset = "faster";

// The largest side of an exported movie, in pixels.
inline constexpr int kMaxExportSide = 16384;

// A side of an exported movie for a requested one: whole pixels, cut to an
// even number (1113.84 → 1112, 721 → 720; an even side stays as it is); 0
// for one that is not a number, negative or above kMaxExportSide. Every
// export size is made by this one rule, so the dialog's size, the renderer's
// target and the movie agree.
[[nodiscard]] int evenExportSide(double pixels);

struct ExportVideoSettings {
    int width = 0;  // even, 2 to kMaxExportSide (see evenExportSide)
    int height = 0;
    double frameRate = 30;       // frames per second, above 0 and at most 240
    int64_t averageBitRate = 0;  // bit/s
    std::string preset = kExportPreset;
    int threads = 0;             // encoder threads; 0 = one per core
    int poolFrames = 3;          // converted pictures waiting for the encoder, at most
};

struct ExportAudioSettings {
    int sampleRate = 44100;
    int channelCount = 2;
    int bitRate = 128000;
};

enum class PictureFormat { rgba, bgra };

// One rendered picture; read during appendPicture() only.
struct RgbaPicture {
    PictureFormat format = PictureFormat::rgba;
    int width = 0;
    int height = 0;
    const uint8_t* data = nullptr; // top row first
    int bytesPerRow = 0;
};

class ExportMovieWriter {
public:
    // The asset writer's status values, as the log lines show them.
    enum class Status : int { unknown = 0, writing = 1, completed = 2, failed = 3, cancelled = 4 };

    static constexpr int kTimeScale = 240;

    // Errors are in the MediaWriter domain (MediaWriterError codes).
    [[nodiscard]] static base::Result<std::unique_ptr<ExportMovieWriter>>
    create(const std::filesystem::path& file, const ExportVideoSettings& video,
           const std::optional<ExportAudioSettings>& audio);

    virtual ~ExportMovieWriter() = default;

    [[nodiscard]] virtual const std::filesystem::path& path() const = 0;
    [[nodiscard]] virtual Status status() const = 0;
    // The first failure, when status() is failed.
    [[nodiscard]] virtual std::optional<base::Error> error() const = 0;
    [[nodiscard]] virtual bool hasAudioTrack() const = 0;
    // Pictures the encoder has taken.
    [[nodiscard]] virtual int64_t picturesEncoded() const = 0;

    [[nodiscard]] virtual base::VoidResult startWriting() = 0;

    // True when appendPicture() would not wait (and the writer has not failed).
    [[nodiscard]] virtual bool isReadyForMoreVideo() const = 0;
    // Waits until isReadyForMoreVideo() or the writer failed or the video was
    // finished; false unless ready.
    virtual bool waitUntilReadyForMoreVideo() = 0;
    // Picture `index` (0, 1, 2 ... without gaps) of the movie's size.
    [[nodiscard]] virtual base::VoidResult appendPicture(const RgbaPicture& picture, int64_t index) = 0;
    // Picture `index` the same as picture index - 1 (which must have been
    // appended): encoded again from the converted picture, nothing converted.
    [[nodiscard]] virtual base::VoidResult appendRepeatedPicture(int64_t index) = 0;

    // True while the audio written so far does not run more than a second
    // ahead of the pictures (so the file interleaves them closely), or once
    // the video is finished.
    [[nodiscard]] virtual bool isReadyForMoreAudio() const = 0;
    // Waits until isReadyForMoreAudio() or the writer failed or the audio was
    // finished; false unless ready.
    virtual bool waitUntilReadyForMoreAudio() = 0;
    [[nodiscard]] virtual base::VoidResult appendAudio(const AudioSample& sample) = 0;

    virtual void markVideoFinished() = 0;
    virtual void markAudioFinished() = 0;

    // Blocks until the file is complete (or failed, then removed).
    [[nodiscard]] virtual base::VoidResult finishWriting() = 0;
    // Stops, and removes the file. Status: cancelled (unless it failed).
    virtual void cancelWriting() = 0;
};

} // namespace daderuz::platform
