/*
 * Turns time-stamped float chunks into AAC packets for a PacketSink. encode places each chunk by
 * comparing its stamp, in input-rate frames, with m_placedFrames. push or pushSilence then run it
 * through the resampler into the FIFO, and drainFifo cuts the FIFO into encoder-sized planar
 * frames stamped by m_outputPts. send hands those frames to encodeFrame while holding the newest
 * packet in m_last. The first chunk sets up the resampler, or finish does when none came; finish
 * comes once after the last encode, pads to the end, flushes resampler and encoder and writes the
 * held packet.
 */
#include "platform/ffmpeg/AudioTrackEncoder.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace daderuz::platform::ffmpeg {

// m_priming reads m_codec, which is declared, and so initialised, before it; it is initial_padding
// samples at the codec's rate, e.g. 1024 at 48000 Hz, about 21 ms.
AudioTrackEncoder::AudioTrackEncoder(CodecContextPtr codec, FramePtr frame, AudioFifoPtr fifo)
    : m_codec(std::move(codec)), m_frame(std::move(frame)), m_fifo(std::move(fifo)), m_packet(av_packet_alloc()),
      m_last(av_packet_alloc()),
      m_priming(base::MediaTime::make(m_codec->initial_padding, m_codec->sample_rate))
{
}

base::Result<std::unique_ptr<AudioTrackEncoder>> AudioTrackEncoder::open(const AudioWriterSettings& settings,
                                                                         bool globalHeader)
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec)
        return std::unexpected(writerError(MediaWriterError::encoderUnavailable, "No AAC encoder is available"));
    CodecContextPtr context(avcodec_alloc_context3(codec));
    if (!context)
        return std::unexpected(writerError(MediaWriterError::encodingFailed, "Out of memory"));
    // Planar float in, and a time base of one over the rate, so frame pts count output samples.
    context->sample_fmt = AV_SAMPLE_FMT_FLTP;
    context->sample_rate = settings.sampleRate;
    av_channel_layout_default(&context->ch_layout, settings.channelCount);
    context->bit_rate = settings.bitRate;
    context->time_base = AVRational{1, settings.sampleRate};
    if (globalHeader)
        context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (const int err = avcodec_open2(context.get(), codec, nullptr); err < 0)
        return std::unexpected(writerError(MediaWriterError::encodingFailed,
                                           fmt::format("Cannot open the AAC encoder at {} Hz, {} channels: {}",
                                                       settings.sampleRate, settings.channelCount,
                                                       avErrorText(err))));

    FramePtr frame(av_frame_alloc());
    // The FIFO starts with room for four encoder frames and grows as it is written.
    AudioFifoPtr fifo(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, settings.channelCount, context->frame_size * 4));
    if (!frame || !fifo)
        return std::unexpected(writerError(MediaWriterError::encodingFailed, "Out of memory"));
    return std::unique_ptr<AudioTrackEncoder>(
        new AudioTrackEncoder(std::move(context), std::move(frame), std::move(fifo)));
}

base::VoidResult AudioTrackEncoder::prepareResampler(const AudioChunk& chunk)
{
    // Only the first chunk sets this up: its rate and channel count become m_inputRate and
    // m_inputChannels for all later chunks, converted from interleaved to planar float at the
    // codec's rate and layout.
    if (m_resampler)
        return {};
    AVChannelLayout inputLayout{};
    av_channel_layout_default(&inputLayout, chunk.channelCount);
    SwrContext* raw = nullptr;
    int err = swr_alloc_set_opts2(&raw, &m_codec->ch_layout, AV_SAMPLE_FMT_FLTP, m_codec->sample_rate,
                                  &inputLayout, AV_SAMPLE_FMT_FLT, chunk.sampleRate, 0, nullptr);
    av_channel_layout_uninit(&inputLayout);
    SwrContextPtr resampler(raw);
    if (err >= 0)
        err = swr_init(resampler.get());
    if (err < 0)
        return std::unexpected(writerError(MediaWriterError::encodingFailed,
                                           fmt::format("Cannot convert {} Hz, {} channels: {}", chunk.sampleRate,
                                                       chunk.channelCount, avErrorText(err))));
    m_resampler = std::move(resampler);
    m_inputRate = chunk.sampleRate;
    m_inputChannels = chunk.channelCount;
    return {};
}

