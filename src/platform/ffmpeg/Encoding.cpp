#include "platform/ffmpeg/Encoding.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <fmt/format.h>

namespace daderuz::platform::ffmpeg {

base::VoidResult checkNewFile(const std::filesystem::path& file)
{
    std::error_code ec;
    if (!std::filesystem::is_directory(file.parent_path(), ec))
        return std::unexpected(writerError(MediaWriterError::cannotCreateFile,
                                           fmt::format("The folder of {} does not exist", file.string())));
    if (std::filesystem::exists(std::filesystem::symlink_status(file, ec)))
        return std::unexpected(writerError(MediaWriterError::cannotCreateFile,
                                           fmt::format("{} exists already", file.string())));
    return {};
}

base::Result<SwsContextPtr> makeRgbToYuvScaler(int sourceWidth, int sourceHeight, AVPixelFormat source, int width,
                                               int height, int threads)
{
    SwsContextPtr scaler(sws_alloc_context());
    if (!scaler)
        return std::unexpected(writerError(MediaWriterError::encodingFailed, "Out of memory"));
    SwsContext* c = scaler.get();
    av_opt_set_int(c, "srcw", sourceWidth, 0);
    av_opt_set_int(c, "srch", sourceHeight, 0);
    av_opt_set_pixel_fmt(c, "src_format", source, 0);
    av_opt_set_int(c, "dstw", width, 0);
    av_opt_set_int(c, "dsth", height, 0);
    av_opt_set_pixel_fmt(c, "dst_format", AV_PIX_FMT_YUV420P, 0);
    av_opt_set_int(c, "sws_flags", SWS_BILINEAR, 0);
    av_opt_set_int(c, "threads", threads, 0);
    if (const int err = sws_init_context(c, nullptr, nullptr); err < 0)
        return std::unexpected(writerError(MediaWriterError::encodingFailed,
                                           fmt::format("Cannot convert {}x{} pictures: {}", sourceWidth,
                                                       sourceHeight, avErrorText(err))));
    // Full-range RGB to BT.709 limited range, as the tracks are tagged.
    sws_setColorspaceDetails(c, sws_getCoefficients(SWS_CS_DEFAULT), 1, sws_getCoefficients(SWS_CS_ITU709), 0, 0,
                             1 << 16, 1 << 16);
    return scaler;
}

base::VoidResult encodeFrame(AVCodecContext* codec, AVPacket* packet, const AVFrame* frame, const PacketSink& sink)
{
    if (const int err = avcodec_send_frame(codec, frame); err < 0)
        return std::unexpected(writerError(MediaWriterError::encodingFailed,
                                           fmt::format("{} refused a frame: {}", codec->codec->name, avErrorText(err))));
    for (;;) {
        const int err = avcodec_receive_packet(codec, packet);
        if (err == AVERROR(EAGAIN) || err == AVERROR_EOF)
            return {};
        if (err < 0)
            return std::unexpected(writerError(MediaWriterError::encodingFailed,
                                               fmt::format("{} failed: {}", codec->codec->name, avErrorText(err))));
        auto written = sink(packet);
        av_packet_unref(packet);
        if (!written)
            return written;
    }
}

} // namespace daderuz::platform::ffmpeg
