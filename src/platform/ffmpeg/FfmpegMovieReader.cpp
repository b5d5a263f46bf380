/*
 * Opens a movie with libavformat, picks its first video stream that is not an attached picture,
 * and tells the demuxer to drop every other stream's packets. A decoder is opened for that stream
 * with frame and slice threads, and the track's frame rate, duration and size are filled in once.
 * nextFrame() asks the decode loop for the next picture, then present() turns it into a VideoFrame
 * whose owner keeps the planes alive. An error sticks until rewind(), which seeks back to the
 * stream's start and resets the loop and the last frame time.
 */
#include "platform/ffmpeg/FfmpegMovieReader.h"

#include "platform/ffmpeg/FfmpegStreamDecoder.h"
#include "platform/ffmpeg/Mp4Output.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace daderuz::platform {

base::Result<std::unique_ptr<MovieReader>> MovieReader::open(const std::filesystem::path& file, int decoderThreads)
{
    return ffmpeg::FfmpegMovieReader::open(file, decoderThreads);
}

namespace ffmpeg {

namespace {

// Every error of this reader is in kMovieReaderDomain, with the MovieReaderError code carried as
// an int.
base::Error readerError(MovieReaderError code, std::string message)
{
    return base::Error{kMovieReaderDomain, static_cast<int>(code), std::move(message)};
}

// Lets a shared_ptr own an AVFrame; av_frame_free needs the pointer's address, so it frees through
// its own copy of the pointer.
struct SharedFrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};

} // namespace

// m_timeBase and m_loop read m_input after it has been moved in, so this relies on m_input being
// declared before both.
FfmpegMovieReader::FfmpegMovieReader(std::filesystem::path file, InputContextPtr input, CodecContextPtr decoder,
                                     int streamIndex, MovieTrackInfo info)
    : m_file(std::move(file)), m_input(std::move(input)), m_decoder(std::move(decoder)), m_streamIndex(streamIndex),
      m_info(info), m_timeBase(m_input->streams[streamIndex]->time_base),
      m_loop(m_input.get(), m_decoder.get(), streamIndex),
      m_frame(av_frame_alloc())
{
}

base::Error FfmpegMovieReader::failure(MovieReaderError code, const std::string& what, int err) const
{
    return readerError(code, fmt::format("{} {}: {}", what, m_file.string(), avErrorText(err)));
}

base::Result<std::unique_ptr<MovieReader>> FfmpegMovieReader::open(const std::filesystem::path& file,
                                                                   int decoderThreads)
{
    quietFfmpegLog();
    AVFormatContext* raw = nullptr;
    if (const int err = avformat_open_input(&raw, fileUrl(file).c_str(), nullptr, nullptr); err < 0)
        return std::unexpected(readerError(MovieReaderError::cannotOpen,
                                           fmt::format("Cannot open {}: {}", file.string(), avErrorText(err))));
    // The context is wrapped only once opening succeeds; on failure avformat_open_input leaves raw
    // null, so there is nothing to free.
    InputContextPtr input(raw);
    if (const int err = avformat_find_stream_info(input.get(), nullptr); err < 0)
        return std::unexpected(readerError(MovieReaderError::cannotOpen,
                                           fmt::format("Cannot read the tracks of {}: {}", file.string(),
                                                       avErrorText(err))));
    // Cover art is stored as a video stream flagged as an attached picture and is skipped; index
    // stays -1 when no real video stream exists.
    int index = -1;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* s = input->streams[i];
        if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(s->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            index = static_cast<int>(i);
            break;
        }
    }
    if (index < 0)
        return std::unexpected(readerError(MovieReaderError::noVideoTrack,
                                           fmt::format("{} has no video track", file.string())));
    AVStream* stream = input->streams[index];
    // Only this track's packets are wanted: the demuxer skips the others.
    for (unsigned i = 0; i < input->nb_streams; ++i)
        if (static_cast<int>(i) != index)
            input->streams[i]->discard = AVDISCARD_ALL;

    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        return std::unexpected(readerError(MovieReaderError::noDecoder,
                                           fmt::format("No decoder for the video of {}", file.string())));
    CodecContextPtr decoder(avcodec_alloc_context3(codec));
    if (!decoder)
        return std::unexpected(readerError(MovieReaderError::noDecoder, "Out of memory"));
    if (const int err = avcodec_parameters_to_context(decoder.get(), stream->codecpar); err < 0)
        return std::unexpected(readerError(MovieReaderError::noDecoder, avErrorText(err)));
    // Gives the decoder the stream's time base, so the timestamps it reads from packets are in the
    // stream's units.
    decoder->pkt_timebase = stream->time_base;
    // The caller's thread count goes straight to libavcodec, where 0 lets the library pick the
    // count.
    decoder->thread_count = decoderThreads;
    decoder->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    if (const int err = avcodec_open2(decoder.get(), codec, nullptr); err < 0)
        return std::unexpected(readerError(MovieReaderError::noDecoder,
                                           fmt::format("Cannot open the {} decoder for {}: {}", codec->name,
                                                       file.string(), avErrorText(err))));

    MovieTrackInfo info;
    // The average rate is preferred and the base rate is the fallback, so 30000/1001 gives about
    // 29.97; a rate with a zero part leaves 0, meaning unknown.
    AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    info.nominalFrameRate = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0;
    // The stream's duration is in its time base, so 900900 ticks at 1/30000 gives 30.03 s; next
    // comes the container's duration in AV_TIME_BASE units (microseconds); NaN marks a duration
    // that neither gives.
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        info.durationSec = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
    else if (input->duration != AV_NOPTS_VALUE && input->duration > 0)
        info.durationSec = static_cast<double>(input->duration) / AV_TIME_BASE;
    else
        info.durationSec = std::numeric_limits<double>::quiet_NaN();
    info.width = stream->codecpar->width;
    info.height = stream->codecpar->height;
    // The constructor is private, so the reader is built with new here rather than with
    // make_unique.
    return std::unique_ptr<MovieReader>(
        new FfmpegMovieReader(file, std::move(input), std::move(decoder), index, info));
}

