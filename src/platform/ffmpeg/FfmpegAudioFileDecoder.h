// AudioFileDecoder over libavformat/libavcodec and libswresample: the first
// audio track, converted to float stereo at 48 kHz. An exact seek lands on
// the packet before t and drops the converted samples before t.
// Not thread-safe.
#pragma once

#include "platform/AudioFileDecoder.h"
#include "platform/ffmpeg/FfmpegStreamDecoder.h"

#include <vector>

namespace daderuz::platform::ffmpeg {

class FfmpegAudioFileDecoder final : public AudioFileDecoder {
public:
    [[nodiscard]] static base::Result<std::unique_ptr<AudioFileDecoder>> open(const std::filesystem::path& file);

    [[nodiscard]] base::VoidResult seek(double timeSec) override;
    [[nodiscard]] int read(float* out, int frames) override;
    [[nodiscard]] double position() const override { return m_position; }
    [[nodiscard]] std::optional<base::Error> error() const override { return m_error; }

private:
    FfmpegAudioFileDecoder(std::filesystem::path file, InputContextPtr input, CodecContextPtr decoder, int streamIndex);
    // Decodes one frame more into m_pending; false at the end (or on an error).
    bool decodeMore();
    bool resetConverter();

    const std::filesystem::path m_file;
    InputContextPtr m_input;
    CodecContextPtr m_decoder;
    const int m_streamIndex;
    const AVRational m_timeBase;
    DecodeLoop m_loop;
    FramePtr m_frame;
    SwrContextPtr m_converter;
    std::vector<float> m_pending; // converted, not yet read (interleaved)
    std::size_t m_pendingAt = 0; // first unread sample in m_pending
    double m_position = 0; // time of the next frame read
    double m_dropUntil = -1; // after a seek: converted frames before this time are dropped
    bool m_ended = false;
    std::optional<base::Error> m_error; // why the track ended early
};

} // namespace daderuz::platform::ffmpeg
