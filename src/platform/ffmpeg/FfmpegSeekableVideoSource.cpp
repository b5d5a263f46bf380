/*
 * Serves video frames by time for random access. It keeps a sliding run of decoded frames, m_kept,
 * sized from the picture's bytes, and answers from that run when the asked time lies inside it.
 * Otherwise frameAt() chooses between decoding on and seeking, using the container's key-frame
 * index or a one-second limit, then decodes until it passes the asked time and picks the latest
 * kept frame at or before it. decodeAhead() lets a caller fill frames after the one on screen.
 * Decoding damage that comes after the asked time is tolerated.
 */
#include "platform/ffmpeg/FfmpegSeekableVideoSource.h"

#include "platform/ffmpeg/FfmpegStreamDecoder.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace daderuz::platform::ffmpeg {

namespace {

constexpr const char* kDomain = "SeekableVideoSource";
// Without a key-frame index, steps forward up to this far decode on (the
// recorder's key frames are at most a second apart).
constexpr double kDecodeOnLimitSec = 1.0;

// Turns a single-owner frame into a type-erased shared owner; the const_cast is needed because
// av_frame_free takes a non-const pointer.
std::shared_ptr<const void> shareFrame(FramePtr frame)
{
    return std::shared_ptr<const AVFrame>(frame.release(), [](const AVFrame* f) {
        auto* owned = const_cast<AVFrame*>(f);
        av_frame_free(&owned);
    });
}

} // namespace

base::Result<std::unique_ptr<SeekableVideoSource>> FfmpegSeekableVideoSource::open(const std::filesystem::path& file,
                                                                                   int decoderThreads)
{
    auto opened = openStreamDecoder(file, AVMEDIA_TYPE_VIDEO, decoderThreads, kDomain);
    if (!opened)
        return std::unexpected(opened.error());
    std::unique_ptr<FfmpegSeekableVideoSource> source(
        new FfmpegSeekableVideoSource(file, std::move(opened->input), std::move(opened->decoder), opened->streamIndex));
    return source;
}

FfmpegSeekableVideoSource::FfmpegSeekableVideoSource(std::filesystem::path file, InputContextPtr input,
                                                     CodecContextPtr decoder, int streamIndex)
    : m_file(std::move(file))
    , m_input(std::move(input))
    , m_decoder(std::move(decoder))
    , m_streamIndex(streamIndex)
    , m_timeBase(m_input->streams[streamIndex]->time_base)
    , m_loop(m_input.get(), m_decoder.get(), streamIndex)
{
    const AVStream* stream = m_input->streams[streamIndex];
    // Uses the average rate, falling back to the base rate; a rate with a zero part leaves
    // m_frameRate at 0.
    const AVRational rate = stream->avg_frame_rate.num ? stream->avg_frame_rate : stream->r_frame_rate;
    m_frameRate = rate.num && rate.den ? av_q2d(rate) : 0;
    // A 4:2:0 picture takes width*height*3/2 bytes, so 1920x1080 gives 3,110,400; the max with 1
    // keeps an unknown size of 0 from dividing by zero. The kept-frame count is the byte budget
    // divided by that, clamped to the minimum and maximum frame counts.
    const auto frameBytes = static_cast<std::size_t>(std::max(1, m_decoder->width * m_decoder->height)) * 3 / 2;
    m_maxKept = std::clamp(kKeptBytes / frameBytes, kMinKeptFrames, kMaxKeptFrames);
}

std::unexpected<base::Error> FfmpegSeekableVideoSource::failure(const std::string& what, int err) const
{
    return base::fail(kDomain, 4, what + " " + m_file.string() + ": " + avErrorText(err));
}

base::Result<std::optional<VideoFrame>> FfmpegSeekableVideoSource::frameAt(double timeSec)
{
    // NaN, infinite and negative times are all read as 0.
    if (!std::isfinite(timeSec) || timeSec < 0)
        timeSec = 0;
    if (coveredByKept(timeSec))
        return pick(timeSec);
    // With nothing kept, the source decodes on only for a first read of a fresh source (no seek
    // yet, no frame timed) within one second, so 0.5 decodes from the start and 3.0 seeks. With
    // frames kept, it seeks for times before the run or where shouldSeekFor says to.
    const bool seek = m_kept.empty() ? m_seekCount > 0 || m_lastTimeSec >= 0 || timeSec > kDecodeOnLimitSec
                                     : timeSec < m_kept.front().timeSec || shouldSeekFor(timeSec);
    if (seek) {
        if (auto sought = seekTo(timeSec); !sought)
            return std::unexpected(sought.error());
    }
    if (auto decoded = decodeThrough(timeSec); !decoded)
        return std::unexpected(decoded.error());
    // A key frame found by its decoding time may still show after timeSec
    // (reordered frames): start a second earlier once.
    if (seek && !m_kept.empty() && m_kept.front().timeSec > timeSec && timeSec > 0) {
        if (auto sought = seekTo(std::max(0.0, timeSec - kDecodeOnLimitSec)); !sought)
            return std::unexpected(sought.error());
        if (auto decoded = decodeThrough(timeSec); !decoded)
            return std::unexpected(decoded.error());
    }
    return pick(timeSec);
}

