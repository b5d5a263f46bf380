/*
 * Tests TimeUpdater, a clock that posts "TimeUpdate" through a NotificationCenter at a rate taken
 * from the "pfps" setting, counted over cycles of TimeUpdater::kTicksPerCycle ticks. Most cases
 * call tick() by hand and count posts with an observer that runs on the posting thread. The last
 * case starts the clock's own timer and checks three things: posts arrive off the main thread,
 * they cease after stop, and they resume after another start. makeClock writes pfps before
 * constructing the clock, so the setting is in place when the clock reads it.
 */
#include "shell/TimeUpdater.h"

#include "base/MainThread.h"

#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using daderuz::base::NotificationCenter;
using daderuz::base::UserDefaults;
using daderuz::shell::TimeUpdater;

// A clock over its own settings and notification centre, counting posts.
class ClockFixture : public ::testing::Test {
protected:
    // Made in SetUp, once m_dir exists, so each test starts from an empty settings file in a
    // folder of its own.
    void SetUp() override { m_defaults = std::make_unique<UserDefaults>(m_dir.filePath(QStringLiteral("s.conf"))); }

    std::unique_ptr<TimeUpdater> makeClock(const QVariant& pfps)
    {
        // An invalid QVariant leaves pfps unset, so the clock falls back to its default.
        if (pfps.isValid())
            m_defaults->setValue(QStringLiteral("pfps"), pfps);
        auto clock = std::make_unique<TimeUpdater>(*m_defaults, m_center);
        // The observer is added after the clock is constructed, so nothing posted during
        // construction is counted.
        m_token = m_center.addObserver(QStringLiteral("TimeUpdate"), NotificationCenter::Delivery::PostingThread,
                                       [this](const auto&) {
                                           // Read inside the handler, since PostingThread delivery
                                           // runs it on whichever thread posted.
                                           const bool main = daderuz::base::isMainThread();
                                           ++m_posts;
                                           if (main)
                                               ++m_postsOnMain;
                                       });
        return clock;
    }

    // The ticks (1-based) on which a post came, over `ticks` driven ticks.
    std::vector<int> postingTicks(TimeUpdater& clock, int ticks)
    {
        std::vector<int> at;
        for (int i = 1; i <= ticks; ++i) {
            const int before = m_posts;
            clock.tick();
            if (m_posts != before)
                at.push_back(i);
        }
        return at;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
    NotificationCenter m_center;
    NotificationCenter::Token m_token;
    // Atomic because in the threaded case the clock's thread increments these while the test
    // thread reads them.
    std::atomic<int> m_posts{0};
    std::atomic<int> m_postsOnMain{0};
};

TEST_F(ClockFixture, PostsAtThePreviewRateWithinEachCycleOf120Ticks)
{
    struct Case {
        QVariant pfps;
        int postsPerCycle;
    };
    // Unset means the default 40; rates outside 1...120 are clamped when read.
    const Case cases[] = {{{}, 40}, {40, 40}, {16, 17}, {7, 7}, {30, 30}, {60, 60}, {41, 60}, {120, 120},
                          {1, 1},   {0, 1},   {-5, 1},  {1000, 120}, {QStringLiteral("fast"), 40}};
    for (const Case& c : cases) {
        // Removed before each case so an unset case truly has no stored value left over from the
        // previous one.
        m_defaults->remove(QStringLiteral("pfps"));
        auto clock = makeClock(c.pfps);
        m_posts = 0;
        for (int cycle = 0; cycle < 3; ++cycle) {
            const int before = m_posts;
            for (int i = 0; i < TimeUpdater::kTicksPerCycle; ++i)
                clock->tick();
            EXPECT_EQ(m_posts - before, c.postsPerCycle) << "pfps " << c.pfps.toString().toStdString();
            // The count is back at 0 after every full cycle, so each cycle starts from the same
            // phase.
            EXPECT_EQ(clock->currentCount(), 0);
        }
    }
}

TEST_F(ClockFixture, At16PerSecondTheCountRestartsAfterTick120)
{
    auto clock = makeClock(16);
    const auto at = postingTicks(*clock, 130);
    // With a post every 7 ticks, ticks 7 to 119 give 17 posts; the count resets at 120, so the
    // 18th comes at 120 + 7 = 127, and 130 ticks end before a 19th.
    ASSERT_EQ(at.size(), 18u);
    EXPECT_EQ(at.front(), 7);
    EXPECT_EQ(at[16], 119);
    EXPECT_EQ(at[17], 127) << "7 ticks after the restart at 120, not after the post at 119";
}

TEST_F(ClockFixture, ANewIntervalCountsFromTheNextTick)
{
    auto clock = makeClock(40);
    // At 40 per second the only post in four ticks is on tick 3. The cycle count is then 4, so the
    // next four calls are cycle ticks 5 to 8.
    EXPECT_EQ(postingTicks(*clock, 4), std::vector<int>({3}));
    clock->setInterval(1.0 / 60.0);
    EXPECT_EQ(postingTicks(*clock, 4), std::vector<int>({2, 4})) << "ticks 6 and 8 of the cycle";
    // Zero and NaN both count as under one tick, so every tick posts.
    clock->setInterval(0.0);
    EXPECT_EQ(postingTicks(*clock, 2).size(), 2u) << "an interval under one tick posts on every tick";
    clock->setInterval(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(postingTicks(*clock, 2).size(), 2u);
}

TEST_F(ClockFixture, StopWithoutATimerPrintsTimerIsNil)
{
    auto clock = makeClock(40);
    // Stop on a clock that was never started prints this line and posts nothing.
    testing::internal::CaptureStdout();
    clock->stop();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Timer is nil\n");
    EXPECT_FALSE(clock->isRunning());
    EXPECT_EQ(m_posts, 0);
}

TEST_F(ClockFixture, RunsOnItsOwnThreadUntilStopped)
{
    auto clock = makeClock(60);
    testing::internal::CaptureStdout();
    clock->start();
    clock->start(); // a second start keeps the one timer
    // The 10-second deadline makes a clock that never posts fail the test instead of hanging it.
    const QDeadlineTimer deadline(10000);
    while (m_posts < 30 && !deadline.hasExpired())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    clock->stop();
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_GE(m_posts, 30);
    EXPECT_EQ(m_postsOnMain, 0) << "posts come on the clock's thread";
    EXPECT_NE(out.find("Timer value changed from: nil to: "), std::string::npos) << out;
    EXPECT_NE(out.find(" to: nil\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Memory address: "), std::string::npos) << out;
    EXPECT_NE(out.find("Current thread: "), std::string::npos) << out;
    // The second match must also be the last, so the message appears no more than twice: once for
    // the start and once for the stop, despite the repeated start.
    EXPECT_EQ(out.find("Timer value changed", out.find("Timer value changed") + 1),
              out.rfind("Timer value changed"))
        << "one start and one stop";

    const int afterStop = m_posts;
    // No new posts in 100 ms shows the timer really stopped.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(m_posts, afterStop);

    // It starts again after a stop.
    clock->start();
    const QDeadlineTimer again(10000);
    while (m_posts == afterStop && !again.hasExpired())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GT(m_posts, afterStop);
}

} // namespace
