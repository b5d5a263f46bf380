// The recording a MouseTracker belongs to, as the recording engine runs it:
// the mouse source's state and first-event time go to the recording state
// manager, the readiness and the screen's session start are read from it,
// and the pause switch from the pause state. The paused time cut out of the
// time line is the engine's (it measures pauses), so the engine hands in how
// to read it. When the input stream cannot start or breaks, the mouse source
// leaves the state table, so the recording neither waits for it nor ends
// without files, and the user is warned.
//
// Thread-safe: called from the listener's and the tracker's key queue; every
// piece it reads is thread-safe itself. The warning callback runs on the
// calling thread and must hop to the main thread itself.
#pragma once

#include "base/Result.h"
#include "record/MouseTracker.h"

#include <functional>

namespace daderuz::record {

class RecordingPauseState;
class RecordingStateManager;

class MouseTrackerRecording final : public MouseTracker::Recording {
public:
    // Total paused time so far, in nanoseconds.
    using TimeOffset = std::function<int64_t()>;
    // Shows the user that mouse and keyboard events are not recorded.
    using Warning = std::function<void(const base::Error& error)>;

    // `timeOffset` empty: no time is cut out. `warnUser` empty: nothing shown.
    MouseTrackerRecording(RecordingStateManager& states, const RecordingPauseState& pauseState,
                          TimeOffset timeOffset, Warning warnUser);
    // Over the shared state manager and pause state.
    MouseTrackerRecording(TimeOffset timeOffset, Warning warnUser);

    void setMouseState(MouseTracker::SourcePhase phase) override;
    void setMouseFirstFrameTime(int64_t timestampNs) override;
    [[nodiscard]] bool allSourcesReady() override;
    [[nodiscard]] bool screenIsRecording() override;
    [[nodiscard]] int64_t sourceRecordingTimeNs() override;
    [[nodiscard]] bool hasFirstFrameTime() override;
    [[nodiscard]] int64_t timeOffsetNs() override;
    [[nodiscard]] bool isPaused() override;
    void mouseSourceLost(const base::Error& error) override;

private:
    RecordingStateManager& m_states;
    const RecordingPauseState& m_pauseState;
    const TimeOffset m_timeOffset;
    const Warning m_warnUser;
};

} // namespace daderuz::record
