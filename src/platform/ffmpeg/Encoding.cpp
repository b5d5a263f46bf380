/*
 * Helpers the movie writers build on, each reporting a failure as a writerError that carries
 * FFmpeg's own text from avErrorText. checkNewFile runs before a file is made. makeRgbToYuvScaler
 * and openVideoEncoder set up the picture path, and encodeFrame is the send-and-receive loop that
 * AudioTrackEncoder::send runs on.
 */
#include "platform/ffmpeg/Encoding.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <fmt/format.h>

namespace daderuz::platform::ffmpeg {

base::VoidResult checkNewFile(const std::filesystem::path& file)
{
    std::error_code ec;
    // A path with no folder part has an empty parent, which is not a directory, so it fails here;
    // a folder that cannot be queried fails the same way.
    if (!std::filesystem::is_directory(file.parent_path(), ec))
        return std::unexpected(writerError(MediaWriterError::cannotCreateFile,
                                           fmt::format("The folder of {} does not exist", file.string())));
    // symlink_status sees a link itself, so even a dangling link counts as existing; a status that
    // cannot be read counts as absent.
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
    // Sizes and formats are set as options before sws_init_context, which reads them.
    av_opt_set_int(c, "srcw", sourceWidth, 0);
    av_opt_set_int(c, "srch", sourceHeight, 0);
    av_opt_set_pixel_fmt(c, "src_format", source, 0);
    av_opt_set_int(c, "dstw", width, 0);
    av_opt_set_int(c, "dsth", height, 0);
    av_opt_set_pixel_fmt(c, "dst_format", AV_PIX_FMT_YUV420P, 0);
    av_opt_set_int(c, "sws_flags", SWS_BILINEAR, 0);
    av_opt_set_int(c, "threads", threads, 0);
    // The colour details are applied only after init succeeds: source range 1 is full, destination
    // 0 is limited, brightness is 0, and contrast and saturation are 1 << 16, which is 1.0 in
    // 16.16 fixed point.
    if (const int err = sws_init_context(c, nullptr, nullptr); err < 0)
        return std::unexpected(writerError(MediaWriterError::encodingFailed,
                                           fmt::format("Cannot convert {}x{} pictures: {}", sourceWidth,
                                                       sourceHeight, avErrorText(err))));
    // Full-range RGB to BT.709 limited range, as the tracks are tagged.
    sws_setColorspaceDetails(c, sws_getCoefficients(SWS_CS_DEFAULT), 1, sws_getCoefficients(SWS_CS_ITU709), 0, 0,
                             1 << 16, 1 << 16);
    return scaler;
}

base::Result<CodecContextPtr> openVideoEncoder(const VideoEncoderSetup& setup)
{
    const AVCodec* codec = avcodec_find_encoder_by_name(setup.encoder);
    if (!codec)
        return std::unexpected(writerError(MediaWriterError::encoderUnavailable,
                                           fmt::format("The encoder {} is not available", setup.encoder)));
    CodecContextPtr context(avcodec_alloc_context3(codec));
    if (!context)
        return std::unexpected(writerError(MediaWriterError::encodingFailed, "Out of memory"));
    context->width = setup.width;
    context->height = setup.height;
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    context->time_base = setup.timeBase;
    context->framerate = setup.frameRate;
    context->sample_aspect_ratio = AVRational{1, 1};
    context->bit_rate = setup.bitRate;
    context->thread_count = setup.threads;
    if (setup.keyFrameInterval > 0)
        context->gop_size = setup.keyFrameInterval;
    if (setup.noBFrames)
        context->max_b_frames = 0;
    tagBt709Limited(context.get());
    if (setup.globalHeader)
        context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    AVDictionary* options = nullptr;
    // The preset goes in first, so a preset key among setup.options replaces it; avcodec_open2
    // takes the options it knows, and the dictionary is freed either way.
    av_dict_set(&options, "preset", setup.preset.c_str(), 0);
    for (const auto& [key, value] : setup.options)
        av_dict_set(&options, key.c_str(), value.c_str(), 0);
    const int err = avcodec_open2(context.get(), codec, &options);
    av_dict_free(&options);
    if (err < 0)
        return std::unexpected(writerError(MediaWriterError::encodingFailed,
                                           fmt::format("Cannot open {} for {}x{} (preset {}): {}", setup.encoder,
                                                       setup.width, setup.height, setup.preset, avErrorText(err))));
    return context;
}

base::VoidResult encodeFrame(AVCodecContext* codec, AVPacket* packet, const AVFrame* frame, const PacketSink& sink)
{
    if (const int err = avcodec_send_frame(codec, frame); err < 0)
        return std::unexpected(writerError(MediaWriterError::encodingFailed,
                                           fmt::format("{} refused a frame: {}", codec->codec->name, avErrorText(err))));
    for (;;) {
        const int err = avcodec_receive_packet(codec, packet);
        // EAGAIN means the encoder wants more input, and EOF that a null frame has drained it;
        // either ends the loop without error.
        if (err == AVERROR(EAGAIN) || err == AVERROR_EOF)
            return {};
        if (err < 0)
            return std::unexpected(writerError(MediaWriterError::encodingFailed,
                                               fmt::format("{} failed: {}", codec->codec->name, avErrorText(err))));
        auto written = sink(packet);
        av_packet_unref(packet);
        // A sink failure ends the loop at once, after the packet is unreferenced.
        if (!written)
            return written;
    }
}

} // namespace daderuz::platform::ffmpeg
