// The capture sources a recording is made of. Plain value; thread-safe.
#pragma once

#include <array>
#include <string_view>

namespace daderuz::record {

enum class RecordingSource { screen, systemAudio, microphone, camera, mouse };

inline constexpr std::array<RecordingSource, 5> kAllRecordingSources{
    RecordingSource::screen, RecordingSource::systemAudio, RecordingSource::microphone, RecordingSource::camera,
    RecordingSource::mouse};

constexpr std::string_view caseName(RecordingSource s)
{
    constexpr std::array<std::string_view, 5> names{"screen", "systemAudio", "microphone", "camera", "mouse"};
    return names[static_cast<size_t>(s)];
}

} // namespace daderuz::record
