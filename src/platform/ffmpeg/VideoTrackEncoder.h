// The encoding side of a movie writer, in two stages that run on two
// threads, so that converting one picture overlaps encoding another:
// convert() turns a picture into a 4:2:0 frame (one pass of rgbToYuv420 at
// the movie's even size, else threaded sws_scale_frame, odd sizes padded to
// even) taken from a small pool of frames; encode()
// stamps it on a time line of thousandths of a frame (1/60000 s at 60 fps):
// the first picture at 0, every other one at its own time rounded up to
// the unit, or a frame after the picture before when that is later (a
// picture taken less than a frame after the one before): never before its
// stamp, so never before what it shows, and never two within a frame, which
// tools that put pictures on the frame grid would fold into one; makes a
// key frame at least every maxKeyFrameIntervalSec of media time (also when
// idle pictures were left out, so the count of frames alone would not do),
// encodes it with libx264 or libx265 and gives the frame back to the pool
// (the encoders copy what they are given). Packets are decoded on the frame
// ticks (decodingTime()), so that ffmpeg's tools take the movie for one of
// the expected rate.
//
// Threads: convert() from the conversion thread only; encode() and finish()
// from the writer's thread only. The pool is guarded by m_poolMutex.
#pragma once

#include "base/MediaTime.h"
#include "base/Result.h"
#include "platform/MediaWriter.h"
#include "platform/ffmpeg/Encoding.h"

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace daderuz::platform::ffmpeg {

class VideoTrackEncoder {
public:
    // The encoder's name for a codec ("libx264", "libx265").
    [[nodiscard]] static const char* encoderName(VideoCodec codec);
    // The side a recorded movie gets for a requested one: an odd side is
    // padded by one (the export cuts instead, evenExportSide()).
    [[nodiscard]] static int paddedSize(int size) { return size + (size & 1); }
    // Units of the movie's time base per frame of the expected rate.
    static constexpr int kUnitsPerFrame = 1000;
    // The movie's time base is 1 / timeScale(frameRate) s.
    [[nodiscard]] static constexpr int timeScale(int frameRate) { return frameRate * kUnitsPerFrame; }

    [[nodiscard]] static base::Result<std::unique_ptr<VideoTrackEncoder>> open(const VideoWriterSettings& settings,
                                                                               bool globalHeader);

    [[nodiscard]] const AVCodecContext* codecContext() const { return m_codec.get(); }

    // The picture as a frame of the movie's size and format.
    [[nodiscard]] base::Result<FramePtr> convert(const VideoSample& sample);
    // `sinceStart`: the picture's time from the session start (>= 0).
    [[nodiscard]] base::VoidResult encode(FramePtr frame, base::MediaTime sinceStart, const PacketSink& sink);
    // Holds the last picture until `endSinceStart` (moved to the nearest
    // frame tick) when given, then drains the encoder.
    [[nodiscard]] base::VoidResult finish(std::optional<base::MediaTime> endSinceStart, const PacketSink& sink);

private:
    VideoTrackEncoder(const VideoWriterSettings& settings, CodecContextPtr codec);
    [[nodiscard]] base::VoidResult prepareScaler(const VideoSample& sample);
    [[nodiscard]] base::Result<FramePtr> takeFrame();
    void giveBack(FramePtr frame);
    void padEdges(AVFrame* frame) const;
    [[nodiscard]] base::VoidResult send(const AVFrame* frame, const PacketSink& sink);
    // The decoding time of the next packet (in order), given its own time.
    [[nodiscard]] int64_t decodingTime(int64_t pts, bool key);

    const VideoWriterSettings m_settings;
    CodecContextPtr m_codec;
    PacketPtr m_packet;
    std::mutex m_poolMutex;
    std::vector<FramePtr> m_pool; // guarded by m_poolMutex
    // Writer's thread: the picture sent last, held for finish().
    FramePtr m_last;
    // Conversion thread:
    SwsContextPtr m_scaler;
    int m_scalerWidth = 0;
    int m_scalerHeight = 0;
    VideoPixelFormat m_scalerFormat = VideoPixelFormat::bgrx;
    // Writer's thread:
    std::optional<int64_t> m_lastPts;
    std::optional<int64_t> m_lastKeyPts;
    int64_t m_framesSinceKey = 0;
    // decodingTime(): packets timed so far, the frame tick of the last one,
    // the greatest common divisor of the ticks and that of the steps
    // between them (from the fourth step on, as ffmpeg counts them).
    int64_t m_timedPackets = 0;
    int64_t m_lastDecodingTick = 0;
    int64_t m_tickDivisor = 0;
    int64_t m_stepDivisor = 0;
};

} // namespace daderuz::platform::ffmpeg
