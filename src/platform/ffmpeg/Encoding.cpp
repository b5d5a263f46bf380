#include "platform/ffmpeg/Encoding.h"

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
