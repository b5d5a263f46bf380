#include "platform/AudioTimestamper.h"

#include <cstdlib>

namespace daderuz::platform {

int64_t AudioTimestamper::stamp(int64_t arrivalNs, int64_t waitedNs, int64_t frames)
{
    const int64_t estimate = arrivalNs - waitedNs;
    bool restart = !m_origin;
    if (m_origin) {
        // Fits 64 bits for more than two days at 48 kHz.
        const int64_t continued = *m_origin + m_framesSinceOrigin * 1'000'000'000 / m_sampleRate;
        const int64_t deviation = std::llabs(estimate - continued);
        if (deviation > kGapNs) {
            restart = true;
        } else if (deviation > kDriftToleranceNs) {
            restart = ++m_driftCount >= kDriftBuffers;
        } else {
            m_driftCount = 0;
        }
        if (!restart) {
            m_framesSinceOrigin += frames;
            return continued;
        }
    }
    m_origin = estimate;
    m_framesSinceOrigin = frames;
    m_driftCount = 0;
    return estimate;
}

} // namespace daderuz::platform
