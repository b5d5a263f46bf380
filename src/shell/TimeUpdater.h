// The application-wide preview clock.
//
// Ticks 120 times a second on a thread of its own (the serial queue
// "com.daderuz.timeUpdater") and posts "TimeUpdate" on every n-th tick, n
// being the whole number of ticks in `interval` (1 / "pfps" when the clock is
// made: 3 ticks at the default 40). The tick counter restarts every 120
// ticks, so at a rate that does not divide 120 the first post after a restart
// comes n ticks after it (16 per second gives 17 posts a second). Ticks that
// the thread misses (a suspended machine) are skipped, not made up.
//
// "pfps" is read once, when the clock is made, through the typed settings,
// which clamp it to 1...120. `setInterval` takes any value; the tick treats
// an interval shorter than one tick (or not a number) as one tick.
//
// Each change of the timer writes three diagnostic lines to standard output;
// stop() without a running timer writes "Timer is nil".
//
// Threading: start() and stop() on the main thread (any one thread); the
// interval may be set from any thread and counts from the next tick. tick()
// runs on the clock's thread (tests call it directly to drive the clock).
// "TimeUpdate" is posted on the clock's thread.
#pragma once

#include "base/DispatchQueue.h"
#include "base/NotificationCenter.h"
#include "base/UserDefaults.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace daderuz::shell {

class TimeUpdater {
public:
    static constexpr double kVInterval = 1.0 / 120.0; // tick period, seconds
    static constexpr int kTicksPerCycle = 120;

    // Made on first use, from the standard settings; kept for the process.
    static TimeUpdater& shared();

    explicit TimeUpdater(const base::UserDefaults& defaults = base::UserDefaults::standard(),
                         base::NotificationCenter& center = base::NotificationCenter::defaultCenter());
    ~TimeUpdater();
    TimeUpdater(const TimeUpdater&) = delete;
    TimeUpdater& operator=(const TimeUpdater&) = delete;

    // Starts ticking on the clock's thread; returns at once. A second start
    // while running does nothing.
    void start();
    // Stops ticking; the thread is free again when this returns.
    void stop();
    [[nodiscard]] bool isRunning() const;

    // Seconds between two "TimeUpdate" posts.
    [[nodiscard]] double interval() const { return m_interval.load(); }
    void setInterval(double seconds) { m_interval.store(seconds); }

    // One tick of the timer: counts, and posts "TimeUpdate" when due.
    void tick();
    [[nodiscard]] int currentCount() const { return m_currentCount.load(); }

private:
    void runTimer(uint64_t generation);
    void reportTimerChange(uint64_t from, uint64_t to) const;

    base::NotificationCenter& m_center;
    std::atomic<double> m_interval{1.0 / 60.0};
    std::atomic<int> m_currentCount{0};

    mutable std::mutex m_mutex; // guards m_timer
    std::condition_variable m_wake;
    uint64_t m_timer = 0;          // the running timer's generation; 0 = no timer
    uint64_t m_lastGeneration = 0; // main thread only

    base::DispatchQueue m_queue{"com.daderuz.timeUpdater"};
};

} // namespace daderuz::shell
