/*
 * Mixes the export's sound track and hands it out one buffer at a time. setupAudioInputs opens a
 * reader for each existing, unmuted file, fixes the frame limit from the duration and sizes two
 * reused buffers. nextBuffer then reads each live source into the scratch buffer, adds it into the
 * sum at its volume, clamps the sum and stamps it with the running frame position. cancel only
 * sets a flag, which the next nextBuffer checks.
 */
#include "render/ExportAudioMix.h"

#include "base/DecimalText.h"

#include <algorithm>
#include <cmath>

namespace daderuz::render {

namespace {

const char* boolText(bool v) { return v ? "true" : "false"; }

} // namespace

std::unique_ptr<ExportAudioMix> ExportAudioMix::setupAudioInputs(const project::VideoConfig& videoConfig,
                                                                 const Settings& settings,
                                                                 const base::ProjectLogSinkPtr& logger)
{
    const auto& paths = videoConfig.filePaths();
    const std::filesystem::path folder = paths.projectDirectory();
    const std::filesystem::path micURL = paths.microphoneAudioURL().value_or(folder / "recorded_output_mic.m4a");
    const std::filesystem::path systemURL = paths.systemAudioURL().value_or(folder / "recorded_output_system.m4a");
    std::error_code ec;
    const bool micExists = std::filesystem::exists(micURL, ec);
    const bool systemExists = std::filesystem::exists(systemURL, ec);
    if (!micExists && !systemExists) {
        PLOGE(logger, "No audio files found to process");
        return nullptr;
    }

    const double duration = videoConfig.duration();
    auto mix = std::unique_ptr<ExportAudioMix>(new ExportAudioMix());
    mix->m_logger = logger;
    // D at 44.1 kHz, rounded down: 10.5 s gives 463050 frames. A non-finite or non-positive
    // duration gives 0, and the set-up then returns no mix.
    mix->m_frameLimit = std::isfinite(duration) && duration > 0 ? int64_t(std::floor(duration * kSampleRate)) : 0;

    double longest = 0;
    // Returns false only on a reader error other than a missing audio track; a skipped or silent
    // source still counts as success.
    const auto add = [&](bool exists, bool muted, const std::filesystem::path& url, float volume) -> bool {
        if (!exists || muted)
            return true;
        auto reader = platform::AudioFileReader::open(url, kSampleRate, kChannelCount);
        if (!reader) {
            // A file without sound is silence, not an error.
            if (reader.error().code == int(platform::AudioFileReaderError::noAudioTrack))
                return true;
            PLOGE(logger, "Failed to setup audio mixing: {}", reader.error().message);
            return false;
        }
        // Only finite durations feed `longest`, which is used only in the log below.
        const double own = (*reader)->durationSec();
        if (std::isfinite(own))
            longest = std::max(longest, own);
        // A non-finite volume falls back to 1.
        mix->m_sources.push_back(Source{std::move(*reader), std::isfinite(volume) ? volume : 1.0f, false});
        return true;
    };
    // The microphone is tried first. A failure of either file fails the whole set-up, and the
    // readers already opened go with the discarded mix.
    if (!add(micExists, settings.isMicrophoneMuted, micURL, settings.microphoneVolume) ||
        !add(systemExists, settings.isSystemAudioMuted, systemURL, settings.systemAudioVolume))
        return nullptr;
    if (mix->m_sources.empty() || mix->m_frameLimit == 0) {
        PLOGV(logger, "No audio tracks added (all muted or no audio files)");
        return nullptr;
    }
    // One buffer of interleaved stereo, 1024 frames × 2 channels = 2048 floats, used for the sum
    // and for each source's reads.
    mix->m_mix.resize(std::size_t(kFramesPerBuffer) * kChannelCount);
    mix->m_scratch.resize(mix->m_mix.size());

    PLOGV(logger, "Audio mixing setup completed successfully");
    PLOGV(logger, "Final mixed audio duration: {} seconds", base::decimalText(std::min(longest, duration)));
    PLOGV(logger, "Microphone volume: {}, System audio volume: {}", base::decimalText(settings.microphoneVolume),
          base::decimalText(settings.systemAudioVolume));
    PLOGV(logger, "Microphone muted: {}, System audio muted: {}", boolText(settings.isMicrophoneMuted),
          boolText(settings.isSystemAudioMuted));
    return mix;
}

base::VoidResult ExportAudioMix::start()
{
    PLOGV(m_logger, "Starting audio processing...");
    return {};
}

base::Result<std::optional<platform::AudioSample>> ExportAudioMix::nextBuffer()
{
    if (m_cancelled.load())
        return std::nullopt;
    // Frames for this buffer: at most 1024, fewer near the limit, none past it. With a limit of
    // 463050 and a position of 462848, 202 frames are left.
    const int frames = int(std::min<int64_t>(kFramesPerBuffer, m_frameLimit - m_position));
    if (frames <= 0)
        return std::nullopt;
    // Only the frames this buffer uses are cleared, so the sum starts from silence.
    std::fill_n(m_mix.begin(), std::size_t(frames) * kChannelCount, 0.0f);
    int longest = 0;
    for (Source& source : m_sources) {
        if (source.ended)
            continue;
        int got = 0;
        // A reader may return fewer frames than asked, so it is read until the buffer is full or
        // it returns 0. A 0 marks the source as ended for the rest of the track.
        while (got < frames) {
            auto read = source.reader->read(m_scratch.data() + std::size_t(got) * kChannelCount, frames - got);
            // A read error ends this buffer with that error, and what was summed so far is
            // dropped.
            if (!read)
                return std::unexpected(read.error());
            if (*read == 0) {
                source.ended = true;
                break;
            }
            got += *read;
        }
        // Only the frames this source gave are added, so a short source leaves the rest of the
        // buffer as the other sources made it.
        for (std::size_t i = 0; i < std::size_t(got) * kChannelCount; ++i)
            m_mix[i] += m_scratch[i] * source.volume;
        // The buffer is as long as the longest read: reads of 1024 and 300 frames give 1024
        // frames, with the shorter source silent in the tail.
        longest = std::max(longest, got);
    }
    if (longest == 0)
        return std::nullopt; // every source has ended before D
    for (std::size_t i = 0; i < std::size_t(longest) * kChannelCount; ++i)
        m_mix[i] = std::clamp(m_mix[i], -1.0f, 1.0f);
    platform::AudioSample sample;
    // The sample points into m_mix, so its data holds only until the next nextBuffer call
    // overwrites it.
    sample.samples = m_mix.data();
    sample.frameCount = longest;
    sample.sampleRate = kSampleRate;
    sample.channelCount = kChannelCount;
    // Timestamps count the frames handed out at 44.1 kHz, so buffers follow on without gaps even
    // after a short one.
    sample.presentationTime = base::MediaTime::make(m_position, kSampleRate);
    m_position += longest;
    return sample;
}

void ExportAudioMix::cancel()
{
    // Atomic, so it may come from any thread. A buffer already being mixed is still completed.
    m_cancelled.store(true);
}

} // namespace daderuz::render
