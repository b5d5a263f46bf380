// SeekableVideoSource over libavformat/libavcodec: the first video track,
// decoded with the decoder's own threads. Pictures in 4:2:0 planar or NV12
// are handed out as the decoder made them; other layouts are converted to
// 4:2:0 planar once per frame.
//
// Whether a step forward seeks is decided from the container's key-frame
// index: when the key frame before the asked time lies after the last decoded
// frame, seeking is cheaper than decoding on; without an index, steps of up
// to a second decode on.
//
// Not thread-safe (see SeekableVideoSource).
#pragma once

#include "platform/SeekableVideoSource.h"
#include "platform/ffmpeg/FfmpegStreamDecoder.h"

#include <deque>

namespace daderuz::platform::ffmpeg {

class FfmpegSeekableVideoSource final : public SeekableVideoSource {
public:
    [[nodiscard]] static base::Result<std::unique_ptr<SeekableVideoSource>> open(const std::filesystem::path& file,
                                                                                 int decoderThreads);

    [[nodiscard]] int width() const override { return m_decoder->width; }
    [[nodiscard]] int height() const override { return m_decoder->height; }
    [[nodiscard]] double frameRate() const override { return m_frameRate; }
    [[nodiscard]] base::Result<std::optional<VideoFrame>> frameAt(double timeSec) override;
    [[nodiscard]] base::Result<bool> decodeAhead(double timeSec, int maxAhead) override;
    [[nodiscard]] int seekCount() const override { return m_seekCount; }

    // Frames kept for steps back and decoded ahead, counting the one on
    // screen: as many as fit this many bytes (51 at 1080p, about the frames
    // between the recorder's key frames), within the bounds below.
    static constexpr std::size_t kKeptBytes = std::size_t(160) << 20;
    static constexpr std::size_t kMinKeptFrames = 8;
    static constexpr std::size_t kMaxKeptFrames = 90;

private:
    FfmpegSeekableVideoSource(std::filesystem::path file, InputContextPtr input, CodecContextPtr decoder,
                              int streamIndex);

    // A run of decoded frames in decoding order, contiguous in the movie.
    struct Decoded {
        double timeSec = 0;
        VideoFrame frame;
    };

    [[nodiscard]] bool coveredByKept(double timeSec) const;
    [[nodiscard]] bool shouldSeekFor(double timeSec) const;
    [[nodiscard]] base::VoidResult seekTo(double timeSec);
    // Decodes until a frame after `timeSec` or the end is reached.
    [[nodiscard]] base::VoidResult decodeThrough(double timeSec);
    // One more frame into m_kept; false at the end of the movie.
    [[nodiscard]] base::Result<bool> decodeOne();
    [[nodiscard]] base::Result<VideoFrame> present(FramePtr decoded);
    [[nodiscard]] std::optional<VideoFrame> pick(double timeSec) const;
    [[nodiscard]] std::unexpected<base::Error> failure(const std::string& what, int err) const;

    const std::filesystem::path m_file;
    InputContextPtr m_input;
    CodecContextPtr m_decoder;
    const int m_streamIndex;
    const AVRational m_timeBase;
    double m_frameRate = 0;
    DecodeLoop m_loop;
    SwsContextPtr m_converter;
    std::deque<Decoded> m_kept;
    std::size_t m_maxKept = kMinKeptFrames;
    bool m_atEnd = false; // the decoder gave its last frame: m_kept.back() is the movie's last
    double m_damageSec = -1; // decoding stopped at damage lying here (-1: none, or not known where)
    int m_seekCount = 0;
    double m_lastTimeSec = -1;
};

} // namespace daderuz::platform::ffmpeg
