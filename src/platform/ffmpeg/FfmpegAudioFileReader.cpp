/*
 * Implements AudioFileReader with libavformat and libavcodec for decoding and libswresample for
 * converting to interleaved float at a rate and channel count the caller picks. open validates the
 * format, opens the file, picks the best audio stream, records its duration and opens a decoder
 * behind a DecodeLoop. The resampler is made lazily from the first decoded frame's own format,
 * rate and layout. read hands out converted samples from m_pending and calls decodeMore to refill
 * it. At the end of the stream, decodeMore flushes the resampler once and then sets m_drained,
 * after which read returns 0.
 */
#include "platform/AudioFileReader.h"

#include "platform/ffmpeg/FfmpegStreamDecoder.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

namespace daderuz::platform {

namespace {

// Wraps a reader error code in the reader's error domain.
base::Error readerError(AudioFileReaderError code, std::string message)
{
    return base::Error{kAudioFileReaderDomain, static_cast<int>(code), std::move(message)};
}

class FfmpegAudioFileReader final : public AudioFileReader {
public:
    // The reader is made first so that each early return frees whatever was opened so far through
    // its members. av_find_best_stream separates "no audio track" from "no decoder for it".
    static base::Result<std::unique_ptr<AudioFileReader>> open(const std::filesystem::path& file, int sampleRate,
                                                               int channelCount)
    {
        ffmpeg::quietFfmpegLog();
        auto self = std::unique_ptr<FfmpegAudioFileReader>(new FfmpegAudioFileReader(sampleRate, channelCount));
        AVFormatContext* raw = nullptr;
        int err = avformat_open_input(&raw, file.c_str(), nullptr, nullptr);
        if (err < 0)
            return std::unexpected(readerError(AudioFileReaderError::cannotOpen,
                                               "Cannot open " + file.string() + ": " + ffmpeg::avErrorText(err)));
        // The input is owned from here on, so the return paths below close it.
        self->m_input.reset(raw);
        if ((err = avformat_find_stream_info(raw, nullptr)) < 0)
            return std::unexpected(readerError(AudioFileReaderError::cannotOpen,
                                               "Cannot read " + file.string() + ": " + ffmpeg::avErrorText(err)));
        const AVCodec* codec = nullptr;
        const int stream = av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        if (stream == AVERROR_STREAM_NOT_FOUND)
            return std::unexpected(readerError(AudioFileReaderError::noAudioTrack, "No audio track in " + file.string()));
        if (stream < 0 || !codec)
            return std::unexpected(readerError(AudioFileReaderError::noDecoder, "No decoder for " + file.string()));
        const AVStream* st = raw->streams[stream];
        // The stream's own duration is used in its time base, else the container's in AV_TIME_BASE
        // units, else NaN. For example, 441000 ticks at 1/44100 give 10 s.
        self->m_duration = st->duration != AV_NOPTS_VALUE ? st->duration * av_q2d(st->time_base)
                           : raw->duration != AV_NOPTS_VALUE ? double(raw->duration) / AV_TIME_BASE
                                                               : std::numeric_limits<double>::quiet_NaN();
        self->m_decoder.reset(avcodec_alloc_context3(codec));
        if (!self->m_decoder || avcodec_parameters_to_context(self->m_decoder.get(), st->codecpar) < 0 ||
            avcodec_open2(self->m_decoder.get(), codec, nullptr) < 0)
            return std::unexpected(readerError(AudioFileReaderError::noDecoder, "Cannot open the audio decoder of " + file.string()));
        // A failed allocation is not reported here; decodeMore reports it as "Out of memory" on
        // the first read.
        self->m_frame.reset(av_frame_alloc());
        // The loop keeps raw pointers to m_input and m_decoder. m_loop is declared after them, so
        // it is destroyed first.
        self->m_loop.emplace(raw, self->m_decoder.get(), stream);
        self->m_file = file;
        return std::unique_ptr<AudioFileReader>(std::move(self));
    }

    double durationSec() const override { return m_duration; }

    // destination must hold frameCount × m_channels floats. The result is the number of frames
    // written; 0 means the stream is drained.
    base::Result<int> read(float* destination, int frameCount) override
    {
        int written = 0;
        while (written < frameCount) {
            if (m_pendingOffset < m_pendingFrames) {
                // Copies no more than both the caller's room and the frames still pending.
                const int n = std::min(frameCount - written, m_pendingFrames - m_pendingOffset);
                std::memcpy(destination + std::size_t(written) * m_channels,
                            m_pending.data() + std::size_t(m_pendingOffset) * m_channels,
                            sizeof(float) * std::size_t(n) * m_channels);
                written += n;
                m_pendingOffset += n;
                continue;
            }
            if (m_drained)
                break;
            // Damage: what came before it first; the error with the next call.
            if (auto more = decodeMore(); !more)
                return written > 0 ? base::Result<int>(written) : std::unexpected(more.error());
        }
        return written;
    }

private:
    FfmpegAudioFileReader(int sampleRate, int channelCount) : m_rate(sampleRate), m_channels(channelCount) {}

