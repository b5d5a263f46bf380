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
    m_serverWindowStart = 0;
    m_serverWindowLowest.reset();
    m_lateWindows = 0;
    m_correction.reset();
}

void AudioTimestamper::move(int64_t stepNs, Correction::Cause cause)
{
    m_origin += stepNs;
    const int64_t before = m_correction ? m_correction->stepNs : 0;
    m_correction = Correction{cause, before + stepNs};
}

void AudioTimestamper::judgeWindow()
{
    const int64_t lowest = *m_windowLowest;
    m_windowFrames = 0;
    m_windowLowest.reset();
    // No delay makes an estimate early: the stamps are late.
    if (lowest < -kDriftToleranceNs) {
        move(lowest, Correction::Cause::clockAhead);
        m_lateWindows = 0;
        m_serverWindowLowest.reset();
    }
}

void AudioTimestamper::judgeServerWindow()
{
    const int64_t lowest = *m_serverWindowLowest;
    m_serverWindowLowest.reset();
    if (lowest <= kDriftToleranceNs) {
        m_lateWindows = 0;
        return;
    }
    m_lateLowest = m_lateWindows == 0 ? lowest : std::min(m_lateLowest, lowest);
    if (++m_lateWindows >= kLateWindows) {
        move(m_lateLowest, Correction::Cause::serverBehind);
        m_lateWindows = 0;
    }
}

void AudioTimestamper::observeServer(int64_t nowNs, int64_t framesBeyondGiven)
{
    if (!m_settled || framesBeyondGiven < 0)
        return;
    const int64_t written = m_framesIntoRun + framesBeyondGiven;
    // The server had made everything up to `written` by now: were the stamps
    // right, the frame after it would not be due yet.
    const int64_t deviation = nowNs - stampAt(written);
    if (!m_serverWindowLowest)
        m_serverWindowStart = written;
    m_serverWindowLowest = m_serverWindowLowest ? std::min(*m_serverWindowLowest, deviation) : deviation;
    if ((written - m_serverWindowStart) * 1'000'000'000 >= kWindowNs * m_sampleRate)
        judgeServerWindow();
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
