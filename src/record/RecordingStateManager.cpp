/*
 * Tracks, under one mutex, the state and first-frame time of each source of the running recording,
 * and the clock reading fixed by allSourcesReady(). The elapsed time shown to the user is
 * formatted from that reading. reset() clears sources, first frames and start time; the source
 * recording time and the last elapsed value are left as they are.
 */
#include "record/RecordingStateManager.h"

#include "record/RecordingPauseState.h"

#include <algorithm>
#include <cmath>

namespace daderuz::record {

namespace {

// Hours, minutes and seconds, each at least two digits; fractions of a
// second are dropped.
QString formatDuration(double seconds)
{
    // NaN, infinite or negative durations show "Unknown".
    if (!std::isfinite(seconds) || seconds < 0)
        return QStringLiteral("Unknown");
    // Example: 3725.9 s floors to 3725, giving 1, 62 % 60 = 2 and 5, shown as 01:02:05. Hours do
    // not wrap, so 360000 s shows 100:00:00.
    const auto total = static_cast<long long>(std::floor(seconds));
    return QStringLiteral("%1:%2:%3")
        .arg(total / 3600, 2, 10, QLatin1Char('0'))
        .arg((total / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(total % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

RecordingStateManager& RecordingStateManager::shared()
{
    // The shared instance reads the process clock and the shared pause switch. The constructor
    // takes both, so another instance can use other ones.
    static RecordingStateManager instance(base::processClock(), RecordingPauseState::shared());
    return instance;
}

RecordingStateManager::RecordingStateManager(const base::Clock& clock, const RecordingPauseState& pauseState)
    : m_clock(clock), m_pauseState(pauseState)
{
}

void RecordingStateManager::setState(SourceState state, RecordingSource source)
{
    std::lock_guard lock(m_mutex);
    // A source set twice keeps only its last state.
    m_sourceStates.insert_or_assign(source, std::move(state));
}

void RecordingStateManager::removeSource(RecordingSource source)
{
    std::lock_guard lock(m_mutex);
    m_sourceStates.erase(source);
    // Also forgets the source's first frame time, so a removed source no longer counts in
    // latestFirstFrameTime() or in allSourcesReady().
    m_sourceFirstFrameTimes.erase(source);
}

std::optional<SourceState> RecordingStateManager::state(RecordingSource source) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_sourceStates.find(source);
    if (it == m_sourceStates.end())
        return std::nullopt;
    return it->second;
}

void RecordingStateManager::setFirstFrameTime(base::MediaTime time, RecordingSource source)
{
    std::lock_guard lock(m_mutex);
    m_sourceFirstFrameTimes.insert_or_assign(source, time);
}

bool RecordingStateManager::allSourcesReady()
{
    std::lock_guard lock(m_mutex);
    // With no source registered, the recording is never ready.
    if (m_sourceStates.empty())
        return false;
    for (const auto& [source, state] : m_sourceStates) {
        // A source counts as ready when it is ready or already recording.
        if (!state.isReady() && !state.isRecording())
            return false;
        if (!m_startTimeNs)
            m_startTimeNs = m_clock.nowNs();
    }
    return true;
}

std::optional<base::MediaTime> RecordingStateManager::latestFirstFrameTime() const
{
    std::lock_guard lock(m_mutex);
    if (m_sourceFirstFrameTimes.empty())
        return std::nullopt;
    // The latest of the sources' first frames, by MediaTime order; none when no source has
    // reported one.
    const auto latest = std::max_element(m_sourceFirstFrameTimes.begin(), m_sourceFirstFrameTimes.end(),
                                         [](const auto& a, const auto& b) { return a.second < b.second; });
    return latest->second;
}

QString RecordingStateManager::formattedElapsedTime()
{
    std::lock_guard lock(m_mutex);
    // Before a start time exists the display reads 00:00:00.
    if (!m_startTimeNs)
        return QStringLiteral("00:00:00");
    // While paused, the value stored by the last unpaused call is shown, so the display stands
    // still.
    if (m_pauseState.isPaused())
        return formatDuration(m_lastElapsedTime);
    // Example: a start 90.5e9 ns before now gives 90.5 s, stored as the last elapsed value and
    // shown as 00:01:30.
    const double elapsed = static_cast<double>(m_clock.nowNs() - *m_startTimeNs) / 1e9;
    m_lastElapsedTime = elapsed;
    return formatDuration(elapsed);
}

base::MediaTime RecordingStateManager::sourceRecordingTime() const
{
    std::lock_guard lock(m_mutex);
    return m_sourceRecordingTime;
}

void RecordingStateManager::setSourceRecordingTime(base::MediaTime time)
{
    std::lock_guard lock(m_mutex);
    m_sourceRecordingTime = time;
}

std::optional<int64_t> RecordingStateManager::startTimeNs() const
{
    std::lock_guard lock(m_mutex);
    return m_startTimeNs;
}

void RecordingStateManager::setStartTimeNs(std::optional<int64_t> ns)
{
    std::lock_guard lock(m_mutex);
    m_startTimeNs = ns;
}

double RecordingStateManager::lastElapsedTime() const
{
    std::lock_guard lock(m_mutex);
    return m_lastElapsedTime;
}

std::map<RecordingSource, SourceState> RecordingStateManager::sourceStates() const
{
    std::lock_guard lock(m_mutex);
    return m_sourceStates;
}

std::map<RecordingSource, base::MediaTime> RecordingStateManager::sourceFirstFrameTimes() const
{
    std::lock_guard lock(m_mutex);
    return m_sourceFirstFrameTimes;
}

void RecordingStateManager::reset()
{
    std::lock_guard lock(m_mutex);
    m_sourceStates.clear();
    m_sourceFirstFrameTimes.clear();
    m_startTimeNs.reset();
}

} // namespace daderuz::record
