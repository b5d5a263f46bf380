// Reads the first video track of a recorded movie from start to end and hands
// out its pictures decoded, in presentation order. Stands where the
// platform's asset reader with one track output stood.
//
// Lifecycle: open() opens the file, finds the track and opens its decoder
// (frame threads on); nextFrame() decodes the following picture; rewind()
// goes back to the first one. A file that cannot be opened, has no video
// track or no decoder fails open() with the domain "MovieReader". Damage (a
// file cut inside a frame, a packet the decoder refuses, a read error) fails
// nextFrame() once every picture before it was handed out (decodingFailed,
// the message says what and where); the reader is then unusable until
// rewind(). An empty track simply ends.
//
// Ownership of frames: a VideoFrame's planes belong to the decoder's frame
// that its `owner` holds; they stay valid, unchanged, for as long as any copy
// of the VideoFrame (its owner) is held, also across later nextFrame() or
// rewind() calls and after the reader is gone. Drop a frame as soon as it is
// no longer shown: the decoder's buffer pool reuses the memory then, and a
// held frame keeps one pool buffer busy.
//
// Not thread-safe: one thread at a time (handing the reader to another
// thread between calls is fine). Frames may be read from any thread.
#pragma once

#include "base/Result.h"
#include "platform/VideoFrame.h"

#include <filesystem>
#include <memory>
#include <optional>

namespace daderuz::platform {

inline constexpr const char* kMovieReaderDomain = "MovieReader";

enum class MovieReaderError : int {
    cannotOpen = 1,
    noVideoTrack = 2,
    noDecoder = 3,
    decodingFailed = 4,
    seekFailed = 5,
};

struct MovieTrackInfo {
    double nominalFrameRate = 0; // frames per second; 0 when the file does not say
    double durationSec = 0;      // of the video track; NaN when the file does not say
    int width = 0;
    int height = 0;
};

class MovieReader {
public:
    // `decoderThreads`: 0 = one per core.
    [[nodiscard]] static base::Result<std::unique_ptr<MovieReader>> open(const std::filesystem::path& file,
                                                                         int decoderThreads = 0);

    virtual ~MovieReader() = default;

    [[nodiscard]] virtual const MovieTrackInfo& info() const = 0;

    // The next picture, or nullopt after the last one.
    [[nodiscard]] virtual base::Result<std::optional<VideoFrame>> nextFrame() = 0;

    // Back to the first picture: the next nextFrame() returns it again.
    [[nodiscard]] virtual base::VoidResult rewind() = 0;
};

} // namespace daderuz::platform