// On success the value is true when m_frame now holds a picture and false when the stream has
// ended; a loop error becomes decodingFailed with the file named.
base::Result<bool> FfmpegMovieReader::receive()
{
    auto got = m_loop.next(m_frame.get());
    if (!got)
        return std::unexpected(readerError(MovieReaderError::decodingFailed,
                                           fmt::format("Cannot decode {}: {}", m_file.string(), got.error().describe())));
    return *got;
}

base::Result<VideoFrame> FfmpegMovieReader::present()
{
    // The decoder's frame becomes the owner of the handed-out planes; the
    // decoder gets a fresh frame to write into.
    std::shared_ptr<AVFrame> decoded(m_frame.release(), SharedFrameDeleter{});
    // If this allocation fails the error is returned and the decoded picture is freed with its
    // shared owner.
    m_frame.reset(av_frame_alloc());
    if (!m_frame)
        return std::unexpected(readerError(MovieReaderError::decodingFailed, "Out of memory"));

    VideoFrame out;
    // The previous frame's time and a nominal step go to frameTimeSec; 25 fps gives a step of 0.04
    // s, and an unknown rate gives 0.
    out.timeSec = frameTimeSec(decoded.get(), m_timeBase, m_lastTimeSec,
                               m_info.nominalFrameRate > 0 ? 1 / m_info.nominalFrameRate : 0);
    m_lastTimeSec = out.timeSec;
    out.matrix = matrixOf(decoded.get());
    out.range = rangeOf(decoded.get());

    // planes starts as the decoded frame and is replaced by the converted frame only on the
    // conversion branch.
    std::shared_ptr<AVFrame> planes = decoded;
    const auto format = static_cast<AVPixelFormat>(decoded->format);
    if (format == AV_PIX_FMT_NV12) {
        out.layout = PixelLayout::nv12;
    } else if (format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P) {
        out.layout = PixelLayout::yuv420p;
    } else {
        // A layout the renderer does not take (4:2:2, 4:4:4, 10 bits, RGB):
        // converted once to 4:2:0 planar, keeping the picture's own matrix
        // and range (an RGB source becomes BT.709 limited).
        const bool rgb = (av_pix_fmt_desc_get(format)->flags & AV_PIX_FMT_FLAG_RGB) != 0;
        std::shared_ptr<AVFrame> converted(av_frame_alloc(), SharedFrameDeleter{});
        if (!converted)
            return std::unexpected(readerError(MovieReaderError::decodingFailed, "Out of memory"));
        converted->format = AV_PIX_FMT_YUV420P;
        converted->width = decoded->width;
        converted->height = decoded->height;
        converted->colorspace = rgb ? AVCOL_SPC_BT709 : decoded->colorspace;
        converted->color_range = rgb ? AVCOL_RANGE_MPEG : decoded->color_range;
        if (const int err = av_frame_get_buffer(converted.get(), 0); err < 0)
            return std::unexpected(failure(MovieReaderError::decodingFailed, "Cannot convert a picture of", err));
        // sws_getCachedContext reuses the context while sizes and formats stay the same and
        // replaces it otherwise, so ownership is released into the call and taken back from its
        // result.
        m_converter.reset(sws_getCachedContext(m_converter.release(), decoded->width, decoded->height, format,
                                               decoded->width, decoded->height, AV_PIX_FMT_YUV420P, SWS_BILINEAR,
                                               nullptr, nullptr, nullptr));
        if (!m_converter)
            return std::unexpected(readerError(MovieReaderError::decodingFailed,
                                               fmt::format("Cannot convert {} pictures of {}",
                                                           av_get_pix_fmt_name(format), m_file.string())));
        if (rgb) {
            // The source is read as full range (1) and the output is written with BT.709
            // coefficients in limited range (0); brightness 0, and contrast and saturation of 1 <<
            // 16, which is 1.0 in 16.16 fixed point.
            sws_setColorspaceDetails(m_converter.get(), sws_getCoefficients(SWS_CS_DEFAULT), 1,
                                     sws_getCoefficients(SWS_CS_ITU709), 0, 0, 1 << 16, 1 << 16);
            out.matrix = ColorMatrix::bt709;
            out.range = ColorRange::limited;
        }
        sws_scale(m_converter.get(), decoded->data, decoded->linesize, 0, decoded->height, converted->data,
                  converted->linesize);
        out.layout = PixelLayout::yuv420p;
        planes = std::move(converted);
    }
    out.width = planes->width;
    out.height = planes->height;
    // NV12 holds luma plus one interleaved chroma plane, while 4:2:0 planar holds three separate
    // planes.
    const int planeCount = out.layout == PixelLayout::nv12 ? 2 : 3;
    for (int i = 0; i < planeCount; ++i) {
        out.planes[static_cast<size_t>(i)] = planes->data[i];
        out.strides[static_cast<size_t>(i)] = planes->linesize[i];
    }
    // Each copy of the VideoFrame shares this owner, so the plane pointers stay valid until the
    // last copy is gone.
    out.owner = std::move(planes);
    return out;
}

