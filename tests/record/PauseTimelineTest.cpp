#include "record/FixedLengthArray.h"
#include "record/PauseTimeline.h"

#include <gtest/gtest.h>

namespace daderuz::record {
namespace {

TEST(PauseTimeline, CutsEveryPauseOutOfTheTimeLine)
{
    PauseTimeline t;
    EXPECT_EQ(t.map(100), 100);
    t.pause(1000);
    t.pause(1500); // a second pause request changes nothing
    EXPECT_TRUE(t.isPaused());
    EXPECT_EQ(t.map(999), 999);            // captured before the pause, arriving late: kept
    EXPECT_EQ(t.map(1000), std::nullopt);  // inside the open pause
    EXPECT_EQ(t.endTime(1800), 1000);      // a stop while paused ends where the pause began
    t.resume(3000);
    t.resume(3500); // nothing open: nothing changes
    EXPECT_FALSE(t.isPaused());
    EXPECT_EQ(t.map(2999), std::nullopt);  // inside the pause, arriving after the resume
    EXPECT_EQ(t.map(3000), 1000);
    EXPECT_EQ(t.map(4000), 2000);
    t.pause(5000);
    t.resume(5500);
    EXPECT_EQ(t.map(4999), 2999);
    EXPECT_EQ(t.map(6000), 3500);
    EXPECT_EQ(t.pausedNs(), 2500);
    EXPECT_EQ(t.endTime(7000), 4500);
    EXPECT_EQ(t.endTime(5200), 3000);
    t.reset();
    EXPECT_EQ(t.map(6000), 6000);
}

// A pause takes out whole frames of the screen (the number just below its
// length), so the screen's ticks after it keep their place on the movie's
// frame grid; what is left of it stays in the time line.
TEST(PauseTimeline, TakesOutWholeStepsOfAPause)
{
    PauseTimeline t;
    t.reset(100);
    t.pause(1000);
    t.resume(1350); // 3.5 steps: 300 taken out, the last 50 kept
    EXPECT_EQ(t.pausedNs(), 300);
    EXPECT_EQ(t.map(1299), std::nullopt);
    EXPECT_EQ(t.map(1300), 1000);
    EXPECT_EQ(t.map(1400), 1100); // a tick 400 after the pause's 1000 stands 100 after it, on the grid
    t.pause(2000);
    t.resume(2060); // shorter than a step: nothing taken out
    EXPECT_EQ(t.pausedNs(), 300);
    EXPECT_EQ(t.map(2030), 1730);
    EXPECT_EQ(t.endTime(2100), 1800);
}

TEST(FixedLengthArray, KeepsTheMostRecentValues)
{
    FixedLengthArray<int> a(3);
    for (int i = 1; i <= 5; ++i)
        a.append(i);
    EXPECT_EQ(std::vector<int>(a.array.begin(), a.array.end()), (std::vector<int>{3, 4, 5}));
}

} // namespace
} // namespace daderuz::record
