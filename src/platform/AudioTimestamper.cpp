#include "platform/AudioTimestamper.h"

#include <algorithm>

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
    m_windowFrames = 0;
    m_windowLowest.reset();
    m_lateWindows = 0;
}

void AudioTimestamper::judgeWindow()
{
    const int64_t lowest = *m_windowLowest;
    m_windowFrames = 0;
    m_windowLowest.reset();
    if (lowest < -kDriftToleranceNs) {
        // No delay makes an estimate early: the stamps are late.
        m_origin += lowest;
        m_lateWindows = 0;
    } else if (lowest > kDriftToleranceNs) {
        m_lateLowest = m_lateWindows == 0 ? lowest : std::min(m_lateLowest, lowest);
        if (++m_lateWindows >= kLateWindows) {
            m_origin += m_lateLowest;
            m_lateWindows = 0;
        }
    } else {
        m_lateWindows = 0;
    }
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
        m_windowLowest = m_windowLowest ? std::min(*m_windowLowest, deviation) : deviation;
        m_lastBufferStart = m_framesIntoRun;
        m_framesIntoRun += frames;
        m_windowFrames += frames;
        if (m_windowFrames * 1'000'000'000 >= kWindowNs * m_sampleRate)
            judgeWindow(); // for the buffers after this one
        return continued;
    }
    if (stampAt(m_framesIntoRun) - m_origin < kSettleNs)
        return std::nullopt;
    m_settled = true;
    return stampAt(m_lastBufferStart);
}

} // namespace daderuz::platform
