/*
 * Decodes one audio stream of a file into interleaved float samples at kSampleRate with kChannels
 * channels, one decoded frame at a time. read copies from the m_pending buffer and calls
 * decodeMore whenever it runs dry. decodeMore pulls a frame through the DecodeLoop, converts it
 * with the libswresample converter, and after a seek trims samples before the asked time. seek
 * moves the demuxer, restarts the loop, rebuilds the converter and clears all buffered state, so
 * it is the only way back from the ended state.
 */
#include "platform/ffmpeg/FfmpegAudioFileDecoder.h"

#include "platform/ffmpeg/FfmpegStreamDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace daderuz::platform::ffmpeg {

namespace {

constexpr const char* kDomain = "AudioFileDecoder";
// Seeks land this much before the asked time, so the decoder has warmed up
// (overlapping transforms) by the first sample kept.
constexpr double kPreRollSec = 0.1;

} // namespace

// Any failure from openStreamDecoder is passed on unchanged. Code 3 is used only when the frame or
// the converter cannot be made.
base::Result<std::unique_ptr<AudioFileDecoder>> FfmpegAudioFileDecoder::open(const std::filesystem::path& file)
{
    auto opened = openStreamDecoder(file, AVMEDIA_TYPE_AUDIO, 1, kDomain);
    if (!opened)
        return std::unexpected(opened.error());
    std::unique_ptr<FfmpegAudioFileDecoder> made(
        new FfmpegAudioFileDecoder(file, std::move(opened->input), std::move(opened->decoder), opened->streamIndex));
    // decodeMore uses m_frame and m_converter without checking them, so both must exist before the
    // decoder is handed out.
    if (!made->m_frame || !made->resetConverter())
        return base::fail(kDomain, 3, "Cannot convert the audio of " + file.string());
    return made;
}

FfmpegAudioFileDecoder::FfmpegAudioFileDecoder(
    std::filesystem::path file, InputContextPtr input, CodecContextPtr decoder, int streamIndex)
    : m_file(std::move(file))
    , m_input(std::move(input))
    , m_decoder(std::move(decoder))
    , m_streamIndex(streamIndex)
    , m_timeBase(m_input->streams[streamIndex]->time_base)
    , m_loop(m_input.get(), m_decoder.get(), streamIndex)
    , m_frame(av_frame_alloc())
{
}

