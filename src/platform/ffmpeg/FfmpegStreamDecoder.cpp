#include "platform/ffmpeg/FfmpegStreamDecoder.h"

namespace daderuz::platform::ffmpeg {

base::Result<OpenedStream> openStreamDecoder(
    const std::filesystem::path& file, AVMediaType type, int decoderThreads, const char* domain)
{
    quietFfmpegLog();
    AVFormatContext* rawInput = nullptr;
    if (const int err = avformat_open_input(&rawInput, file.c_str(), nullptr, nullptr); err < 0)
        return base::fail(domain, 1, "Cannot open " + file.string() + ": " + avErrorText(err));
    OpenedStream opened;
    opened.input.reset(rawInput);
    if (const int err = avformat_find_stream_info(opened.input.get(), nullptr); err < 0)
        return base::fail(domain, 1, "Cannot read the streams of " + file.string() + ": " + avErrorText(err));
    const AVCodec* codec = nullptr;
    opened.streamIndex = av_find_best_stream(opened.input.get(), type, -1, -1, &codec, 0);
    if (opened.streamIndex < 0 || !codec)
        return base::fail(
            domain, 2, std::string("No ") + av_get_media_type_string(type) + " track in " + file.string());
    opened.decoder.reset(avcodec_alloc_context3(codec));
    if (!opened.decoder)
        return base::fail(domain, 3, "Cannot make a decoder for " + file.string());
    avcodec_parameters_to_context(opened.decoder.get(), opened.input->streams[opened.streamIndex]->codecpar);
    opened.decoder->thread_count = decoderThreads;
    opened.decoder->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    if (const int err = avcodec_open2(opened.decoder.get(), codec, nullptr); err < 0)
        return base::fail(domain, 3, "Cannot open the decoder of " + file.string() + ": " + avErrorText(err));
    return opened;
}

double frameTimeSec(const AVFrame* frame, AVRational timeBase, double previousSec, double stepSec)
{
    const int64_t ts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
    if (ts != AV_NOPTS_VALUE)
        return static_cast<double>(ts) * av_q2d(timeBase);
    return previousSec < 0 ? 0 : previousSec + stepSec;
}

ColorMatrix matrixOf(const AVFrame* frame)
{
    switch (frame->colorspace) {
    case AVCOL_SPC_BT709:
        return ColorMatrix::bt709;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
    case AVCOL_SPC_FCC:
        return ColorMatrix::bt601;
    case AVCOL_SPC_UNSPECIFIED:
        return frame->height >= 720 || frame->width >= 1280 ? ColorMatrix::bt709 : ColorMatrix::bt601;
    default:
        return ColorMatrix::bt709;
    }
}

ColorRange rangeOf(const AVFrame* frame)
{
    if (frame->color_range == AVCOL_RANGE_JPEG || frame->format == AV_PIX_FMT_YUVJ420P)
        return ColorRange::full;
    return ColorRange::limited;
}

} // namespace daderuz::platform::ffmpeg
