#include "platform/AudioTimestamper.h"

#include <algorithm>
#include <utility>

namespace daderuz::platform {

int64_t AudioTimestamper::stampAt(int64_t framesIntoRun) const
{
    // Fits 64 bits for more than two days at 48 kHz.
    const int64_t stamp = m_origin + framesIntoRun * 1'000'000'000 / m_sampleRate;
    if (m_loss && m_loss->settled && framesIntoRun >= m_loss->atFrames)
        return stamp + m_loss->stepNs;
    return stamp;
}

void AudioTimestamper::startRun(int64_t estimate, int64_t frames)
{
    m_running = true;
    m_settled = false;
    m_origin = estimate;
    m_lastBufferStart = 0;
    m_settleMark = estimate;
    m_settleMarkFrames = 0;
    m_framesIntoRun = frames;
    m_windowFrames = 0;
    m_windowLowest.reset();
    m_serverWindowStart = 0;
    m_serverWindowLowest.reset();
    m_lateWindows = 0;
    m_correction.reset();
    m_lastArrivalNs.reset();
    m_stallEndNs.reset();
    m_loss.reset();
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

void AudioTimestamper::resetServerWindows()
{
    m_serverWindowLowest.reset();
    m_lateWindows = 0;
}

void AudioTimestamper::noteRead(int64_t arrivalNs)
{
    // Three quarters of the queue: a reader already behind when it stopped
    // fills the queue sooner than the queue's length.
    const int64_t queueNs = m_queueFrames * 1'000'000'000 / m_sampleRate;
    if (m_settled && m_queueFrames > 0 && m_lastArrivalNs && !m_loss &&
        4 * (arrivalNs - *m_lastArrivalNs) >= 3 * queueNs) {
        m_stallEndNs = arrivalNs;
        m_stalledNs = arrivalNs - *m_lastArrivalNs;
    }
    m_lastArrivalNs = arrivalNs;
}

bool AudioTimestamper::judgeLoss(int64_t nowNs, int64_t written)
{
    if (m_loss && !m_loss->settled) {
        // Caught up: what the server has beyond what we took is a moment's.
        if (m_framesIntoRun >= m_loss->atFrames &&
            (written - m_framesIntoRun) * 1'000'000'000 <= kSettleNs * m_sampleRate)
            m_loss->caughtUp = true;
        return true;
    }
    // Only an answer given after the reading went on knows of the stall.
    if (!m_stallEndNs || nowNs < *m_stallEndNs)
        return false;
    const int64_t resumedNs = *std::exchange(m_stallEndNs, std::nullopt);
    if (nowNs - stampAt(written) <= kDriftToleranceNs)
        return false; // nothing was lost
    // The server took in sound again from the moment our reading went on
    // (its queue had room then): what it took since is after the gap.
    const int64_t since = (nowNs - resumedNs) * m_sampleRate / 1'000'000'000;
    m_loss = Loss{};
    m_loss->atFrames = std::max(m_framesIntoRun, written - since);
    m_loss->stalledNs = m_stalledNs;
    resetServerWindows();
    return true;
}

bool AudioTimestamper::settleLoss(int64_t estimate, int64_t frames)
{
    Loss& loss = *m_loss;
    const int64_t deviation = estimate - stampAt(m_framesIntoRun);
    loss.lowestNs = loss.lowestNs ? std::min(*loss.lowestNs, deviation) : deviation;
    loss.framesAfter += frames;
    if (loss.caughtUp)
        loss.framesLive += frames;
    if (loss.framesLive * 1'000'000'000 < kLossSettleNs * m_sampleRate &&
        loss.framesAfter * 1'000'000'000 < kLossSettleLimitNs * m_sampleRate)
        return false;
    if (*loss.lowestNs <= kDriftToleranceNs) {
        m_loss.reset(); // the sound after it came at its time: nothing was lost
    } else {
        loss.settled = true;
        loss.stepNs = *loss.lowestNs;
        m_correction = Correction{Correction::Cause::serverDropped, loss.stepNs, loss.stalledNs};
    }
    resetServerWindows();
    return true;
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
    if (judgeLoss(nowNs, written))
        return;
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
        noteRead(arrivalNs);
        if (m_loss && m_framesIntoRun >= m_loss->atFrames && !m_loss->settled && !settleLoss(estimate, frames)) {
            // Held until the loss's length is settled.
            m_lastBufferStart = m_framesIntoRun;
            m_framesIntoRun += frames;
            return std::nullopt;
        }
        if (m_loss && m_framesIntoRun >= m_loss->atFrames) {
            // Past the gap: the run goes on from the sound after it.
            m_origin += m_loss->stepNs;
            m_loss.reset();
        }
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
    // Settled once a further kSettleNs of audio came at its pace (the origin
    // stayed within the read jitter), not while a burst lowers it.
    const auto audioNs = [this](int64_t frames) { return frames * 1'000'000'000 / m_sampleRate; };
    if (audioNs(m_framesIntoRun - m_settleMarkFrames) < kSettleNs)
        return std::nullopt;
    if (m_settleMark - m_origin > kSettleToleranceNs && audioNs(m_framesIntoRun) < kSettleLimitNs) {
        m_settleMark = m_origin;
        m_settleMarkFrames = m_framesIntoRun;
        return std::nullopt;
    }
    m_settled = true;
    return stampAt(m_lastBufferStart);
}

} // namespace daderuz::platform