    // Decodes the next frame (or flushes the resampler at the end) into m_pending.
    base::VoidResult decodeMore()
    {
        // Pending is emptied first, so a failed decode never hands out the last frame's samples
        // again.
        m_pendingOffset = m_pendingFrames = 0;
        if (!m_frame)
            return std::unexpected(readerError(AudioFileReaderError::decodingFailed, "Out of memory"));
        auto got = m_loop->next(m_frame.get());
        if (!got)
            return std::unexpected(readerError(AudioFileReaderError::decodingFailed,
                                               "Cannot decode the audio of " + m_file.string() + ": " +
                                                   got.error().describe()));
        // A true result means a frame was decoded. A false result is the end of the stream.
        if (*got) {
            auto converted = convert(m_frame.get());
            av_frame_unref(m_frame.get());
            return converted;
        }
        // The resampler's delayed samples, then the end.
        if (m_resampler) {
            if (auto flushed = convert(nullptr); !flushed)
                return flushed;
        }
        m_drained = true;
        return {};
    }

    // A null frame means flush: the converter's buffered samples come out with no new input. The
    // resampler is built from the first real frame's format and is kept for every later frame. A
    // layout with unspecified order or no channels becomes a default layout with at least one
    // channel.
    base::VoidResult convert(const AVFrame* frame)
    {
        if (frame && !m_resampler) {
            AVChannelLayout out;
            av_channel_layout_default(&out, m_channels);
            AVChannelLayout in;
            if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame->ch_layout.nb_channels == 0)
                av_channel_layout_default(&in, std::max(1, frame->ch_layout.nb_channels));
            else
                av_channel_layout_copy(&in, &frame->ch_layout);
            SwrContext* raw = nullptr;
            int err = swr_alloc_set_opts2(&raw, &out, AV_SAMPLE_FMT_FLT, m_rate, &in,
                                          static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
            av_channel_layout_uninit(&in);
            av_channel_layout_uninit(&out);
            ffmpeg::SwrContextPtr resampler(raw);
            if (err >= 0)
                err = swr_init(resampler.get());
            if (err < 0)
                return std::unexpected(readerError(AudioFileReaderError::noDecoder,
                                                   "Cannot convert the audio: " + ffmpeg::avErrorText(err)));
            m_resampler = std::move(resampler);
        }
        // A flush before any frame was decoded has nothing to give.
        if (!m_resampler)
            return {};
        const int inFrames = frame ? frame->nb_samples : 0;
        const int capacity = swr_get_out_samples(m_resampler.get(), inFrames);
        // No room is needed, for example when a flush finds nothing buffered. m_pendingFrames
        // stays 0, so read goes on to decodeMore.
        if (capacity <= 0)
            return {};
        // The buffer only grows, so a frame no bigger than an earlier one needs no allocation.
        if (m_pending.size() < std::size_t(capacity) * m_channels)
            m_pending.resize(std::size_t(capacity) * m_channels);
        uint8_t* out[1] = {reinterpret_cast<uint8_t*>(m_pending.data())};
        const int converted = swr_convert(m_resampler.get(), out, capacity,
                                          frame ? const_cast<const uint8_t**>(frame->extended_data) : nullptr, inFrames);
        if (converted < 0)
            return std::unexpected(readerError(AudioFileReaderError::decodingFailed,
                                               "Cannot convert the audio: " + ffmpeg::avErrorText(converted)));
        // converted can be below capacity, since capacity is an upper bound.
        m_pendingFrames = converted;
        return {};
    }

    const int m_rate;
    const int m_channels;
    ffmpeg::InputContextPtr m_input;
    ffmpeg::CodecContextPtr m_decoder;
    ffmpeg::SwrContextPtr m_resampler;
    ffmpeg::FramePtr m_frame;
    std::optional<ffmpeg::DecodeLoop> m_loop; // over m_input and m_decoder
    std::filesystem::path m_file;
    // NaN once open found no duration in the stream or the container.
    double m_duration = 0;
    std::vector<float> m_pending; // converted samples not yet handed out; grows to the largest frame once
    int m_pendingFrames = 0;
    int m_pendingOffset = 0;
    bool m_drained = false;
};

} // namespace

// Only positive rates and 1 to 8 channels are accepted. A bad output format is reported as
// cannotOpen before the file is touched.
base::Result<std::unique_ptr<AudioFileReader>> AudioFileReader::open(const std::filesystem::path& file, int sampleRate,
                                                                     int channelCount)
{
    if (sampleRate <= 0 || channelCount <= 0 || channelCount > 8)
        return std::unexpected(readerError(AudioFileReaderError::cannotOpen, "Unsupported output format"));
    return FfmpegAudioFileReader::open(file, sampleRate, channelCount);
}

} // namespace daderuz::platform
