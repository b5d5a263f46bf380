// The sound of an export: the project's microphone and system-audio
// recordings, each at its constant volume, summed into one 44.1 kHz stereo
// track over [0, D), D being the recording's duration. A muted source, a
// missing file or a file without an audio track contributes nothing.
//
// Summing is done in float and the sum is saturated to [-1, 1]: two loud
// sources clip flat instead of wrapping round into noise. The track ends at
// D, or earlier when every source has ended.
//
// setupAudioInputs() decides whether the movie has sound at all; it logs
// why not ("No audio files found to process", "No audio tracks added (all
// muted or no audio files)", "Failed to setup audio mixing: ...") and
// returns null then. The volumes and mute switches are taken at that moment:
// a later change does not alter the mix.
//
// The encoder uses it on its audio queue (start, nextBuffer), cancel() from
// any thread once. Buffers are reused: nothing is allocated per buffer.
#pragma once

#include "base/Log.h"
#include "platform/AudioFileReader.h"
#include "render/MetalVideoRecorder.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace daderuz::render {

class ExportAudioMix final : public ExportAudioSource {
public:
    static constexpr int kSampleRate = 44100;
    static constexpr int kChannelCount = 2;
    static constexpr int kFramesPerBuffer = 1024;

    struct Settings {
        bool isMicrophoneMuted = false;
        bool isSystemAudioMuted = false;
        float microphoneVolume = 1;
        float systemAudioVolume = 1;
    };

    // The files: the configuration's microphone and system-audio locations,
    // else "recorded_output_mic.m4a" and "recorded_output_system.m4a" in the
    // project folder.
    [[nodiscard]] static std::unique_ptr<ExportAudioMix> setupAudioInputs(const project::VideoConfig& videoConfig,
                                                                          const Settings& settings,
                                                                          const base::ProjectLogSinkPtr& logger);

    [[nodiscard]] base::VoidResult start() override;
    [[nodiscard]] base::Result<std::optional<platform::AudioSample>> nextBuffer() override;
    void cancel() override;

    // Frames the track will hold at most (D at 44.1 kHz).
    [[nodiscard]] int64_t frameLimit() const { return m_frameLimit; }

private:
    struct Source {
        std::unique_ptr<platform::AudioFileReader> reader;
        float volume = 1;
        bool ended = false;
    };

    ExportAudioMix() = default;

    std::vector<Source> m_sources;
    std::vector<float> m_mix;     // one buffer of the sum
    std::vector<float> m_scratch; // one source's buffer
    int64_t m_frameLimit = 0;
    int64_t m_position = 0; // frames handed out
    std::atomic<bool> m_cancelled{false};
    base::ProjectLogSinkPtr m_logger;
};

} // namespace daderuz::render
