// The first stream of one kind in a media file with its decoder opened: the
// start shared by the preview's readers. Errors carry `domain` and say which
// file and which step failed.
#pragma once

#include "base/Result.h"
#include "platform/VideoFrame.h"
#include "platform/ffmpeg/FfmpegHandles.h"

#include <filesystem>

namespace daderuz::platform::ffmpeg {

struct OpenedStream {
    InputContextPtr input;
    CodecContextPtr decoder;
    int streamIndex = -1;
};

// `decoderThreads`: 0 lets the decoder choose; frame and slice threads.
[[nodiscard]] base::Result<OpenedStream> openStreamDecoder(
    const std::filesystem::path& file, AVMediaType type, int decoderThreads, const char* domain);

// The matrix and range a decoded picture was made with; untagged pictures
// follow the usual convention (HD sizes BT.709, smaller ones BT.601).
[[nodiscard]] ColorMatrix matrixOf(const AVFrame* frame);
[[nodiscard]] ColorRange rangeOf(const AVFrame* frame);

// The time of a decoded picture in seconds: its best-effort time stamp, else
// its pts, else one `stepSec` after the picture before it (`previousSec`
// below 0: none yet, the picture stands at 0).
[[nodiscard]] double frameTimeSec(const AVFrame* frame, AVRational timeBase, double previousSec, double stepSec);

} // namespace daderuz::platform::ffmpeg
