// The process clock and an injectable clock for code that reads the time.
//
// `nowNs()` is CLOCK_MONOTONIC in nanoseconds: every captured frame, audio
// buffer and input event is stamped on it. Timers, throttles, countdowns and
// elapsed-time displays take a `Clock&` instead of reading it directly, so
// tests drive time with a `ManualClock` instead of sleeping.
//
// Thread-safe: every clock may be read from any thread; a ManualClock may be
// set from any thread.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>

namespace daderuz::base {

// CLOCK_MONOTONIC, nanoseconds.
[[nodiscard]] int64_t nowNs();

class Clock {
public:
    virtual ~Clock() = default;
    [[nodiscard]] virtual int64_t nowNs() const = 0;
    [[nodiscard]] double now() const { return static_cast<double>(nowNs()) / 1e9; }
};

// Reads the process clock.
class MonotonicClock final : public Clock {
public:
    [[nodiscard]] int64_t nowNs() const override;
};

// The shared real clock, for callers that are not given one.
[[nodiscard]] const Clock& processClock();

// A clock that moves only when told to.
class ManualClock final : public Clock {
public:
    explicit ManualClock(int64_t startNs = 0) : m_ns(startNs) {}
    [[nodiscard]] int64_t nowNs() const override { return m_ns.load(); }
    void setNs(int64_t ns) { m_ns.store(ns); }
    void advanceNs(int64_t ns) { m_ns.fetch_add(ns); }
    void advance(double seconds) { advanceNs(std::llround(seconds * 1e9)); }

private:
    std::atomic<int64_t> m_ns;
};

} // namespace daderuz::base
