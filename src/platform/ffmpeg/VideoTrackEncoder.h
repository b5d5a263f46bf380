// The encoding side of a movie writer: converts each picture (threaded
// sws_scale_frame into one reused 4:2:0 frame, padding odd sizes to even),
// stamps it on the 1/frameRate time line, makes a key frame at least every
// maxKeyFrameIntervalSec of media time (also when idle pictures were left out,
// so the count of frames alone would not do), and encodes it with libx264 or
// libx265.
//
// Not thread-safe: used by the writer's thread only.
#pragma once

#include "base/MediaTime.h"
#include "base/Result.h"
#include "platform/MediaWriter.h"
#include "platform/ffmpeg/Encoding.h"

#include <memory>
#include <optional>

namespace daderuz::platform::ffmpeg {

class VideoTrackEncoder {
public:
    // The encoder's name for a codec ("libx264", "libx265").
    [[nodiscard]] static const char* encoderName(VideoCodec codec);
    // Even sizes the movie gets for a requested size.
    [[nodiscard]] static int evenSize(int size) { return size + (size & 1); }

    [[nodiscard]] static base::Result<std::unique_ptr<VideoTrackEncoder>> open(const VideoWriterSettings& settings,
                                                                               bool globalHeader);

    [[nodiscard]] const AVCodecContext* codecContext() const { return m_codec.get(); }

    // `sinceStart`: the picture's time from the session start (>= 0).
    [[nodiscard]] base::VoidResult encode(const VideoSample& sample, base::MediaTime sinceStart,
                                          const PacketSink& sink);
    // Holds the last picture until `endSinceStart` when given, then drains
    // the encoder.
    [[nodiscard]] base::VoidResult finish(std::optional<base::MediaTime> endSinceStart, const PacketSink& sink);

private:
    VideoTrackEncoder(const VideoWriterSettings& settings, CodecContextPtr codec, FramePtr frame);
    [[nodiscard]] base::VoidResult prepareScaler(const VideoSample& sample);
    void padEdges();
    [[nodiscard]] base::VoidResult send(const AVFrame* frame, const PacketSink& sink);

    const VideoWriterSettings m_settings;
    CodecContextPtr m_codec;
    FramePtr m_frame; // the converted picture, reused; holds the last one for finish()
    PacketPtr m_packet;
    SwsContextPtr m_scaler;
    int m_scalerWidth = 0;
    int m_scalerHeight = 0;
    VideoPixelFormat m_scalerFormat = VideoPixelFormat::bgrx;
    std::optional<int64_t> m_lastPts;
    std::optional<int64_t> m_lastKeyPts;
    int64_t m_framesSinceKey = 0;
};

} // namespace daderuz::platform::ffmpeg
