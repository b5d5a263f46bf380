// A recorded movie read at any time the editor asks for: the picture shown at
// t is the last frame whose time is at or before t (the first frame for a
// time before it, the last one past the end). Small steps forward decode on
// without seeking; a few frames just decoded are kept, so small steps back
// are served from them; anything else seeks to the key frame before t and
// decodes up to t.
//
// Lifecycle: opened once per movie; frameAt() is called from one thread at a
// time (the preview's loader worker); the frames it hands out stay valid as
// long as any copy exists, whatever the source does next. A movie that cannot
// be opened is an error of open(). Damage in the movie (a cut, a packet the
// decoder refuses) is an error of frameAt() for times at or after it; the
// times before it still show their frames, also after a seek.
// Not thread-safe.
#pragma once

#include "base/Result.h"
#include "platform/VideoFrame.h"

#include <filesystem>
#include <memory>
#include <optional>

namespace daderuz::platform {

class SeekableVideoSource {
public:
    virtual ~SeekableVideoSource() = default;

    [[nodiscard]] virtual int width() const = 0;
    [[nodiscard]] virtual int height() const = 0;
    // Frames per second as the movie states it (0 when unknown).
    [[nodiscard]] virtual double frameRate() const = 0;

    // The frame on screen at `timeSec`; nothing only for a movie without a
    // single decodable frame.
    [[nodiscard]] virtual base::Result<std::optional<VideoFrame>> frameAt(double timeSec) = 0;

    // Decodes one frame more when fewer than `maxAhead` of the frames kept
    // lie after `timeSec` (decoding ahead of a play head); false when
    // nothing was decoded (enough ahead, or the end of the movie).
    [[nodiscard]] virtual base::Result<bool> decodeAhead(double timeSec, int maxAhead) = 0;

    // How many times the source has sought in the file since it was opened.
    [[nodiscard]] virtual int seekCount() const = 0;
};

// `decoderThreads`: 0 lets the decoder choose.
[[nodiscard]] base::Result<std::unique_ptr<SeekableVideoSource>>
openSeekableVideoSource(const std::filesystem::path& file, int decoderThreads = 0);

} // namespace daderuz::platform