// Builds a new converter from the decoder's sample format, rate and layout to float at kSampleRate
// in the default kChannels layout. It replaces the old one, so samples held inside the previous
// converter are dropped. A decoder reporting no channels is treated as mono. A layout with
// unspecified order becomes the default layout for the same count. Returns false if allocation or
// init fails.
bool FfmpegAudioFileDecoder::resetConverter()
{
    AVChannelLayout outLayout;
    av_channel_layout_default(&outLayout, kChannels);
    AVChannelLayout inLayout {};
    if (m_decoder->ch_layout.nb_channels > 0)
        av_channel_layout_copy(&inLayout, &m_decoder->ch_layout);
    else
        av_channel_layout_default(&inLayout, 1);
    if (inLayout.order == AV_CHANNEL_ORDER_UNSPEC) {
        const int channels = inLayout.nb_channels;
        av_channel_layout_uninit(&inLayout);
        av_channel_layout_default(&inLayout, channels);
    }
    SwrContext* raw = nullptr;
    const int made = swr_alloc_set_opts2(&raw, &outLayout, AV_SAMPLE_FMT_FLT, kSampleRate, &inLayout,
        m_decoder->sample_fmt, m_decoder->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    m_converter.reset(raw);
    return made >= 0 && m_converter && swr_init(m_converter.get()) >= 0;
}

// Non-finite or negative times become 0. If the seek fails, it retries from the very start of the
// stream; the later drop then discards everything before timeSec. Only the first error is
// reported, and only when the retry fails too.
base::VoidResult FfmpegAudioFileDecoder::seek(double timeSec)
{
    if (!std::isfinite(timeSec) || timeSec < 0)
        timeSec = 0;
    const double landing = std::max(0.0, timeSec - kPreRollSec);
    // Converts seconds to stream ticks. For example, asking for 5.0 s lands at 4.9 s; with a
    // 1/44100 time base that is floor(4.9 × 44100) = 216090.
    const auto target = static_cast<int64_t>(std::floor(landing / av_q2d(m_timeBase)));
    if (const int err = av_seek_frame(m_input.get(), m_streamIndex, target, AVSEEK_FLAG_BACKWARD); err < 0) {
        if (av_seek_frame(m_input.get(), m_streamIndex, INT64_MIN, AVSEEK_FLAG_BACKWARD) < 0)
            return base::fail(kDomain, 4, "Cannot seek in " + m_file.string() + ": " + avErrorText(err));
    }
    m_loop.restart();
    // The converter is rebuilt so that no samples buffered from before the seek come out after it.
    if (!resetConverter())
        return base::fail(kDomain, 4, "Cannot convert the audio of " + m_file.string());
    m_pending.clear();
    m_pendingAt = 0;
    m_position = timeSec;
    m_dropUntil = timeSec;
    m_ended = false;
    m_error.reset();
    return {};
}

// out must hold frames × kChannels floats. Fewer frames come back only when the track ended or
// failed. For example, 480 frames at a rate of 48000 advance the position by 0.01 s.
int FfmpegAudioFileDecoder::read(float* out, int frames)
{
    int produced = 0;
    while (produced < frames) {
        // Counts whole frames left, not single samples.
        const std::size_t available = (m_pending.size() - m_pendingAt) / kChannels;
        if (available == 0) {
            if (!decodeMore())
                break;
            // decodeMore may return true with nothing pending, when a whole frame fell before the
            // seek time, so the count is checked again.
            continue;
        }
        const std::size_t take = std::min<std::size_t>(available, static_cast<std::size_t>(frames - produced));
        std::memcpy(out + static_cast<std::size_t>(produced) * kChannels, m_pending.data() + m_pendingAt,
            take * kChannels * sizeof(float));
        m_pendingAt += take * kChannels;
        produced += static_cast<int>(take);
    }
    m_position += static_cast<double>(produced) / kSampleRate;
    return produced;
}

// The frame's time comes from best_effort_timestamp, else pts, else the current position. The
// converter's output capacity bounds the buffer, and the buffer is then shrunk to what was really
// converted.
bool FfmpegAudioFileDecoder::decodeMore()
{
    if (m_ended)
        return false;
    m_pending.clear();
    m_pendingAt = 0;
    auto got = m_loop.next(m_frame.get());
    // Both an error and an empty result end the track. Only an error is kept for error(). m_ended
    // stays set until the next seek.
    if (!got || !*got) {
        if (!got)
            m_error = base::Error{kDomain, 4, "Cannot decode " + m_file.string() + ": " + got.error().describe()};
        m_ended = true;
        return false;
    }
    const int64_t ts = m_frame->best_effort_timestamp != AV_NOPTS_VALUE ? m_frame->best_effort_timestamp : m_frame->pts;
    const double frameSec = ts != AV_NOPTS_VALUE ? static_cast<double>(ts) * av_q2d(m_timeBase) : m_position;
    const int capacity = swr_get_out_samples(m_converter.get(), m_frame->nb_samples);
    m_pending.resize(static_cast<std::size_t>(std::max(capacity, 0)) * kChannels);
    auto* outData = reinterpret_cast<uint8_t*>(m_pending.data());
    const int converted = swr_convert(m_converter.get(), &outData, capacity,
        const_cast<const uint8_t**>(m_frame->extended_data), m_frame->nb_samples);
    // The frame's data is released right after conversion, so m_frame can take the next frame.
    av_frame_unref(m_frame.get());
    m_pending.resize(static_cast<std::size_t>(std::max(converted, 0)) * kChannels);
    if (m_dropUntil >= 0) {
        // Frames to skip at the start of this frame. For example, with m_dropUntil 5.0 and a frame
        // at 4.98 s at 48000 Hz, skip is 960. If the frame holds 1024 frames, 64 are kept and the
        // position becomes 5.0. A negative skip means the frame starts after the asked time:
        // nothing is dropped, and the position becomes the frame's own time.
        const auto skip = static_cast<long>(std::lround((m_dropUntil - frameSec) * kSampleRate));
        const auto frames = static_cast<long>(m_pending.size() / kChannels);
        if (skip >= frames) {
            m_pending.clear();
            return true; // all before the asked time
        }
        m_pendingAt = static_cast<std::size_t>(std::max(skip, 0L)) * kChannels;
        m_position = skip >= 0 ? m_dropUntil : frameSec;
        // -1 turns trimming off until the next seek.
        m_dropUntil = -1;
    }
    return true;
}

} // namespace daderuz::platform::ffmpeg

namespace daderuz::platform {

// The platform entry point hands out the ffmpeg implementation.
base::Result<std::unique_ptr<AudioFileDecoder>> openAudioFileDecoder(const std::filesystem::path& file)
{
    return ffmpeg::FfmpegAudioFileDecoder::open(file);
}

} // namespace daderuz::platform
