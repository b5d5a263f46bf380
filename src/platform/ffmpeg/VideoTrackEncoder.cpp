#include "platform/ffmpeg/VideoTrackEncoder.h"

#include "platform/ffmpeg/RgbToYuv.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

namespace daderuz::platform::ffmpeg {

namespace {

AVPixelFormat avFormat(VideoPixelFormat format)
{
    switch (format) {
    case VideoPixelFormat::bgrx:
        return AV_PIX_FMT_BGR0;
    case VideoPixelFormat::bgra:
        return AV_PIX_FMT_BGRA;
    }
    return AV_PIX_FMT_NONE;
}

// Lends the caller's pixels to FFmpeg without copying: the buffer holds a
// share of the sample's owner and drops it when FFmpeg lets go.
AVBufferRef* lendPixels(const VideoSample& sample)
{
    auto* holder = new std::shared_ptr<const void>(sample.owner);
    const size_t size = static_cast<size_t>(sample.bytesPerRow) * static_cast<size_t>(sample.height);
    AVBufferRef* buffer = av_buffer_create(
        const_cast<uint8_t*>(sample.data), size,
        [](void* opaque, uint8_t*) { delete static_cast<std::shared_ptr<const void>*>(opaque); }, holder,
        AV_BUFFER_FLAG_READONLY);
    if (!buffer)
        delete holder;
    return buffer;
}

__extension__ typedef __int128 Wide;

// The first unit of `unitsPerSecond` at or after `time`.
int64_t unitAtOrAfter(base::MediaTime time, int unitsPerSecond)
{
    const Wide scaled = Wide(time.value) * unitsPerSecond;
    const Wide scale = time.timescale;
    Wide units = scaled / scale; // towards zero: rounded up below zero
    if (units * scale < scaled)
        ++units;
    return static_cast<int64_t>(units);
}

} // namespace

const char* VideoTrackEncoder::encoderName(VideoCodec codec)
{
    return codec == VideoCodec::hevc ? "libx265" : "libx264";
}

VideoTrackEncoder::VideoTrackEncoder(const VideoWriterSettings& settings, CodecContextPtr codec)
    : m_settings(settings), m_codec(std::move(codec)), m_packet(av_packet_alloc())
{
}

base::Result<std::unique_ptr<VideoTrackEncoder>> VideoTrackEncoder::open(const VideoWriterSettings& settings,
                                                                         bool globalHeader)
{
    const int fps = settings.expectedFrameRate;
    VideoEncoderSetup setup;
    setup.encoder = encoderName(settings.codec);
    setup.width = paddedSize(settings.width);
    setup.height = paddedSize(settings.height);
    // Pictures are timed in thousandths of a frame; the rate stays the
    // expected one, so that x264's rate control (which takes each picture's
    // duration from the time stamps) gives the asked bit rate.
    setup.timeBase = AVRational{1, timeScale(fps)};
    setup.frameRate = AVRational{fps, 1};
    setup.bitRate = std::llround(settings.averageBitRate);
    setup.threads = 0; // the encoder's own choice
    setup.preset = settings.preset;
    setup.keyFrameInterval = std::max(1, static_cast<int>(std::lround(fps * settings.maxKeyFrameIntervalSec)));
    // No B-frames: decode order is presentation order, so every sample's
    // duration in the file is its own, the held last picture lasts to the
    // end, no edit list is needed, and seeking decodes less.
    setup.noBFrames = true;
    setup.globalHeader = globalHeader;
    setup.options.emplace_back("forced-idr", "1"); // forced key frames start a fragment
    if (settings.codec == VideoCodec::hevc)
        setup.options.emplace_back("x265-params", "log-level=error:bframes=0");
    else
        // x264's threads share each picture (one slice each) instead of each
        // encoding a picture of its own: a recording gains nothing from frame
        // threads' pipelining, and each frame thread held about 24 MB more of
        // x264's own pictures at 1080p (a third of the recording's memory on
        // two cores), besides delaying every packet by a picture a thread.
        setup.options.emplace_back("x264-params", "sliced-threads=1");
    auto context = openVideoEncoder(setup);
    if (!context)
        return std::unexpected(context.error());
    return std::unique_ptr<VideoTrackEncoder>(new VideoTrackEncoder(settings, std::move(*context)));
}

base::Result<FramePtr> VideoTrackEncoder::takeFrame()
{
    {
        std::lock_guard lock(m_poolMutex);
        if (!m_pool.empty()) {
            FramePtr frame = std::move(m_pool.back());
            m_pool.pop_back();
            return frame;
        }
    }
    FramePtr frame(av_frame_alloc());
    if (!frame)
        return std::unexpected(writerError(MediaWriterError::encodingFailed, "Out of memory"));
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = m_codec->width;
    frame->height = m_codec->height;
    tagBt709Limited(frame.get());
    if (const int err = av_frame_get_buffer(frame.get(), 0); err < 0)
        return std::unexpected(writerError(MediaWriterError::encodingFailed, avErrorText(err)));
    return frame;
}

void VideoTrackEncoder::giveBack(FramePtr frame)
{
    if (!frame)
        return;
    std::lock_guard lock(m_poolMutex);
    m_pool.push_back(std::move(frame));
}

base::VoidResult VideoTrackEncoder::prepareScaler(const VideoSample& sample)
{
    if (m_scaler && sample.width == m_scalerWidth && sample.height == m_scalerHeight &&
        sample.format == m_scalerFormat)
        return {};
    m_scaler.reset();
    // The requested (maybe odd) size; padEdges() fills the rest of the frame.
    auto scaler = makeRgbToYuvScaler(sample.width, sample.height, avFormat(sample.format), m_settings.width,
                                     m_settings.height, m_settings.scaleThreads);
    if (!scaler)
        return std::unexpected(scaler.error());
    m_scaler = std::move(*scaler);
    m_scalerWidth = sample.width;
    m_scalerHeight = sample.height;
    m_scalerFormat = sample.format;
    return {};
}

void VideoTrackEncoder::padEdges(AVFrame* frame) const
{
    const int w = m_settings.width;
    const int h = m_settings.height;
    uint8_t* luma = frame->data[0];
    const int stride = frame->linesize[0];
    if (w & 1) {
        for (int y = 0; y < h; ++y)
            luma[y * stride + w] = luma[y * stride + w - 1];
    }
    if (h & 1)
        std::memcpy(luma + h * stride, luma + (h - 1) * stride, static_cast<size_t>(frame->width));
    // Chroma planes are ceil(size / 2) wide and high: the scaler already
    // filled them whole.
}

base::Result<FramePtr> VideoTrackEncoder::convert(const VideoSample& sample)
{
    // A picture of the movie's own even size (the screen's, as a rule) takes
    // the one-pass converter: the scaler's samples at half its processor
    // time, which the encoder needs on two cores to keep up with 60 pictures
    // a second instead of filling the queues. Other sizes are scaled.
    if (sample.width == m_settings.width && sample.height == m_settings.height && sample.width % 2 == 0 &&
        sample.height % 2 == 0) {
        auto frame = takeFrame();
        if (!frame)
            return frame;
        AVFrame* f = frame->get();
        if (const int err = av_frame_make_writable(f); err < 0)
            return std::unexpected(writerError(MediaWriterError::encodingFailed, avErrorText(err)));
        // Both formats keep B, G, R in their first three bytes.
        rgbToYuv420(sample.data, sample.bytesPerRow, true, sample.width, sample.height,
                    YuvPlanes{f->data[0], f->linesize[0], f->data[1], f->linesize[1], f->data[2], f->linesize[2]}, 0,
                    sample.height / 2);
        return frame;
    }
    if (auto ready = prepareScaler(sample); !ready)
        return std::unexpected(ready.error());
    auto frame = takeFrame();
    if (!frame)
        return frame;

    FramePtr source(av_frame_alloc());
    source->format = avFormat(sample.format);
    source->width = sample.width;
    source->height = sample.height;
    source->data[0] = const_cast<uint8_t*>(sample.data);
    source->linesize[0] = sample.bytesPerRow;
    source->buf[0] = lendPixels(sample);
    if (!source->buf[0])
        return std::unexpected(writerError(MediaWriterError::encodingFailed, "Out of memory"));

    if (const int err = av_frame_make_writable(frame->get()); err < 0)
        return std::unexpected(writerError(MediaWriterError::encodingFailed, avErrorText(err)));
    // A view of the frame at the requested size: the scaler writes exactly
    // that many rows and columns.
    FramePtr target(av_frame_alloc());
    if (const int err = av_frame_ref(target.get(), frame->get()); err < 0)
        return std::unexpected(writerError(MediaWriterError::encodingFailed, avErrorText(err)));
    target->width = m_settings.width;
    target->height = m_settings.height;
    if (const int err = sws_scale_frame(m_scaler.get(), target.get(), source.get()); err < 0)
        return std::unexpected(writerError(MediaWriterError::encodingFailed,
                                           fmt::format("Cannot convert a picture: {}", avErrorText(err))));
    target.reset();
    source.reset(); // the capture's buffer goes back now
    padEdges(frame->get());
    return frame;
}

base::VoidResult VideoTrackEncoder::encode(FramePtr frame, base::MediaTime sinceStart, const PacketSink& sink)
{
    const int unitsPerSecond = timeScale(m_settings.expectedFrameRate);
    // A picture stands at its own time, rounded up to the time base's unit
    // (a thousandth of a frame): never before what it shows, and a unit
    // after its stamp at most, unless it came within a frame of the one
    // before (below). (On the frame grid, the first tick at or
    // after the time cost up to a whole frame, the nearest tick put
    // pictures up to half a frame before their content.)
    int64_t pts = unitAtOrAfter(sinceStart, unitsPerSecond);
    // The track begins at the session start: a first picture that came later
    // (a camera behind the screen) is shown from there on. Left at its own
    // time, the fragmented file would begin with it all the same and the
    // whole track would slide early by the lead.
    if (!m_lastPts)
        pts = 0;
    else
        // A picture stands at least a frame after the one before: one taken
        // closer (a camera's pictures across a pause, whose time is taken
        // out of the stamps; two reads within one tick) stands a frame after
        // it, later than its stamp, never before it, and none is dropped.
        // Players and converters that put the pictures back on the frame
        // grid (ffmpeg's tools do, at the rate they guess, by the nearest
        // tick) would fold two pictures within a frame into one slot; two a
        // frame apart always take two.
        pts = std::max(pts, *m_lastPts + kUnitsPerFrame);
    const auto keyIntervalUnits = std::llround(unitsPerSecond * m_settings.maxKeyFrameIntervalSec);
    const bool naturalKey = m_framesSinceKey + 1 >= m_codec->gop_size;
    const bool forceKey = !m_lastKeyPts || pts - *m_lastKeyPts >= keyIntervalUnits;
    frame->pict_type = forceKey && !naturalKey ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    if (forceKey || naturalKey) {
        m_lastKeyPts = pts;
        m_framesSinceKey = 0;
    } else {
        ++m_framesSinceKey;
    }
    frame->pts = pts;
    m_lastPts = pts;
    // The encoder copied the last picture when it took it; it goes back
    // before this one is encoded, so that one picture, not two, is held.
    giveBack(std::move(m_last));
    auto sent = send(frame.get(), sink);
    m_last = std::move(frame);
    return sent;
}

base::VoidResult VideoTrackEncoder::send(const AVFrame* frame, const PacketSink& sink)
{
    return encodeFrame(m_codec.get(), m_packet.get(), frame, [&](AVPacket* packet) {
        // The muxer takes each picture's duration from the next one's time;
        // a picture with none after it (the last of a killed recording)
        // lasts a frame.
        if (packet->duration <= 0)
            packet->duration = kUnitsPerFrame;
        packet->dts = decodingTime(packet->pts, (packet->flags & AV_PKT_FLAG_KEY) != 0);
        return sink(packet);
    });
}

int64_t VideoTrackEncoder::decodingTime(int64_t pts, bool key)
{
    // ffmpeg's tools (ffmpeg, ffprobe, players built on libavformat) guess a
    // movie's frame rate from its packets' decoding times (the MP4 reader
    // from every sample's): the greatest common divisor of the steps from
    // the fourth on gives the rate once there are more than 15 and it is
    // more than 2 ms; else the standard rate whose ticks the times fit best.
    // Pictures at their own stamps fit none, or one of 240 or 59.94 a
    // second (the average rate is taken instead of 240), and ffmpeg puts the
    // pictures on the grid of the rate it guessed, by the nearest tick:
    // where that is coarser than a frame, two pictures a frame apart fell
    // into one slot. So each packet is decoded on a frame tick: the tick at
    // or before its picture's time (never after the picture), or the tick
    // before that when it is still later than the packet before and brings
    // the divisors of the ticks and of the steps down to one frame sooner.
    // The guess is then the frame rate exactly, whatever the pictures'
    // times; no picture moves. A key frame is decoded at its own tick, so a
    // seek (which looks for the last key frame decoded before the time
    // asked) lands at most the rest of a tick early.
    const int64_t index = m_timedPackets++;
    const int64_t tick = pts / kUnitsPerFrame; // pts >= 0
    int64_t chosen = tick;
    if (index > 0) {
        const auto cost = [&](int64_t candidate) {
            const int64_t ticks = std::gcd(m_tickDivisor, candidate);
            const int64_t steps = index >= 4 ? std::gcd(m_stepDivisor, candidate - m_lastDecodingTick) : 0;
            return ticks + steps;
        };
        // Pictures stand at least a frame apart, so `tick` lies after the
        // packet before.
        if (!key && tick - 1 > m_lastDecodingTick && cost(tick - 1) < cost(tick))
            chosen = tick - 1;
        m_tickDivisor = std::gcd(m_tickDivisor, chosen);
        if (index >= 4)
            m_stepDivisor = std::gcd(m_stepDivisor, chosen - m_lastDecodingTick);
    }
    m_lastDecodingTick = chosen;
    return chosen * kUnitsPerFrame;
}

base::VoidResult VideoTrackEncoder::finish(std::optional<base::MediaTime> endSinceStart, const PacketSink& sink)
{
    // The track ends on the frame tick nearest the session end.
    std::optional<int64_t> endPts;
    if (endSinceStart && endSinceStart->isValid())
        endPts = endSinceStart->convertScale(m_settings.expectedFrameRate).value * kUnitsPerFrame;
    if (m_last && m_lastPts && endPts && *endPts - kUnitsPerFrame >= *m_lastPts + kUnitsPerFrame) {
        // The screen did not change after the last picture: show it until
        // the end, again from a frame before it (a frame after the picture
        // at least, as every picture; one closer lasts until the end).
        m_last->pts = *endPts - kUnitsPerFrame;
        m_last->pict_type = AV_PICTURE_TYPE_NONE;
        m_lastPts = m_last->pts;
        if (auto sent = send(m_last.get(), sink); !sent)
            return sent;
    }
    // The encoder's last packets, each written once the next is out: the
    // very last one lasts until the end (a picture within the last frame
    // before it ends there, not a frame later).
    PacketPtr held(av_packet_alloc());
    if (!held)
        return std::unexpected(writerError(MediaWriterError::encodingFailed, "Out of memory"));
    bool holding = false;
    auto drained = send(nullptr, [&](AVPacket* packet) -> base::VoidResult {
        if (holding) {
            auto written = sink(held.get());
            av_packet_unref(held.get());
            holding = false;
            if (!written)
                return written;
        }
        av_packet_move_ref(held.get(), packet);
        holding = true;
        return {};
    });
    if (!drained || !holding)
        return drained;
    // The muxer counts the track's length from the last decoding time.
    if (endPts && *endPts > held->pts)
        held->duration = *endPts - held->dts;
    auto written = sink(held.get());
    av_packet_unref(held.get());
    return written;
}

} // namespace daderuz::platform::ffmpeg
