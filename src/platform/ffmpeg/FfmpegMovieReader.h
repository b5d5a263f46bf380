// MovieReader over libavformat/libavcodec: demuxes the first video track's
// packets and decodes them with frame threads. Pictures in 4:2:0 planar or
// NV12 are handed out as the decoder made them (no copy); any other layout is
// converted to 4:2:0 planar once, into a frame of its own.
//
// Not thread-safe (see MovieReader).
#pragma once

#include "platform/MovieReader.h"
#include "platform/ffmpeg/FfmpegStreamDecoder.h"

namespace daderuz::platform::ffmpeg {

class FfmpegMovieReader final : public MovieReader {
public:
    [[nodiscard]] static base::Result<std::unique_ptr<MovieReader>> open(const std::filesystem::path& file,
                                                                         int decoderThreads);

    [[nodiscard]] const MovieTrackInfo& info() const override { return m_info; }
    [[nodiscard]] base::Result<std::optional<VideoFrame>> nextFrame() override;
    [[nodiscard]] base::VoidResult rewind() override;

private:
    FfmpegMovieReader(std::filesystem::path file, InputContextPtr input, CodecContextPtr decoder, int streamIndex,
                      MovieTrackInfo info);
    [[nodiscard]] base::Result<bool> receive();    // true: m_frame holds a picture
    [[nodiscard]] base::Result<VideoFrame> present();
    [[nodiscard]] base::Error failure(MovieReaderError code, const std::string& what, int err) const;

    const std::filesystem::path m_file;
    InputContextPtr m_input;
    CodecContextPtr m_decoder;
    const int m_streamIndex;
    const MovieTrackInfo m_info;
    const AVRational m_timeBase;
    DecodeLoop m_loop;
    FramePtr m_frame;           // the decoder writes here; handed out by moving it into an owner
    SwsContextPtr m_converter;  // only for layouts the renderer does not take
    bool m_failed = false;
    double m_lastTimeSec = -1;
};

} // namespace daderuz::platform::ffmpeg
