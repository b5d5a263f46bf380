/*
 * Reads CLOCK_MONOTONIC in nanoseconds; processClock hands out one static MonotonicClock that
 * delegates to it.
 */
#include "base/Clock.h"

#include <time.h>

namespace daderuz::base {

int64_t nowNs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // Whole seconds times 1e9, plus the nanosecond remainder.
    return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

int64_t MonotonicClock::nowNs() const { return base::nowNs(); }

const Clock& processClock()
{
    static const MonotonicClock clock;
    return clock;
}

} // namespace daderuz::base
