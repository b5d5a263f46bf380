#include "platform/AudioTimestamper.h"

#include <algorithm>
#include <cstdlib>

namespace daderuz::platform {

int64_t AudioTimestamper::stampAt(int64_t framesIntoRun) const
{
    // Fits 64 bits for more than two days at 48 kHz.
    return m_origin + framesIntoRun * 1'000'000'000 / m_sampleRate;
}

void AudioTimestamper::startRun(int64_t estimate, int64_t frames)
{
    m_running = true;
    m_settled = false;
    m_origin = estimate;
    m_lastBufferStart = 0;
    m_framesIntoRun = frames;
    m_driftCount = 0;
}

std::optional<int64_t> AudioTimestamper::stamp(int64_t arrivalNs, int64_t waitedNs, int64_t frames)
{
    const int64_t estimate = arrivalNs - waitedNs;
    if (!m_running) {
        startRun(estimate, frames);
    } else if (!m_settled) {
        // The origin this buffer vouches for: its estimate less the run before it.
        m_origin = std::min(m_origin, estimate - (stampAt(m_framesIntoRun) - m_origin));
        m_lastBufferStart = m_framesIntoRun;
        m_framesIntoRun += frames;
    } else {
        const int64_t continued = stampAt(m_framesIntoRun);
        const int64_t deviation = estimate - continued;
        bool restart = deviation > kGapNs;
        if (!restart && std::llabs(deviation) > kDriftToleranceNs)
            restart = ++m_driftCount >= kDriftBuffers;
        else if (!restart)
            m_driftCount = 0;
        if (restart) {
            startRun(estimate, frames);
        } else {
            m_lastBufferStart = m_framesIntoRun;
            m_framesIntoRun += frames;
            return continued;
        }
    }
    if (stampAt(m_framesIntoRun) - m_origin < kSettleNs)
        return std::nullopt;
    m_settled = true;
    return stampAt(m_lastBufferStart);
}

} // namespace daderuz::platform