base::Result<bool> FfmpegSeekableVideoSource::decodeAhead(double timeSec, int maxAhead)
{
    // There is nothing to add when the source is at the end or has nothing kept, or when the run
    // starts after timeSec, since no frame is on screen yet.
    if (m_atEnd || m_kept.empty() || m_kept.front().timeSec > timeSec)
        return false;
    int ahead = 0;
    for (const Decoded& d : m_kept)
        ahead += d.timeSec > timeSec ? 1 : 0;
    // Keep the frame on screen: never push it out of the kept run.
    if (ahead >= maxAhead || static_cast<std::size_t>(ahead) + 1 >= m_maxKept)
        return false;
    return decodeOne();
}

bool FfmpegSeekableVideoSource::coveredByKept(double timeSec) const
{
    if (m_kept.empty() || timeSec < m_kept.front().timeSec)
        return false;
    // The end is strict: when timeSec is at or after the last kept frame, a frame not yet decoded
    // may still fall at or before it, unless the stream has ended.
    return timeSec < m_kept.back().timeSec || m_atEnd;
}

bool FfmpegSeekableVideoSource::shouldSeekFor(double timeSec) const
{
    const AVStream* stream = m_input->streams[m_streamIndex];
    // Converts seconds into stream ticks, so 2.5 s at a time base of 1/90000 is tick 225000.
    const auto target = static_cast<int64_t>(std::floor(timeSec / av_q2d(m_timeBase)));
    if (avformat_index_get_entries_count(stream) > 0) {
        const AVIndexEntry* key = avformat_index_get_entry_from_timestamp(const_cast<AVStream*>(stream), target,
                                                                         AVSEEK_FLAG_BACKWARD);
        if (key) {
            const double keySec = static_cast<double>(key->timestamp) * av_q2d(m_timeBase);
            // If the nearest key frame at or before the target comes after the run, seeking to it
            // skips frames that decoding on would pass through to no use.
            return keySec > m_kept.back().timeSec;
        }
    }
    // Without an index entry, a run ending at 5.0 s decodes on for 5.8 s but seeks for 6.5 s.
    return timeSec - m_kept.back().timeSec > kDecodeOnLimitSec;
}

base::VoidResult FfmpegSeekableVideoSource::seekTo(double timeSec)
{
    const auto target = static_cast<int64_t>(std::floor(timeSec / av_q2d(m_timeBase)));
    if (const int err = av_seek_frame(m_input.get(), m_streamIndex, target, AVSEEK_FLAG_BACKWARD); err < 0) {
        // Before the first key frame: from the start.
        if (const int again = av_seek_frame(m_input.get(), m_streamIndex, INT64_MIN, AVSEEK_FLAG_BACKWARD);
            again < 0)
            return failure("Cannot seek in", err);
    }
    m_loop.restart();
    // The kept frames, the end flag, the damage time and the last frame time all belong to the old
    // position. m_seekCount is what frameAt's first-read rule checks.
    m_kept.clear();
    m_atEnd = false;
    m_damageSec = -1;
    m_lastTimeSec = -1;
    ++m_seekCount;
    return {};
}

base::VoidResult FfmpegSeekableVideoSource::decodeThrough(double timeSec)
{
    // Stops once the last kept frame lies past timeSec, so pick has the frame at or before it and
    // coveredByKept can answer the next call.
    while (!m_atEnd && (m_kept.empty() || m_kept.back().timeSec <= timeSec)) {
        auto more = decodeOne();
        // Damage after the asked time: the frames before it still answer.
        if (!more && !(m_damageSec > timeSec && !m_kept.empty() && m_kept.front().timeSec <= timeSec))
            return std::unexpected(more.error());
        if (!more)
            return {};
    }
    return {};
}