base::VoidResult AudioTrackEncoder::encode(const AudioChunk& chunk, base::MediaTime sinceStart,
                                          std::optional<base::MediaTime> endSinceStart, const PacketSink& sink)
{
    if (auto ready = prepareResampler(chunk); !ready)
        return ready;
    const int64_t frames = chunk.frameCount();
    // Position in input frames of the chunk's first sample, less the priming: at 48000 Hz with
    // 1024 priming samples, a first chunk stamped 0 gets position -1024, so its first 1024 frames
    // are skipped.
    const int64_t position = (sinceStart - m_priming).convertScale(m_inputRate).value;
    int64_t delta = position - m_placedFrames;
    // Once something is placed, a stamp within kJitterSec of where placing left off counts as
    // continuous, at 48000 Hz 960 frames either way; the first chunk is always placed by its
    // stamp.
    const auto jitter = static_cast<int64_t>(std::llround(kJitterSec * m_inputRate));
    if (m_placedAny && std::llabs(delta) <= jitter)
        delta = 0; // continuous within the time stamps' jitter

    int64_t skip = 0;
    if (delta > 0) {
        if (auto padded = pushSilence(delta, sink); !padded)
            return padded;
    } else if (delta < 0) {
        // Only the overlap is dropped; a chunk lying wholly before m_placedFrames gives skip equal
        // to frames and so a take of 0.
        skip = std::min(-delta, frames); // overlaps what is placed already (or precedes the start)
    }
    int64_t take = frames - skip;
    if (endSinceStart && endSinceStart->isValid()) {
        const int64_t endFrames = (*endSinceStart - m_priming).convertScale(m_inputRate).value;
        // The end cuts the take to what fits before it: with 1000 frames placed, an end at 1500
        // and 800 frames to take, 500 are taken; an end at or before 1000 takes none.
        take = std::clamp<int64_t>(endFrames - m_placedFrames, 0, take);
    }
    if (take <= 0)
        return {};
    // The samples are interleaved, so skipping a frame skips one float per channel.
    return push(chunk.samples.data() + skip * m_inputChannels, take, sink);
}

base::VoidResult AudioTrackEncoder::push(const float* interleaved, int64_t frames, const PacketSink& sink)
{
    const auto* input = reinterpret_cast<const uint8_t*>(interleaved);
    if (auto done = resample(&input, static_cast<int>(frames)); !done)
        return done;
    // Counts input-rate frames, the unit encode compares against, and not the resampler's output;
    // then only whole encoder frames are drained.
    m_placedFrames += frames;
    m_placedAny = true;
    return drainFifo(false, sink);
}

base::VoidResult AudioTrackEncoder::pushSilence(int64_t frames, const PacketSink& sink)
{
    // In pieces of one second, so a long gap needs no large buffer.
    const int64_t piece = std::max(1, m_inputRate);
    // One piece of zeros is reused for every push; a zero rate still gives pieces of one frame.
    std::vector<float> zeros(static_cast<size_t>(std::min(frames, piece) * m_inputChannels), 0.0f);
    while (frames > 0) {
        const int64_t n = std::min(frames, piece);
        if (auto done = push(zeros.data(), n, sink); !done)
            return done;
        frames -= n;
    }
    return {};
}

base::VoidResult AudioTrackEncoder::resample(const uint8_t* const* input, int frames)
{
    // swr_get_out_samples bounds the output, counting samples the resampler still holds; given no
    // input and 0 frames, as finish calls it, this call and swr_convert flush that delay. A bound
    // of 0 means nothing to write.
    const int capacity = swr_get_out_samples(m_resampler.get(), frames);
    if (capacity <= 0)
        return {};
    uint8_t** output = nullptr;
    if (const int err = av_samples_alloc_array_and_samples(&output, nullptr, m_codec->ch_layout.nb_channels,
                                                           capacity, AV_SAMPLE_FMT_FLTP, 0);
        err < 0)
        return std::unexpected(writerError(MediaWriterError::encodingFailed, avErrorText(err)));
    const int converted = swr_convert(m_resampler.get(), output, capacity, const_cast<const uint8_t**>(input), frames);
    int err = converted;
    // When nothing is converted, err stays 0; the buffer is freed before any error returns.
    if (converted > 0)
        err = av_audio_fifo_write(m_fifo.get(), reinterpret_cast<void**>(output), converted);
    av_freep(&output[0]);
    av_freep(&output);
    if (err < 0)
        return std::unexpected(writerError(MediaWriterError::encodingFailed,
                                           fmt::format("Cannot convert the sound: {}", avErrorText(err))));
    return {};
}

