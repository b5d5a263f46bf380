/*
 * Connects the tracker's recording interface to the recording state manager, the pause state and
 * two callables given by the owner. The mouse source's phases and first-event time are written
 * under RecordingSource::mouse. Readiness, the screen's state and the session start are read back
 * from the manager. Nanosecond integers from the tracker become MediaTime at a 1e9 scale, and
 * times read back are converted to that scale again.
 */
#include "record/MouseTrackerRecording.h"

#include "base/MediaTime.h"
#include "record/RecordingPauseState.h"
#include "record/RecordingStateManager.h"

namespace daderuz::record {

namespace {

// MediaTime holds value / scale seconds, so a timestamp of 1'500'000'000 at this scale is 1.5 s.
constexpr int32_t kNanosecondScale = 1'000'000'000;

SourceState stateOf(MouseTracker::SourcePhase phase)
{
    switch (phase) {
    case MouseTracker::SourcePhase::notStarted: return SourceState::notStarted();
    case MouseTracker::SourcePhase::preparing: return SourceState::preparing();
    case MouseTracker::SourcePhase::ready: return SourceState::ready();
    case MouseTracker::SourcePhase::recording: return SourceState::recording();
    }
    // Only a value outside the four enumerators reaches here, and it counts as notStarted.
    return SourceState::notStarted();
}

} // namespace

MouseTrackerRecording::MouseTrackerRecording(RecordingStateManager& states, const RecordingPauseState& pauseState,
                                             TimeOffset timeOffset, Warning warnUser)
    : m_states(states), m_pauseState(pauseState), m_timeOffset(std::move(timeOffset)), m_warnUser(std::move(warnUser))
{
}

MouseTrackerRecording::MouseTrackerRecording(TimeOffset timeOffset, Warning warnUser)
    : MouseTrackerRecording(RecordingStateManager::shared(), RecordingPauseState::shared(), std::move(timeOffset),
                            std::move(warnUser))
{
}

void MouseTrackerRecording::setMouseState(MouseTracker::SourcePhase phase)
{
    m_states.setState(stateOf(phase), RecordingSource::mouse);
}

void MouseTrackerRecording::setMouseFirstFrameTime(int64_t timestampNs)
{
    m_states.setFirstFrameTime(base::MediaTime::make(timestampNs, kNanosecondScale), RecordingSource::mouse);
}

bool MouseTrackerRecording::allSourcesReady()
{
    return m_states.allSourcesReady();
}

bool MouseTrackerRecording::screenIsRecording()
{
    const auto screen = m_states.state(RecordingSource::screen);
    // A screen with no entry in the state table counts as not recording.
    return screen && screen->isRecording();
}

int64_t MouseTrackerRecording::sourceRecordingTimeNs()
{
    // A time at another scale is converted first, so the value returned is always in nanoseconds.
    const base::MediaTime start = m_states.sourceRecordingTime().convertScale(kNanosecondScale);
    // An invalid time yields 0 rather than its raw value.
    return start.isValid() ? start.value : 0;
}

bool MouseTrackerRecording::hasFirstFrameTime()
{
    return m_states.latestFirstFrameTime().has_value();
}

int64_t MouseTrackerRecording::timeOffsetNs()
{
    // With no callable given, no paused time is subtracted.
    return m_timeOffset ? m_timeOffset() : 0;
}

bool MouseTrackerRecording::isPaused()
{
    return m_pauseState.isPaused();
}

void MouseTrackerRecording::mouseSourceLost(const base::Error& error)
{
    // The recording goes on without input events; the tracker still writes
    // what it has at the stop.
    m_states.removeSource(RecordingSource::mouse);
    if (m_warnUser)
        m_warnUser(error);
}

} // namespace daderuz::record
