/*
 * Opens a file's best stream of one media type with a threaded decoder, works out a decoded
 * picture's time, colour matrix and range, and runs the packet-to-frame loop that the readers pull
 * from. DecodeLoop::next alternates between taking frames out of the decoder and reading and
 * sending the stream's packets, and keeps a packet the full decoder refused for a later resend.
 * When damage is met, drainBefore records it with a cutoff time and sends the end, so next still
 * hands out the frames older than the cutoff. Once the decoder is empty, the damage becomes a
 * fault that repeats, or a clean end for a cut final picture. restart must follow any seek on the
 * input, because it clears this state and the decoder's frames.
 */
#include "platform/ffmpeg/FfmpegStreamDecoder.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace daderuz::platform::ffmpeg {

// Error codes within the caller's domain: 1 for the container, 2 when the file has no such track,
// 3 for the decoder. The input belongs to `opened` as soon as avformat_open_input succeeds, so
// every later early return releases it.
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
    // av_find_best_stream also picks the decoder for that stream into `codec`; a negative index or
    // a null codec both count as no track of this type.
    opened.streamIndex = av_find_best_stream(opened.input.get(), type, -1, -1, &codec, 0);
    if (opened.streamIndex < 0 || !codec)
        return base::fail(
            domain, 2, std::string("No ") + av_get_media_type_string(type) + " track in " + file.string());
    opened.decoder.reset(avcodec_alloc_context3(codec));
    if (!opened.decoder)
        return base::fail(domain, 3, "Cannot make a decoder for " + file.string());
    avcodec_parameters_to_context(opened.decoder.get(), opened.input->streams[opened.streamIndex]->codecpar);
    opened.decoder->thread_count = decoderThreads;
    // Both frame and slice threading are allowed; the decoder uses whichever its codec supports.
    opened.decoder->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    if (const int err = avcodec_open2(opened.decoder.get(), codec, nullptr); err < 0)
        return base::fail(domain, 3, "Cannot open the decoder of " + file.string() + ": " + avErrorText(err));
    return opened;
}

// With timeBase 1/90000 and a best-effort stamp of 180000 the result is 2.0 s; with no stamp at
// all, previousSec 1.0 and stepSec 0.04 give 1.04 s.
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
        // An untagged picture counts as HD when either side is large enough: 1280x536 gets BT.709
        // from its width, and 720x576 gets BT.601.
        return frame->height >= 720 || frame->width >= 1280 ? ColorMatrix::bt709 : ColorMatrix::bt601;
    default:
        return ColorMatrix::bt709;
    }
}

ColorRange rangeOf(const AVFrame* frame)
{
    // A YUVJ420P picture is full range even when its range tag is unspecified.
    if (frame->color_range == AVCOL_RANGE_JPEG || frame->format == AV_PIX_FMT_YUVJ420P)
        return ColorRange::full;
    return ColorRange::limited;
}

std::string DecodeFault::describe() const
{
    const char* what = kind == Kind::readFailed ? "a read error" : kind == Kind::cutShort ? "a packet cut short"
                                                                                          : "damaged data";
    if (atSec >= 0)
        return fmt::format("{} at {:.2f} s ({})", what, atSec, avErrorText(err));
    return fmt::format("{} ({})", what, avErrorText(err));
}

// m_picturesEndAtCut is set only for a video decoder, so a cut last packet ends a picture stream
// cleanly but leaves a sound stream with its fault. When the packet allocation fails, next reports
// ENOMEM as damage.
DecodeLoop::DecodeLoop(AVFormatContext* input, AVCodecContext* decoder, int streamIndex)
    : m_input(input), m_decoder(decoder), m_streamIndex(streamIndex), m_packet(av_packet_alloc()),
      m_picturesEndAtCut(decoder->codec_type == AVMEDIA_TYPE_VIDEO)
{
}

// Stores the fault so that every later next() returns it at once, with no draining. Its time is
// the pts in the stream's time base, or -1 when the pts is unknown.
std::unexpected<DecodeFault> DecodeLoop::fault(DecodeFault::Kind kind, int err, int64_t pts)
{
    DecodeFault f{kind, err, -1};
    if (pts != AV_NOPTS_VALUE)
        f.atSec = static_cast<double>(pts) * av_q2d(m_input->streams[m_streamIndex]->time_base);
    m_fault = f;
    return std::unexpected(f);
}

// For damage, the cutoff drops to the earliest packet still inside: with 3000 and 3600 inside and
// a refused packet at 4200, frames from 3000 on are dropped. A read failure or cut packet keeps
// its own pts. A waiting packet is not resent, and the null packet puts the decoder into draining.
void DecodeLoop::drainBefore(DecodeFault::Kind kind, int err, int64_t pts)
{
    // A decoder with frame threads reports a packet's error with a later
    // call: the damage may lie in any packet still inside, so only frames
    // before the earliest of them still count. (What the demuxer could not
    // read never reached the decoder: all inside is whole.)
    if (kind == DecodeFault::Kind::damaged) {
        for (const int64_t inside : m_inside)
            pts = pts == AV_NOPTS_VALUE ? inside : std::min(pts, inside);
    }
    m_inside.clear();
    DecodeFault f{kind, err, -1};
    if (pts != AV_NOPTS_VALUE)
        f.atSec = static_cast<double>(pts) * av_q2d(m_input->streams[m_streamIndex]->time_base);
    m_damage = f;
    m_damagePts = pts;
    m_inputEnded = true;
    m_packetWaiting = false;
    avcodec_send_packet(m_decoder, nullptr);
}

