// Reads the first audio track of a recorded sound file (the microphone or the
// system-audio track of a project) from its start, decoded and converted to
// interleaved 32-bit float at a chosen rate and channel count (libswresample
// does the conversion, so any recorded layout and rate is accepted).
//
// Samples are handed out in order from the track's first sample; the file's
// own start offset is not applied (the recorder starts every track at the
// screen's start).
//
// Errors are in the domain "AudioFileReader": a file that cannot be opened or
// has no decodable audio (noAudioTrack: no audio track at all), or damage met
// while reading (decodingFailed, after every sample before it was handed
// out; the reader is then unusable).
//
// Not thread-safe: one thread at a time.
#pragma once

#include "base/Result.h"

#include <cstdint>
#include <filesystem>
#include <memory>

namespace daderuz::platform {

inline constexpr const char* kAudioFileReaderDomain = "AudioFileReader";

enum class AudioFileReaderError : int {
    cannotOpen = 1,
    noAudioTrack = 2,
    noDecoder = 3,
    decodingFailed = 4,
};

class AudioFileReader {
public:
    [[nodiscard]] static base::Result<std::unique_ptr<AudioFileReader>>
    open(const std::filesystem::path& file, int sampleRate, int channelCount);

    virtual ~AudioFileReader() = default;

    // The track's duration in seconds as the file states it (NaN when it
    // does not).
    [[nodiscard]] virtual double durationSec() const = 0;

    // Fills up to `frameCount` frames (channelCount floats each) at
    // `destination`; returns how many were written, 0 only at the end.
    [[nodiscard]] virtual base::Result<int> read(float* destination, int frameCount) = 0;
};

} // namespace daderuz::platform