base::Result<bool> FfmpegSeekableVideoSource::decodeOne()
{
    // Each picture gets a frame of its own, because kept frames keep their buffers through their
    // owners.
    FramePtr frame(av_frame_alloc());
    if (!frame)
        return base::fail(kDomain, 4, "Out of memory");
    auto got = m_loop.next(frame.get());
    // Records where the damage occurred, which decodeThrough checks against the asked time.
    if (!got)
        m_damageSec = got.error().atSec;
    if (!got)
        return base::fail(kDomain, 4, "Cannot decode " + m_file.string() + ": " + got.error().describe());
    if (!*got) {
        m_atEnd = true;
        return false;
    }
    auto presented = present(std::move(frame));
    if (!presented)
        return std::unexpected(presented.error());
    m_kept.push_back({presented->timeSec, std::move(*presented)});
    // Frames are dropped from the front, the oldest first, once the run exceeds m_maxKept.
    while (m_kept.size() > m_maxKept)
        m_kept.pop_front();
    return true;
}

base::Result<VideoFrame> FfmpegSeekableVideoSource::present(FramePtr decoded)
{
    VideoFrame out;
    // When the frame rate is unknown, the step is taken as 1/60 s.
    out.timeSec = frameTimeSec(decoded.get(), m_timeBase, m_lastTimeSec, m_frameRate > 0 ? 1 / m_frameRate : 1.0 / 60);
    m_lastTimeSec = out.timeSec;
    out.width = decoded->width;
    out.height = decoded->height;
    out.matrix = matrixOf(decoded.get());
    out.range = rangeOf(decoded.get());
    const auto format = static_cast<AVPixelFormat>(decoded->format);
    // These layouts are handed out with no copy, pointing into the decoder's frame.
    if (format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_NV12) {
        out.layout = format == AV_PIX_FMT_NV12 ? PixelLayout::nv12 : PixelLayout::yuv420p;
        for (int i = 0; i < (format == AV_PIX_FMT_NV12 ? 2 : 3); ++i) {
            out.planes[i] = decoded->data[i];
            out.strides[i] = decoded->linesize[i];
        }
        out.owner = shareFrame(std::move(decoded));
        return out;
    }
    FramePtr converted(av_frame_alloc());
    if (!converted)
        return base::fail(kDomain, 4, "Out of memory");
    converted->format = AV_PIX_FMT_YUV420P;
    converted->width = decoded->width;
    converted->height = decoded->height;
    if (const int err = av_frame_get_buffer(converted.get(), 0); err < 0)
        return failure("Cannot convert a picture of", err);
    m_converter.reset(sws_getCachedContext(m_converter.release(), decoded->width, decoded->height, format,
                                           decoded->width, decoded->height, AV_PIX_FMT_YUV420P, SWS_BILINEAR,
                                           nullptr, nullptr, nullptr));
    if (!m_converter)
        return base::fail(kDomain, 4, "Cannot convert the pictures of " + m_file.string());
    sws_scale(m_converter.get(), decoded->data, decoded->linesize, 0, decoded->height, converted->data,
              converted->linesize);
    const bool rgb = (av_pix_fmt_desc_get(format)->flags & AV_PIX_FMT_FLAG_RGB) != 0;
    out.layout = PixelLayout::yuv420p;
    // RGB sources are labelled BT.601 limited; other layouts keep the matrix and range read from
    // the decoded frame.
    if (rgb) {
        out.matrix = ColorMatrix::bt601;
        out.range = ColorRange::limited;
    }
    for (int i = 0; i < 3; ++i) {
        out.planes[i] = converted->data[i];
        out.strides[i] = converted->linesize[i];
    }
    out.owner = shareFrame(std::move(converted));
    return out;
}

// Returns the latest kept frame at or before timeSec, or the front one if every kept frame is
// after it; an empty run gives nullopt.
std::optional<VideoFrame> FfmpegSeekableVideoSource::pick(double timeSec) const
{
    if (m_kept.empty())
        return std::nullopt;
    const Decoded* best = &m_kept.front();
    for (const Decoded& d : m_kept) {
        if (d.timeSec <= timeSec && d.timeSec >= best->timeSec)
            best = &d;
    }
    return best->frame;
}

} // namespace daderuz::platform

namespace daderuz::platform {

base::Result<std::unique_ptr<SeekableVideoSource>> openSeekableVideoSource(const std::filesystem::path& file,
                                                                           int decoderThreads)
{
    return ffmpeg::FfmpegSeekableVideoSource::open(file, decoderThreads);
}

} // namespace daderuz::platform
