// The paused stretches of one recording on the process clock, and the
// recording's own time line with them cut out.
//
// Every track (screen, system audio, microphone, camera, mouse and keyboard
// events) maps its capture times through map(), so all of them lose exactly
// the same paused time and stay in sync: a pause is measured from the moment
// it was asked for to the moment the resume was asked for, not from the
// samples around it. A sample captured inside a pause (also one that arrives
// late, after the resume) maps to nothing and is left out.
//
// Thread-safe: pause() and resume() come from the main thread, map() from
// every capture thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace daderuz::record {

class PauseTimeline {
public:
    // Forgets every pause (a new recording). Each pause from now on takes
    // out a whole number of `stepNs` (the screen's frame interval; 0: any
    // length), the whole number just below its length: the screen's
    // pictures after a pause keep their distance to those before it on the
    // movie's frame grid, so none has to stand later than its stamp to keep
    // a frame after the one before. What that leaves of the pause (less than
    // a step) stays in every track alike.
    void reset(int64_t stepNs = 0);

    // Opens a pause at `ns`; nothing when one is open.
    void pause(int64_t ns);
    // Closes the open pause at `ns`; nothing when none is open.
    void resume(int64_t ns);
    [[nodiscard]] bool isPaused() const;

    // The time of a capture at `ns` on the recording's time line: `ns` less
    // every pause that ended before it; none inside a pause.
    [[nodiscard]] std::optional<int64_t> map(int64_t ns) const;
    // Where the recording ends on its time line when stopped at `ns`: at the
    // start of an open pause, else at `ns`.
    [[nodiscard]] int64_t endTime(int64_t ns) const;
    // The length of the pauses that have ended.
    [[nodiscard]] int64_t pausedNs() const;

private:
    [[nodiscard]] std::optional<int64_t> mapLocked(int64_t ns) const;

    mutable std::mutex m_mutex; // guards the two fields below
    std::vector<std::pair<int64_t, int64_t>> m_closed; // [start, end), in order
    std::optional<int64_t> m_openSince;
    int64_t m_stepNs = 0;
};

} // namespace daderuz::record
