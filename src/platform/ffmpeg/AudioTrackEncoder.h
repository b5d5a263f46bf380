// The encoding side of an audio writer: places each buffer on the track's
// time line by its time stamp (a gap becomes silence, an overlap is trimmed;
// differences within kJitterSec are taken as continuous), resamples to the
// file's rate and channels, and encodes AAC in frames of the encoder's size.
//
// The encoder's priming (its first 1024 output samples carry no input) is
// made part of the time line instead of an edit list, which a fragmented file
// cannot carry: the input starts one priming length after the session start
// and packets are stamped from 0, so any decoder, with or without edit-list
// support, plays every sample at its time and the track lasts exactly the
// session. The first 23 ms of sound give way to the priming. The encoder
// gives its packets the input's durations, which end one priming length
// before the sound the decoder plays: the last packet is held back and made
// to last to the track's end, so the file states the session's length.
//
// Not thread-safe: used by the writer's thread only.
#pragma once

#include "base/MediaTime.h"
#include "base/Result.h"
#include "platform/MediaWriter.h"
#include "platform/ffmpeg/Encoding.h"

#include <memory>
#include <optional>
#include <vector>

namespace daderuz::platform::ffmpeg {

// One buffer copied off the capture thread.
struct AudioChunk {
    int sampleRate = 0;
    int channelCount = 0;
    std::vector<float> samples; // interleaved
    [[nodiscard]] int64_t frameCount() const
    {
        return channelCount > 0 ? static_cast<int64_t>(samples.size()) / channelCount : 0;
    }
};

class AudioTrackEncoder {
public:
    static constexpr double kJitterSec = 0.02;

    [[nodiscard]] static base::Result<std::unique_ptr<AudioTrackEncoder>> open(const AudioWriterSettings& settings,
                                                                               bool globalHeader);

    [[nodiscard]] const AVCodecContext* codecContext() const { return m_codec.get(); }

    // `sinceStart`: time of the chunk's first sample from the session start
    // (may be negative: the part before the start is trimmed). Samples at or
    // after `endSinceStart` are left out.
    [[nodiscard]] base::VoidResult encode(const AudioChunk& chunk, base::MediaTime sinceStart,
                                          std::optional<base::MediaTime> endSinceStart, const PacketSink& sink);
    // Pads or trims to `endSinceStart` when given, then drains everything.
    [[nodiscard]] base::VoidResult finish(std::optional<base::MediaTime> endSinceStart, const PacketSink& sink);

private:
    AudioTrackEncoder(CodecContextPtr codec, FramePtr frame, AudioFifoPtr fifo);
    [[nodiscard]] base::VoidResult prepareResampler(const AudioChunk& chunk);
    [[nodiscard]] base::VoidResult push(const float* interleaved, int64_t frames, const PacketSink& sink);
    [[nodiscard]] base::VoidResult pushSilence(int64_t frames, const PacketSink& sink);
    [[nodiscard]] base::VoidResult resample(const uint8_t* const* input, int frames);
    [[nodiscard]] base::VoidResult drainFifo(bool all, const PacketSink& sink);
    [[nodiscard]] base::VoidResult send(const AVFrame* frame, const PacketSink& sink);

    CodecContextPtr m_codec;
    FramePtr m_frame;
    AudioFifoPtr m_fifo;
    PacketPtr m_packet;
    PacketPtr m_last; // the latest packet, written once the next comes (or at the finish)
    bool m_holdsLast = false;
    SwrContextPtr m_resampler;
    int m_inputRate = 0;
    int m_inputChannels = 0;
    int64_t m_placedFrames = 0; // input-rate frames on the time line so far
    bool m_placedAny = false;
    int64_t m_outputPts = 0;    // output samples given to the encoder
    base::MediaTime m_priming;  // the encoder's delay as a duration
};

} // namespace daderuz::platform::ffmpeg
