/*
 * Checks that the process clock reads CLOCK_MONOTONIC in nanoseconds and that ManualClock moves
 * only through advance and setNs.
 */
#include "base/Clock.h"

#include <gtest/gtest.h>

#include <time.h>

using namespace daderuz::base;

TEST(Clock, ProcessClockIsMonotonicTime)
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    const int64_t before = int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
    const int64_t a = nowNs();
    const int64_t b = processClock().nowNs();
    EXPECT_LE(before, a);
    EXPECT_LE(a, b);
}

TEST(Clock, ManualClockMovesOnlyWhenTold)
{
    ManualClock clock(5'000'000'000);
    const Clock& c = clock;
    EXPECT_EQ(c.nowNs(), 5'000'000'000);
    // advance takes seconds: 0.3 adds 300'000'000 ns, so 5'000'000'000 becomes 5'300'000'000.
    clock.advance(0.3);
    EXPECT_EQ(c.nowNs(), 5'300'000'000);
    EXPECT_DOUBLE_EQ(c.now(), 5.3);
    clock.setNs(1);
    EXPECT_EQ(c.nowNs(), 1);
}