// The unref drops a waiting packet, so nothing from before the seek is sent at the new position.
void DecodeLoop::restart()
{
    avcodec_flush_buffers(m_decoder);
    if (m_packet)
        av_packet_unref(m_packet.get());
    m_inside.clear();
    m_packetWaiting = false;
    m_inputEnded = false;
    m_ended = false;
    m_damage.reset();
    m_damagePts = AV_NOPTS_VALUE;
    m_damageIsEnd = false;
    m_cutAtEnd.reset();
    m_fault.reset();
}

// Only called after a cut packet, just before the loop drains, so the packets it reads and
// discards are not needed. Any read error, not only the end, counts as nothing following.
bool DecodeLoop::nothingFollows()
{
    for (;;) {
        if (av_read_frame(m_input, m_packet.get()) < 0)
            return true; // the end, or the rest of the cut
        const bool ours = m_packet->stream_index == m_streamIndex;
        av_packet_unref(m_packet.get());
        if (ours)
            return false;
    }
}

// Checks run in this order: a stored fault, then the end, then a missing packet. After that, the
// loop first takes out a frame and reads input only when the decoder asks for it.
std::expected<bool, DecodeFault> DecodeLoop::next(AVFrame* frame)
{
    if (m_fault)
        return std::unexpected(*m_fault);
    if (m_ended)
        return false;
    if (!m_packet)
        return fault(DecodeFault::Kind::damaged, AVERROR(ENOMEM), AV_NOPTS_VALUE);
    for (;;) {
        const int got = avcodec_receive_frame(m_decoder, frame);
        if (got == 0) {
            const int64_t pts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp
                                                                               : frame->pts;
            // While draining after damage, frames at or after the cutoff are thrown away. Frames
            // without a time cannot be compared and still come out.
            if (m_damage && m_damagePts != AV_NOPTS_VALUE && pts != AV_NOPTS_VALUE && pts >= m_damagePts) {
                av_frame_unref(frame); // at or after the damage
                continue;
            }
            if (pts != AV_NOPTS_VALUE)
                std::erase_if(m_inside, [pts](int64_t inside) { return inside <= pts; });
            return true;
        }
        // A cut last picture, once drained, ends the stream without a fault; the damage moves to
        // m_cutAtEnd.
        if (m_damage && (got == AVERROR_EOF || m_inputEnded) && m_damageIsEnd) {
            m_cutAtEnd = std::exchange(m_damage, std::nullopt); // drained: the whole pictures are out
            m_ended = true;
            return false;
        }
        if (m_damage && (got == AVERROR_EOF || m_inputEnded)) {
            m_fault = m_damage; // drained: the frames before the damage are out
            return std::unexpected(*m_fault);
        }
        // EAGAIN after the end was sent also means the end, so a decoder that asks for more after
        // draining cannot loop forever.
        if (got == AVERROR_EOF || (got == AVERROR(EAGAIN) && m_inputEnded)) {
            m_ended = true;
            return false;
        }
        // Any other receive error is damage at an unknown time; the cutoff then comes from the
        // packets inside.
        if (got != AVERROR(EAGAIN)) {
            drainBefore(DecodeFault::Kind::damaged, got, AV_NOPTS_VALUE);
            continue;
        }

        // A new packet is read only when none is waiting to be resent.
        if (!m_packetWaiting) {
            const int read = av_read_frame(m_input, m_packet.get());
            if (read == AVERROR_EOF) {
                m_inputEnded = true;
                avcodec_send_packet(m_decoder, nullptr); // fails only when the end was sent already
                continue;
            }
            if (read < 0) {
                drainBefore(DecodeFault::Kind::readFailed, read, AV_NOPTS_VALUE);
                continue;
            }
            if (m_packet->stream_index != m_streamIndex) {
                av_packet_unref(m_packet.get());
                continue;
            }
            // The demuxer marks a packet it could read only in part as corrupt; that packet is
            // never sent to the decoder.
            if (m_packet->flags & AV_PKT_FLAG_CORRUPT) {
                const int64_t pts = m_packet->pts;
                av_packet_unref(m_packet.get());
                // Only a picture stream checks whether the cut packet was the file's last; a sound
                // stream always keeps the cut as its fault.
                const bool atEnd = m_picturesEndAtCut && nothingFollows();
                drainBefore(DecodeFault::Kind::cutShort, AVERROR_INVALIDDATA, pts);
                m_damageIsEnd = atEnd;
                continue;
            }
        }
        const bool resending = m_packetWaiting;
        const int sent = avcodec_send_packet(m_decoder, m_packet.get());
        m_packetWaiting = sent == AVERROR(EAGAIN);
        // The packet was refused twice, and the receive call between the two sends also gave
        // EAGAIN, so the decoder is stuck; this is reported at once as a fault rather than
        // drained.
        if (m_packetWaiting && resending) { // neither takes nor gives: a decoder fault
            const int64_t pts = m_packet->pts;
            av_packet_unref(m_packet.get());
            m_packetWaiting = false;
            return fault(DecodeFault::Kind::damaged, sent, pts);
        }
        // The refused packet stays in m_packet, and the loop goes back to take a frame out first.
        if (m_packetWaiting)
            continue;
        const int64_t pts = m_packet->pts;
        av_packet_unref(m_packet.get());
        // An accepted packet's pts joins m_inside; a refused one is damage at its own time.
        if (sent < 0)
            drainBefore(DecodeFault::Kind::damaged, sent, pts);
        else if (pts != AV_NOPTS_VALUE)
            m_inside.push_back(pts);
    }
}

} // namespace daderuz::platform::ffmpeg
