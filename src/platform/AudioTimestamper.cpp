#include "platform/AudioTimestamper.h"

#include <algorithm>
#include <type_traits>
#include <utility>

namespace daderuz::platform {

namespace {

void lower(std::optional<int64_t>& lowest, int64_t value) { lowest = lowest ? std::min(*lowest, value) : value; }

} // namespace

int64_t AudioTimestamper::stampAt(int64_t framesIntoRun) const
{
    // Fits 64 bits for more than two days at 48 kHz.
    return m_origin + framesIntoRun * 1'000'000'000 / m_sampleRate;
}

bool AudioTimestamper::serverCountWanted() const
{
    if (const auto* running = std::get_if<Running>(&m_phase))
        return running->stall.has_value();
    return std::holds_alternative<Gap>(m_phase);
}

int64_t AudioTimestamper::baseline() const
{
    std::optional<int64_t> lowest = m_lastWindowLowest;
    if (m_windowLowest)
        lower(lowest, *m_windowLowest);
    return lowest.value_or(0);
}

void AudioTimestamper::move(int64_t stepNs, Correction::Cause cause, int64_t stalledNs)
{
    m_origin += stepNs;
    const int64_t before = m_correction ? m_correction->stepNs : 0;
    m_correction = Correction{cause, before + stepNs, stalledNs};
}

void AudioTimestamper::makeReady(int64_t atFrames, int64_t frames)
{
    // Sound the stamps place before the stream began was made before we
    // recorded: a server that stood still renders the time it missed at
    // once, and a stream that joins then gets the rest of it, placed where
    // the server made it (before it answered, even).
    if (!m_stampedAny && stampAt(atFrames) < m_beganNs) {
        const int64_t stale =
            std::min(frames, ((m_beganNs - stampAt(atFrames)) * m_sampleRate + 999'999'999) / 1'000'000'000);
        m_ready.push_back({stale, std::nullopt});
        atFrames += stale;
        frames -= stale;
    }
    if (frames == 0)
        return;
    m_ready.push_back({frames, stampAt(atFrames)});
    m_stampedAny = true;
}

void AudioTimestamper::release(int64_t limitFrames)
{
    while (!m_held.empty() && m_held.front().atFrames < limitFrames) {
        Held& held = m_held.front();
        const int64_t frames = std::min(held.frames, limitFrames - held.atFrames);
        makeReady(held.atFrames, frames);
        held.atFrames += frames;
        held.frames -= frames;
        if (held.frames == 0)
            m_held.pop_front();
    }
}

void AudioTimestamper::judgeWindow()
{
    const int64_t lowest = *m_windowLowest;
    m_windowFrames = 0;
    m_windowLowest.reset();
    m_lastWindowLowest = lowest;
    // No delay makes an estimate early: the stamps are late.
    if (lowest < -kDriftToleranceNs) {
        move(lowest, Correction::Cause::clockAhead);
        m_lastWindowLowest = 0;
        resetServerWindows();
    }
}

void AudioTimestamper::resetServerWindows()
{
    m_serverWindowLowest.reset();
    m_lateWindows = 0;
}

void AudioTimestamper::judgeServerWindow()
{
    const int64_t lowest = *std::exchange(m_serverWindowLowest, std::nullopt);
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

void AudioTimestamper::addSettling(Settling& settling, int64_t estimate, int64_t frames)
{
    // The origin this buffer vouches for: its estimate less the run before it.
    m_origin = std::min(m_origin, estimate - audioNs(m_framesIntoRun));
    m_held.push_back({m_framesIntoRun, frames});
    m_framesIntoRun += frames;
    // Settled once a further kSettleNs of audio came at its pace (the origin
    // stayed within the read jitter), not while a burst lowers it, nor
    // before the server said how much waits for us, nor while it says more
    // of a burst does.
    if (audioNs(m_framesIntoRun - settling.markFrames) < kSettleNs)
        return;
    if ((!settling.answered || settling.behind || settling.markOrigin - m_origin > kSettleToleranceNs) &&
        audioNs(m_framesIntoRun) < kSettleLimitNs) {
        settling.markOrigin = m_origin;
        settling.markFrames = m_framesIntoRun;
        return;
    }
    m_phase = Running{};
    release();
}

void AudioTimestamper::addRunning(Running& running, int64_t arrivalNs, int64_t estimate, int64_t frames)
{
    const int64_t deviation = estimate - stampAt(m_framesIntoRun);
    // A read that stood still for three quarters of the server's queue (a
    // reader already behind when it stopped fills the queue sooner) may have
    // cost sound in the queue: the server's count tells whether and where.
    const int64_t stoodNs = m_lastArrivalNs ? arrivalNs - *m_lastArrivalNs : 0;
    if (!running.stall && m_queueFrames > 0 && 4 * stoodNs >= 3 * audioNs(m_queueFrames)) {
        running.stall = Stall{arrivalNs, stoodNs, baseline()};
    } else if (!running.stall && deviation - baseline() > kGapSuspectNs) {
        // No sound came for a while, or it comes in a burst: the gap is
        // here, where the sound stopped coming, as long as the sound after
        // it says.
        m_phase = Gap{.atFrames = m_framesIntoRun, .baselineNs = baseline(), .stalledNs = stoodNs};
        addAfterGap(std::get<Gap>(m_phase), arrivalNs, estimate, frames);
        return;
    }
    m_held.push_back({m_framesIntoRun, frames});
    m_framesIntoRun += frames;
    release();
    lower(m_windowLowest, deviation);
    m_windowFrames += frames;
    if (audioNs(m_windowFrames) >= kWindowNs)
        judgeWindow(); // for the buffers after this one
}

void AudioTimestamper::addAfterGap(Gap& gap, int64_t arrivalNs, int64_t estimate, int64_t frames)
{
    if (m_framesIntoRun < gap.atFrames) {
        // Sound the server kept before the gap: at its place now.
        m_held.push_back({m_framesIntoRun, frames});
        m_framesIntoRun += frames;
        release(gap.atFrames);
        return;
    }
    const int64_t deviation = estimate - stampAt(m_framesIntoRun);
    if (gap.cause == Correction::Cause::serverStopped && gap.lowestNs && !gap.behind &&
        deviation - *gap.lowestNs > kGapSuspectNs) {
        // The sound stopped coming again while a gap suspected on a late
        // buffer settles, and no backlog waits (a sink suspended just after
        // the server stood still a moment, or sent its last sound late as it
        // suspended; a server that stands still twice in a row). The gap is
        // here instead, where the sound stopped: the sound since the first
        // stands at its count (the few late pieces say too little of a
        // length, and a gap settled on them split the sound), and the
        // length is measured from the sound after this stop. Held on as the
        // first gap's, that sound stood where the sound stopped.
        m_phase = Running{};
        release();
        addRunning(std::get<Running>(m_phase), arrivalNs, estimate, frames);
        return;
    }
    m_held.push_back({m_framesIntoRun, frames});
    lower(gap.lowestNs, deviation);
    if (gap.framesAfter == 0)
        gap.markLowestNs = *gap.lowestNs;
    m_framesIntoRun += frames;
    gap.framesAfter += frames;
    if (gap.caughtUp)
        gap.framesLive += frames;
    // Settled once a further kLossSettleNs of it came at its pace, not while
    // a burst (a backlog after a stall) lowers it.
    if (audioNs(gap.framesAfter - gap.markFrames) < kLossSettleNs)
        return;
    const bool atPace = gap.markLowestNs - *gap.lowestNs <= kSettleToleranceNs;
    gap.markLowestNs = *gap.lowestNs;
    gap.markFrames = gap.framesAfter;
    if (audioNs(gap.framesAfter) < kSettleLimitNs &&
        (!atPace || (audioNs(gap.framesLive) < kLossSettleNs &&
                     (gap.behind || audioNs(gap.framesAfter) < kLossSettleLimitNs))))
        return;
    // The sound after the gap stands as the sound before it stood; within
    // the drift tolerance it came at its time (a burst after a stall).
    const int64_t lengthNs = *gap.lowestNs - gap.baselineNs;
    if (lengthNs > kDriftToleranceNs)
        move(lengthNs, gap.cause, gap.stalledNs);
    m_phase = Running{};
    resetServerWindows();
    release();
}

void AudioTimestamper::add(int64_t arrivalNs, int64_t waitedNs, int64_t frames)
{
    const int64_t estimate = arrivalNs - waitedNs;
    // A gap that lies inside this buffer: the sound on each side of it has its own time.
    if (const auto* gap = std::get_if<Gap>(&m_phase);
        gap && gap->atFrames > m_framesIntoRun && gap->atFrames < m_framesIntoRun + frames) {
        const int64_t before = gap->atFrames - m_framesIntoRun;
        add(arrivalNs, waitedNs, before);
        add(arrivalNs, waitedNs - audioNs(before), frames - before);
        return;
    }
    std::visit(
        [&](auto& phase) {
            using Phase = std::decay_t<decltype(phase)>;
            if constexpr (std::is_same_v<Phase, Idle>) {
                m_origin = estimate;
                m_framesIntoRun = 0;
                m_phase = Settling{estimate, 0};
                addSettling(std::get<Settling>(m_phase), estimate, frames);
            } else if constexpr (std::is_same_v<Phase, Settling>) {
                addSettling(phase, estimate, frames);
            } else if constexpr (std::is_same_v<Phase, Running>) {
                addRunning(phase, arrivalNs, estimate, frames);
            } else {
                addAfterGap(phase, arrivalNs, estimate, frames);
            }
        },
        m_phase);
    m_lastArrivalNs = arrivalNs;
}

void AudioTimestamper::observeServer(int64_t nowNs, int64_t framesBeyondGiven)
{
    if (framesBeyondGiven < 0)
        return;
    const int64_t written = m_framesIntoRun + framesBeyondGiven;
    // More than a moment's sound waits for us; else we caught up.
    const bool behind = audioNs(framesBeyondGiven) > kSettleNs;
    if (auto* settling = std::get_if<Settling>(&m_phase)) {
        settling->answered = true;
        settling->behind = behind;
        return;
    }
    if (auto* gap = std::get_if<Gap>(&m_phase)) {
        if (m_framesIntoRun >= gap->atFrames) {
            gap->behind = behind;
            gap->caughtUp = gap->caughtUp || !behind;
        }
        return;
    }
    auto* running = std::get_if<Running>(&m_phase);
    if (!running)
        return;
    // Only an answer given after the reading went on knows of the stall.
    if (running->stall && nowNs >= running->stall->resumedNs) {
        const Stall stall = *std::exchange(running->stall, std::nullopt);
        if (nowNs - stampAt(written) > kDriftToleranceNs) {
            // The server took in sound again from the moment our reading
            // went on (its queue had room then): what it took since is after
            // the gap.
            const int64_t since = (nowNs - stall.resumedNs) * m_sampleRate / 1'000'000'000;
            m_phase = Gap{.atFrames = std::max(m_framesIntoRun, written - since),
                          .baselineNs = stall.baselineNs,
                          .cause = Correction::Cause::serverDropped,
                          .stalledNs = stall.stalledNs};
            resetServerWindows();
            return;
        }
    }
    // The server had made everything up to `written` by now: were the stamps
    // right, the frame after it would not be due yet.
    const int64_t deviation = nowNs - stampAt(written);
    if (!m_serverWindowLowest)
        m_serverWindowStart = written;
    lower(m_serverWindowLowest, deviation);
    if (audioNs(written - m_serverWindowStart) >= kWindowNs)
        judgeServerWindow();
}

} // namespace daderuz::platform
