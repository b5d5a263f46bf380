/*
 * Opens a system-audio capture source when constructed and starts it with a callback that counts
 * each buffer and keeps the timestamp of the first sample whose first-channel magnitude exceeds
 * 0.05. The counters are shared with the getters under one mutex, and the destructor stops the
 * source only if it started.
 */
#include "TimelineToneWatch.h"

#include "platform/CaptureStream.h"
#include "platform/DesktopCaptureBackend.h"

#include <cmath>
#include <mutex>

namespace daderuz::test {

struct ToneWatch::State {
    platform::DesktopCaptureBackend backend;
    std::unique_ptr<platform::AudioSource> source;
    bool started = false;
    mutable std::mutex mutex;
    int buffers = 0;
    std::optional<int64_t> firstLoudNs;

    void take(const platform::AudioBuffer& b)
    {
        std::lock_guard lock(mutex);
        ++buffers;
        // The loop ends once a loud sample is found, so later buffers only add to the count.
        // Sample i is dated i frames after the buffer's timestamp: at 48000 Hz, i = 480 adds 480 ×
        // 1e9 / 48000 = 10'000'000 ns.
        for (int i = 0; i < b.frameCount && !firstLoudNs; ++i) {
            if (std::fabs(b.samples[static_cast<std::size_t>(i * b.channelCount)]) > 0.05f)
                firstLoudNs = b.timestampNs + int64_t(i) * 1'000'000'000 / b.sampleRate;
        }
    }
};

ToneWatch::ToneWatch() : m_state(std::make_unique<State>())
{
    State& s = *m_state;
    s.source = s.backend.makeSystemAudioSource(platform::StreamConfiguration{.capturesAudio = true});
    s.started = s.source->start([&s](const platform::AudioBuffer& b) { s.take(b); }, [](const base::Error&) {})
                    .has_value();
}

ToneWatch::~ToneWatch()
{
    if (m_state->started)
        m_state->source->stop();
}

bool ToneWatch::started() const { return m_state->started; }

int ToneWatch::buffers() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->buffers;
}

std::optional<int64_t> ToneWatch::firstLoudNs() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->firstLoudNs;
}

} // namespace daderuz::test
