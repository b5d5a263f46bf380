// What the track encoders and the file side share: the writer's error values,
// the opening of the video encoder both movie writers use (the recording's
// screen track and the export), and the loop that hands one frame (or the
// end, as null) to an encoder and passes every packet it gives back to a sink.
//
// Not thread-safe: one writer thread per encoder.
#pragma once

#include <cerrno>

#include "base/Result.h"
#include "platform/MediaWriter.h"
#include "platform/ffmpeg/FfmpegHandles.h"

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace daderuz::platform::ffmpeg {

// Receives each packet with times in the encoder's time base; the packet is
// unreferenced after the call.
using PacketSink = std::function<base::VoidResult(AVPacket* packet)>;

[[nodiscard]] inline base::Error writerError(MediaWriterError code, std::string message)
{
    return base::Error{kMediaWriterErrorDomain, static_cast<int>(code), std::move(message)};
}

// `code`, or diskFull when the FFmpeg error `err` says the disk or the quota is full.
[[nodiscard]] inline MediaWriterError writeErrorCode(int err, MediaWriterError code)
{
    return err == AVERROR(ENOSPC) || err == AVERROR(EDQUOT) ? MediaWriterError::diskFull : code;
}

// Fails (cannotCreateFile) unless the folder of `file` exists and nothing
// is at `file` yet: a writer never overwrites.
[[nodiscard]] base::VoidResult checkNewFile(const std::filesystem::path& file);

// Marks a codec context or a frame as BT.709 limited range, the colour of
// every movie the program writes.
template <class T>
void tagBt709Limited(T* target)
{
    target->color_range = AVCOL_RANGE_MPEG;
    target->colorspace = AVCOL_SPC_BT709;
    target->color_primaries = AVCOL_PRI_BT709;
    target->color_trc = AVCOL_TRC_BT709;
}

// A threaded scaler from full-range sRGB pictures of `source` format to 4:2:0
// BT.709 limited range of the given size (threads: 0 = one per core).
[[nodiscard]] base::Result<SwsContextPtr> makeRgbToYuvScaler(int sourceWidth, int sourceHeight, AVPixelFormat source,
                                                             int width, int height, int threads);

// A video encoder as a movie writer wants it: 4:2:0, square pixels, tagged
// BT.709 limited range. Fields left at their defaults keep the encoder's own
// choice (the preset's), so the recording and the export differ only where
// they say so.
struct VideoEncoderSetup {
    const char* encoder = "libx264"; // or "libx265"
    int width = 0;                   // even
    int height = 0;
    AVRational timeBase{1, 30};
    AVRational frameRate{30, 1};
    int64_t bitRate = 0;             // average, bit/s
    int threads = 0;                 // 0: the encoder's own choice
    std::string preset;
    int keyFrameInterval = 0;        // frames; 0: the preset's
    bool noBFrames = false;          // decode order = presentation order
    bool globalHeader = false;       // parameter sets in the container's index
    std::vector<std::pair<std::string, std::string>> options; // the encoder's private options
};

// Fails with encoderUnavailable when this FFmpeg lacks the encoder, else
// encodingFailed.
[[nodiscard]] base::Result<CodecContextPtr> openVideoEncoder(const VideoEncoderSetup& setup);

// Sends `frame` (null: the end) and drains the packets that are ready.
[[nodiscard]] base::VoidResult encodeFrame(AVCodecContext* codec, AVPacket* packet, const AVFrame* frame,
                                           const PacketSink& sink);

} // namespace daderuz::platform::ffmpeg
