// The per-source states of one recording, the time of each source's first
// sample, the all-ready rule that lets the writers start, and the running-time
// text of the recording controls.
//
// One recording at a time uses the shared instance: the start registers its
// sources, each source moves itself through its states from its own thread
// (screen and system audio from the capture threads, microphone from
// "audioQueue", camera from "videoQueue", mouse from the main thread), and the
// clean-up empties the tables (reset()).
//
// Thread-safe: one mutex guards every field, and each operation, including the
// whole walk of allSourcesReady() with its update of the start time, is one
// atomic step towards the others. formattedElapsedTime() is meant for the main
// thread (the controls' one-second timer) but safe anywhere.
//
// The running time is measured on the given clock (the process clock in the
// application), so a change of the wall clock does not make it jump.
#pragma once

#include "base/Clock.h"
#include "base/MediaTime.h"
#include "record/RecordingSource.h"
#include "record/SourceState.h"

#include <QString>

#include <map>
#include <mutex>
#include <optional>

namespace daderuz::record {

class RecordingPauseState;

class RecordingStateManager {
public:
    // Created on first use over the process clock and the shared pause state;
    // kept for the life of the process.
    static RecordingStateManager& shared();

    RecordingStateManager(const base::Clock& clock, const RecordingPauseState& pauseState);
    RecordingStateManager(const RecordingStateManager&) = delete;
    RecordingStateManager& operator=(const RecordingStateManager&) = delete;

    void setState(SourceState state, RecordingSource source);
    // Takes a source out of the recording (an optional source that failed):
    // its state and first-sample time go, so it no longer holds up the
    // all-ready test.
    void removeSource(RecordingSource source);
    // None when the source takes no part in the recording.
    [[nodiscard]] std::optional<SourceState> state(RecordingSource source) const;
    void setFirstFrameTime(base::MediaTime time, RecordingSource source);

    // False with no source registered. Otherwise walks the sources: a ready or
    // recording one sets the start time when it is unset; any other state
    // ends the walk with false. True when every source is ready or recording.
    [[nodiscard]] bool allSourcesReady();

    // The latest first-sample time, none when no source has stored one.
    [[nodiscard]] std::optional<base::MediaTime> latestFirstFrameTime() const;

    // "HH:MM:SS" since the start time ("00:00:00" without one); while paused,
    // the value of the last call made before the pause; "Unknown" when the
    // time cannot be told (a start time in the future).
    [[nodiscard]] QString formattedElapsedTime();

    // The presentation time at which the screen writer's session started;
    // kept across recordings.
    [[nodiscard]] base::MediaTime sourceRecordingTime() const;
    void setSourceRecordingTime(base::MediaTime time);

    // Start of the running time on this manager's clock (nanoseconds); a
    // resume moves it by the paused time.
    [[nodiscard]] std::optional<int64_t> startTimeNs() const;
    void setStartTimeNs(std::optional<int64_t> ns);

    // Seconds; the running time last computed while not paused.
    [[nodiscard]] double lastElapsedTime() const;

    [[nodiscard]] std::map<RecordingSource, SourceState> sourceStates() const;
    [[nodiscard]] std::map<RecordingSource, base::MediaTime> sourceFirstFrameTimes() const;

    // The clean-up of a recording: empty tables and no start time; the
    // screen's recording time stays.
    void reset();

    [[nodiscard]] const base::Clock& clock() const { return m_clock; }

private:
    const base::Clock& m_clock;
    const RecordingPauseState& m_pauseState;

    mutable std::mutex m_mutex; // guards every field below
    std::map<RecordingSource, SourceState> m_sourceStates;
    std::map<RecordingSource, base::MediaTime> m_sourceFirstFrameTimes;
    base::MediaTime m_sourceRecordingTime = base::MediaTime::zero();
    std::optional<int64_t> m_startTimeNs;
    double m_lastElapsedTime = 0.0;
};

} // namespace daderuz::record
