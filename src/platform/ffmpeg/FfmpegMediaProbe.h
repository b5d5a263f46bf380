// MediaProbe over libavformat: opens the container, reads the stream headers
// (decoding a few packets where the container needs it) and closes it.
#pragma once

#include "platform/MediaProbe.h"

namespace daderuz::platform::ffmpeg {

class FfmpegMediaProbe final : public MediaProbe {
public:
    [[nodiscard]] base::Result<MediaInfo> probe(const std::filesystem::path& file) const override;
};

} // namespace daderuz::platform::ffmpeg
