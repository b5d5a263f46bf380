// The way of one sound track (the system audio, the microphone) through a
// recording, the same for both:
// - begin(): a track the request asks for waits until its writer can take
//   its sound (open()); it is late from then until its first sound, which
//   joins it to the recording at its time (join()). Sound before open()
//   never joins.
// - The start's bound (missingAtBound()): a track asked for that has not had
//   sound yet is said missing, once, with the true reason: no server took
//   its connection (why, as its loss heard it), its server has not
//   answered, or it gave no sound.
// - A loss of its server or source (lose()) takes it out of the recording
//   until its sound comes again, when it joins again, at its time. Only a
//   track that had joined is told from when it is missing; one lost before
//   (also before its writer exists) is late, and told at the bound.
// - A track that cannot be recorded at all is dropped (drop()): it never
//   joins again in this recording.
// The track's entry in the recording state manager follows: none while it
// waits or is late, ready or recording once it joined, none once lost or
// dropped (its owner moves it from ready to recording, and the microphone's
// recorder to notStarted at the stop).
//
// Thread-safe: one mutex guards the fields and is held across the entry's
// change (the state manager takes no lock of ours), so a join and a loss on
// two threads never cross.
#pragma once

#include "base/MediaTime.h"
#include "record/RecordingSource.h"
#include "record/WarningDetail.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

namespace daderuz::record {

class RecordingStateManager;

class TrackState {
public:
    // What became of a loss.
    enum class Loss {
        ignored,     // the track is not part of the recording (not asked for, or dropped)
        whileLate,   // it had not joined (since its start or its last loss): told at the bound, if at all
        afterJoined, // it had joined: the user is told from when it is missing
    };

    // `name` begins the project log's lines of the track ("System audio",
    // "The microphone"); `messageKey` is the localisation key of its notices.
    TrackState(RecordingSource source, const char* name, const char* messageKey);
    TrackState(RecordingSource source, const char* name, const char* messageKey, RecordingStateManager& states);
    TrackState(const TrackState&) = delete;
    TrackState& operator=(const TrackState&) = delete;

    // A recording begins: the track is asked for or not.
    void begin(bool askedFor);
    // Its writer can take its sound: late until its first sound (none when
    // it was not asked for or is dropped).
    void open();
    // Its first sound since it was late, at `time` on the recording's time
    // line: true when the track joins now (its entry recording when the
    // writers' sessions are open, else ready). False when it has joined
    // already, or cannot join (not asked for, dropped, its writer not ready).
    bool join(base::MediaTime time, bool sessionsOpen);
    // Its server or source went away (`why`): out of the recording until its
    // sound is back.
    Loss lose(const std::string& why);
    // The start's bound passed: the warning's detail when the track is
    // missing then (it is asked for and has had no sound); `waitsForServer`:
    // its stream still waits for its server (or is not set up yet).
    [[nodiscard]] std::optional<WarningDetail> missingAtBound(bool waitsForServer, std::chrono::milliseconds bound);
    // True the first time: the track is dropped now (its entry goes).
    bool drop();

    [[nodiscard]] bool isDropped() const;
    [[nodiscard]] const char* name() const { return m_name; }
    [[nodiscard]] const char* messageKey() const { return m_messageKey; }

private:
    enum class Phase {
        off,     // not part of the recording
        opening, // asked for; its writer cannot take its sound yet
        late,    // its writer is ready; no sound since the start or its loss
        joined,  // its sound is recorded
        dropped, // cannot be recorded
    };

    const RecordingSource m_source;
    const char* const m_name;
    const char* const m_messageKey;
    RecordingStateManager& m_states;
    mutable std::mutex m_mutex; // guards the fields below
    Phase m_phase = Phase::off;
    bool m_hadSound = false;  // joined once in this recording
    std::string m_awayWhy;    // why its server or source went away last
};

} // namespace daderuz::record