base::Result<std::optional<VideoFrame>> FfmpegMovieReader::nextFrame()
{
    // A failure sticks: once receive or present has failed, every later call reports an error
    // until rewind() clears it.
    if (m_failed)
        return std::unexpected(readerError(MovieReaderError::decodingFailed,
                                           fmt::format("Reading {} failed earlier", m_file.string())));
    // Once the loop has ended, calls return an empty optional without asking the decoder again.
    if (m_loop.ended())
        return std::optional<VideoFrame>{};
    auto got = receive();
    if (!got) {
        m_failed = true;
        return std::unexpected(got.error());
    }
    if (!*got)
        return std::optional<VideoFrame>{};
    auto frame = present();
    if (!frame) {
        m_failed = true;
        return std::unexpected(frame.error());
    }
    return std::optional<VideoFrame>(std::move(*frame));
}

base::VoidResult FfmpegMovieReader::rewind()
{
    const AVStream* stream = m_input->streams[m_streamIndex];
    // The target is the stream's start time, or 0 when it has none. The lower bound of INT64_MIN
    // with a backward flag lets the seek land on a key frame at or before the start.
    const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    if (const int err = avformat_seek_file(m_input.get(), m_streamIndex, std::numeric_limits<int64_t>::min(), start,
                                           start, AVSEEK_FLAG_BACKWARD);
        err < 0) {
        m_failed = true;
        return std::unexpected(failure(MovieReaderError::seekFailed, "Cannot go back to the start of", err));
    }
    // The loop is restarted so nothing buffered from before the seek is handed out.
    m_loop.restart();
    m_failed = false;
    // -1 means no previous frame, so the first time after a rewind does not continue from the last
    // one read.
    m_lastTimeSec = -1;
    return {};
}

} // namespace ffmpeg
} // namespace daderuz::platform