base::VoidResult AudioTrackEncoder::drainFifo(bool all, const PacketSink& sink)
{
    const int frameSize = m_codec->frame_size > 0 ? m_codec->frame_size : 1024;
    const bool smallLast = (m_codec->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0;
    for (;;) {
        const int available = av_audio_fifo_size(m_fifo.get());
        // Without all, a partial frame waits in the FIFO for more sound; with all, the remainder
        // goes out too.
        if (available <= 0 || (available < frameSize && !all))
            return {};
        const int n = std::min(available, frameSize);
        // Unreferencing drops the previous buffer, so av_frame_get_buffer gives each frame fresh
        // storage.
        av_frame_unref(m_frame.get());
        // A short last frame is padded to full size unless the encoder takes small last frames:
        // 300 samples left with frames of 1024 give a frame of 1024 with 724 silent, and
        // m_outputPts moves on by 1024.
        m_frame->nb_samples = (n < frameSize && !smallLast) ? frameSize : n;
        m_frame->format = AV_SAMPLE_FMT_FLTP;
        m_frame->sample_rate = m_codec->sample_rate;
        if (const int err = av_channel_layout_copy(&m_frame->ch_layout, &m_codec->ch_layout); err < 0)
            return std::unexpected(writerError(MediaWriterError::encodingFailed, avErrorText(err)));
        if (const int err = av_frame_get_buffer(m_frame.get(), 0); err < 0)
            return std::unexpected(writerError(MediaWriterError::encodingFailed, avErrorText(err)));
        if (m_frame->nb_samples > n)
            av_samples_set_silence(m_frame->extended_data, 0, m_frame->nb_samples, m_frame->ch_layout.nb_channels,
                                   AV_SAMPLE_FMT_FLTP);
        if (av_audio_fifo_read(m_fifo.get(), reinterpret_cast<void**>(m_frame->extended_data), n) < n)
            return std::unexpected(writerError(MediaWriterError::encodingFailed, "Cannot read converted sound"));
        m_frame->pts = m_outputPts;
        m_outputPts += m_frame->nb_samples;
        if (auto sent = send(m_frame.get(), sink); !sent)
            return sent;
    }
}

base::VoidResult AudioTrackEncoder::send(const AVFrame* frame, const PacketSink& sink)
{
    return encodeFrame(m_codec.get(), m_packet.get(), frame, [&](AVPacket* packet) {
        // Stamped from 0: the priming samples are the first 23 ms of the track.
        packet->pts += m_codec->initial_padding;
        packet->dts += m_codec->initial_padding;
        base::VoidResult written;
        // Each packet is written only when the next one arrives, so finish can stretch the
        // duration of the true last one; a sink failure is returned after the new packet is
        // stored.
        if (m_holdsLast) {
            written = sink(m_last.get());
            av_packet_unref(m_last.get());
        }
        av_packet_move_ref(m_last.get(), packet);
        m_holdsLast = true;
        return written;
    });
}

base::VoidResult AudioTrackEncoder::finish(std::optional<base::MediaTime> endSinceStart, const PacketSink& sink)
{
    // With no sound at all, a silent chunk at the codec's own rate and channels sets up the
    // resampler, so from here on m_inputRate is the codec's rate.
    if (!m_resampler) {
        // No sound arrived. Without an end (no session) there is nothing to
        // write; with one, the track is silence as long as the session: a
        // sound server that answered late or a stream slow to bring its first
        // sound leaves the track silent, not missing, so every track still
        // lasts as long as the movie.
        if (!endSinceStart || !endSinceStart->isValid())
            return {};
        AudioChunk silence;
        silence.sampleRate = m_codec->sample_rate;
        silence.channelCount = m_codec->ch_layout.nb_channels;
        if (auto ready = prepareResampler(silence); !ready)
            return ready;
    }
    if (endSinceStart && endSinceStart->isValid()) {
        const int64_t endFrames = (*endSinceStart - m_priming).convertScale(m_inputRate).value;
        if (endFrames > m_placedFrames)
            if (auto padded = pushSilence(endFrames - m_placedFrames, sink); !padded)
                return padded;
    }
    // The resampler's own delay.
    if (auto flushed = resample(nullptr, 0); !flushed)
        return flushed;
    if (auto drained = drainFifo(true, sink); !drained)
        return drained;
    // A null frame puts the encoder in drain mode; encodeFrame stops at its AVERROR_EOF.
    if (auto flushed = send(nullptr, sink); !flushed)
        return flushed;
    if (!m_holdsLast)
        return {};
    // The sound given ends at m_outputPts, which the decoder plays one
    // priming length later.
    m_last->duration = std::max<int64_t>(m_last->duration, m_outputPts + m_codec->initial_padding - m_last->pts);
    m_holdsLast = false;
    auto written = sink(m_last.get());
    av_packet_unref(m_last.get());
    return written;
}

} // namespace daderuz::platform::ffmpeg
