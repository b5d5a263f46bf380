// A recorded audio track read as 32-bit float, interleaved stereo at
// kSampleRate, from any time: seek(t) makes the next sample read the one at
// t exactly (to the sample, whatever the packet size).
//
// Lifecycle: opened once per file; used by one thread at a time. A file that
// cannot be opened is an error of open; damage ends the track where it lies
// (error() says why).
// Not thread-safe.
#pragma once

#include "base/Result.h"

#include <filesystem>
#include <memory>
#include <optional>

namespace daderuz::platform {

class AudioFileDecoder {
public:
    static constexpr int kSampleRate = 48000;
    static constexpr int kChannels = 2;

    virtual ~AudioFileDecoder() = default;

    // Negative or not finite: 0.
    [[nodiscard]] virtual base::VoidResult seek(double timeSec) = 0;
    // Up to `frames` frames (kChannels samples each) into `out`; fewer only
    // at the end of the track.
    [[nodiscard]] virtual int read(float* out, int frames) = 0;
    // The time of the next frame read.
    [[nodiscard]] virtual double position() const = 0;
    // Why the track ended before its end (damaged or cut short), if it did;
    // a seek clears it.
    [[nodiscard]] virtual std::optional<base::Error> error() const = 0;
};

[[nodiscard]] base::Result<std::unique_ptr<AudioFileDecoder>> openAudioFileDecoder(const std::filesystem::path& file);

} // namespace daderuz::platform
