/*
 * Tests RecordingStateManager and RecordingPauseState: the manager keeps a state and a first-frame
 * time per recording source, a start time read from a clock, and whether every listed source is
 * ready, while the pause state freezes the manager's elapsed time. Each fixture test builds the
 * manager over a manual clock and one pause state, so a test drives time with clock.advance and
 * pausing with the pause object. The last test checks that setPaused is applied only when the Qt
 * event queue is processed.
 */
#include "record/RecordingPauseState.h"
#include "record/RecordingStateManager.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <thread>

using namespace daderuz::record;
using daderuz::base::ManualClock;
using daderuz::base::MediaTime;

namespace {

constexpr int64_t kNsPerSecond = 1'000'000'000;

class RecordingStateManagerTest : public ::testing::Test {
protected:
    // Starting at 100 s rather than zero shows that a start time of 100 s is the clock's reading
    // at the first readiness check.
    ManualClock clock{100 * kNsPerSecond};
    RecordingPauseState pause;
    // Members are built in declaration order, so clock and pause exist before states, which is
    // given both.
    RecordingStateManager states{clock, pause};
};

TEST_F(RecordingStateManagerTest, AllReadyNeedsEverySourceReadyOrRecording)
{
    struct Case {
        const char* name;
        std::vector<std::pair<RecordingSource, SourceState>> states;
        bool allReady;
    };
    // An empty table counts as not ready, and a notStarted or error state blocks readiness like
    // preparing does.
    const Case cases[] = {
        {"no source", {}, false},
        {"one ready", {{RecordingSource::screen, SourceState::ready()}}, true},
        {"ready and recording",
         {{RecordingSource::screen, SourceState::recording()}, {RecordingSource::systemAudio, SourceState::ready()}},
         true},
        {"mouse still preparing",
         {{RecordingSource::screen, SourceState::ready()}, {RecordingSource::mouse, SourceState::preparing()}},
         false},
        {"a stopped source", {{RecordingSource::screen, SourceState::notStarted()}}, false},
        {"an error",
         {{RecordingSource::screen, SourceState::ready()},
          {RecordingSource::microphone, SourceState::error(RecordError::setupFailed)}},
         false},
    };
    for (const Case& c : cases) {
        // Without reset, sources from an earlier row would stay in the table and change later
        // answers.
        states.reset();
        for (const auto& [source, state] : c.states)
            states.setState(state, source);
        EXPECT_EQ(states.allSourcesReady(), c.allReady) << c.name;
    }
}

TEST_F(RecordingStateManagerTest, StartTimeIsSetByTheFirstWalkThatMeetsAReadySource)
{
    EXPECT_FALSE(states.allSourcesReady());
    EXPECT_FALSE(states.startTimeNs());

    states.setState(SourceState::ready(), RecordingSource::screen);
    states.setState(SourceState::preparing(), RecordingSource::mouse);
    EXPECT_FALSE(states.allSourcesReady());
    // The check stamps the start time as soon as it meets a ready source, even while another
    // source still keeps the answer false.
    EXPECT_EQ(states.startTimeNs(), 100 * kNsPerSecond) << "set even though the answer is false";

    clock.advance(2.0);
    states.setState(SourceState::ready(), RecordingSource::mouse);
    EXPECT_TRUE(states.allSourcesReady());
    EXPECT_EQ(states.startTimeNs(), 100 * kNsPerSecond) << "kept once set";
}

TEST_F(RecordingStateManagerTest, AnErrorKeepsNotReadyUntilTheCleanUp)
{
    states.setState(SourceState::ready(), RecordingSource::screen);
    states.setState(SourceState::error(RecordError::writingFailed), RecordingSource::camera);
    // Asking again never clears an error; only reset or removeSource does.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(states.allSourcesReady());
    const auto camera = states.state(RecordingSource::camera);
    ASSERT_TRUE(camera && camera->isError());
    ASSERT_TRUE(camera->failure());
    EXPECT_EQ(recordErrorOf(*camera->failure()), RecordError::writingFailed);
    EXPECT_FALSE(states.state(RecordingSource::mouse)) << "absent sources take no part";

    states.reset();
    EXPECT_TRUE(states.sourceStates().empty());
    EXPECT_FALSE(states.startTimeNs());
    EXPECT_FALSE(states.allSourcesReady());
}

TEST_F(RecordingStateManagerTest, RemovedSourceNoLongerHoldsUpTheRest)
{
    states.setState(SourceState::ready(), RecordingSource::screen);
    states.setState(SourceState::error(RecordError::setupFailed), RecordingSource::systemAudio);
    states.setFirstFrameTime(MediaTime::make(5, 1), RecordingSource::systemAudio);
    EXPECT_FALSE(states.allSourcesReady());
    states.removeSource(RecordingSource::systemAudio);
    EXPECT_TRUE(states.allSourcesReady());
    EXPECT_FALSE(states.state(RecordingSource::systemAudio));
    // systemAudio held the only first-frame time, so removing the source leaves none.
    EXPECT_FALSE(states.latestFirstFrameTime()) << "its first-sample time goes with it";
}

TEST_F(RecordingStateManagerTest, LatestFirstFrameTimeIsTheLaterOne)
{
    EXPECT_FALSE(states.latestFirstFrameTime());
    states.setFirstFrameTime(MediaTime::make(3'000, 1'000), RecordingSource::screen);
    states.setFirstFrameTime(MediaTime::make(144'100, 48'000), RecordingSource::systemAudio); // 3.0021 s
    states.setFirstFrameTime(MediaTime::make(2, 1), RecordingSource::camera);
    // 144100/48000 is about 3.0021 s, just past 3000/1000 = 3.0 s, so times are compared by value
    // and not by their scale.
    EXPECT_EQ(states.latestFirstFrameTime(), MediaTime::make(144'100, 48'000));

    states.setSourceRecordingTime(MediaTime::make(5, 1));
    states.reset();
    EXPECT_FALSE(states.latestFirstFrameTime());
    EXPECT_EQ(states.sourceRecordingTime(), MediaTime::make(5, 1)) << "kept across recordings";
}

TEST_F(RecordingStateManagerTest, RunningTimeCountsFromTheStartAndFreezesWhilePaused)
{
    EXPECT_EQ(states.formattedElapsedTime(), "00:00:00");
    states.setState(SourceState::ready(), RecordingSource::screen);
    ASSERT_TRUE(states.allSourcesReady());

    // 3725.7 s is 1 h 2 min 5.7 s; the fraction is dropped, giving 01:02:05.
    clock.advance(3725.7);
    EXPECT_EQ(states.formattedElapsedTime(), "01:02:05");

    pause.setIsPaused(true);
    clock.advance(30);
    EXPECT_EQ(states.formattedElapsedTime(), "01:02:05") << "frozen at the last value before the pause";
    EXPECT_DOUBLE_EQ(states.lastElapsedTime(), 3725.7);

    pause.setIsPaused(false);
    // 3725.7 + 30 = 3755.7 s shows as 01:02:35, so the 30 s spent paused still count once the
    // pause ends.
    EXPECT_EQ(states.formattedElapsedTime(), "01:02:35");

    // A start time one second ahead of the clock gives a negative elapsed time, shown as
    // "Unknown".
    states.setStartTimeNs(clock.nowNs() + kNsPerSecond);
    EXPECT_EQ(states.formattedElapsedTime(), "Unknown");

    // 100 h 62 s shows as 100:01:02: hours are not cut to two digits.
    states.setStartTimeNs(clock.nowNs() - (100 * 3600 + 62) * kNsPerSecond);
    EXPECT_EQ(states.formattedElapsedTime(), "100:01:02") << "hours keep every digit";

    states.reset();
    EXPECT_EQ(states.formattedElapsedTime(), "00:00:00");
}

// setIsPaused above changes the flag at once; setPaused posts the change to the main event queue
// instead.
TEST(RecordingPauseState, SetPausedTakesEffectOnTheMainQueueAfterwards)
{
    RecordingPauseState pause;
    int changes = 0;
    QObject::connect(&pause, &RecordingPauseState::isPausedChanged, [&] { ++changes; });
    pause.setPaused(true);
    EXPECT_FALSE(pause.isPaused()) << "the assignment is queued, also on the main thread";
    QCoreApplication::processEvents();
    EXPECT_TRUE(pause.isPaused());
    ASSERT_EQ(changes, 1);

    // A call from another thread is applied only when the main thread processes its events.
    std::thread([&] { pause.setPaused(false); }).join();
    EXPECT_TRUE(pause.isPaused());
    QCoreApplication::processEvents();
    EXPECT_FALSE(pause.isPaused());

    // Setting the value it already holds emits nothing, so the count stays at 2.
    pause.setPaused(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(changes, 2) << "no signal when nothing changes";
}

} // namespace
