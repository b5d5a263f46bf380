// The mouse tracker over the real recording state: its events move the mouse
// source through the state manager, read the screen's session start and the
// pause, and a lost input stream takes the mouse out of the readiness test.
#include "base/Clock.h"
#include "TrackerFixtures.h"

#include "platform/null/ScriptedInput.h"
#include "record/MouseTrackerRecording.h"
#include "record/RecordingPauseState.h"
#include "record/RecordingStateManager.h"

#include <gtest/gtest.h>

using namespace daderuz;
using namespace daderuz::record;
using base::MediaTime;
using platform::InputEvent;
using platform::InputEventType;
using record::fixtures::ProjectFolder;
using record::fixtures::kSecond;

namespace {

InputEvent moved(double x, int64_t ns)
{
    InputEvent e;
    e.type = InputEventType::mouseMoved;
    e.x = x;
    e.y = 10;
    e.timestampNs = ns;
    return e;
}

std::optional<SourceState::Case> mouseState(const RecordingStateManager& states)
{
    const auto state = states.state(RecordingSource::mouse);
    return state ? std::optional(state->kind()) : std::nullopt;
}

struct RecordingRig {
    base::ManualClock clock{100 * kSecond};
    RecordingPauseState pause;
    RecordingStateManager states{clock, pause};
    std::atomic<int64_t> offsetNs{0};
    std::vector<base::Error> warnings;
    platform::null::ScriptedInputListener* listener = nullptr;
    ProjectFolder folder;
    std::unique_ptr<MouseTracker> tracker;

    explicit RecordingRig(std::optional<base::Error> startError = std::nullopt)
    {
        auto link = std::make_shared<MouseTrackerRecording>(
            states, pause, [this] { return offsetNs.load(); },
            [this](const base::Error& e) { warnings.push_back(e); });
        auto l = std::make_unique<platform::null::ScriptedInputListener>();
        if (startError)
            l->failStartWith(*startError);
        listener = l.get();
        MouseTracker::Platform p{std::move(l), std::make_unique<platform::null::ScriptedCursorSource>(),
                                 std::make_unique<platform::null::ScriptedCaretLocator>(),
                                 [] { return std::vector<platform::SystemCursor>{}; }};
        tracker = std::make_unique<MouseTracker>(MouseTracker::DisplayGeometry::single(1920, 1080), folder.logger,
                                                 std::nullopt, std::make_shared<project::VideoConfig>(), 1.0, link,
                                                 std::move(p));
        tracker->setCurrentProjectDirectory(folder.path);
        states.setState(SourceState::preparing(), RecordingSource::screen);
    }
};

} // namespace

TEST(MouseTrackerRecording, TheTrackerMovesTheMouseSourceAndStampsEventsFromTheScreenSession)
{
    RecordingRig rig;
    const int64_t before = base::nowNs();
    rig.tracker->startTracking();
    // Ready at once, stamped with the start on the process clock.
    EXPECT_EQ(mouseState(rig.states), SourceState::Case::ready);
    const auto first = rig.states.latestFirstFrameTime();
    ASSERT_TRUE(first);
    EXPECT_GE(first->convertScale(1'000'000'000).value, before);
    EXPECT_LE(first->convertScale(1'000'000'000).value, base::nowNs());

    rig.listener->play(moved(1, 5 * kSecond));
    EXPECT_EQ(mouseState(rig.states), SourceState::Case::ready);
    EXPECT_FALSE(rig.states.allSourcesReady()); // the screen is still preparing

    rig.states.setState(SourceState::ready(), RecordingSource::screen);
    rig.listener->play(moved(2, 5 * kSecond)); // every source ready, the screen not yet recording
    EXPECT_EQ(mouseState(rig.states), SourceState::Case::ready);

    // The screen's session starts at 6 s (on another time scale).
    rig.states.setSourceRecordingTime(MediaTime::make(12, 2));
    rig.states.setState(SourceState::recording(), RecordingSource::screen);
    rig.offsetNs = 500'000'000;
    rig.listener->play(moved(3, 7'500'000'000));
    EXPECT_EQ(mouseState(rig.states), SourceState::Case::recording);
    rig.pause.setIsPaused(true);
    rig.listener->play(moved(4, 8 * kSecond));
    rig.pause.setIsPaused(false);

    rig.tracker->stopTracking();
    EXPECT_EQ(mouseState(rig.states), SourceState::Case::notStarted);
    const auto events = rig.tracker->mouseEvents();
    ASSERT_EQ(events.size(), 2u);
    // Where the last move before the screen's start left the pointer, at 0.
    EXPECT_DOUBLE_EQ(events[0].timestamp, 0.0);
    EXPECT_EQ(events[0].position, (base::Point{2, 10}));
    EXPECT_DOUBLE_EQ(events[1].timestamp, 1.0); // 7.5 s less the session's 6 s and 0.5 s paused
    EXPECT_EQ(events[1].position, (base::Point{3, 10}));
    EXPECT_TRUE(rig.warnings.empty());
}

TEST(MouseTrackerRecording, ALostInputStreamLeavesTheReadinessTestWithAWarning)
{
    for (const bool failsAtStart : {true, false}) {
        SCOPED_TRACE(failsAtStart ? "cannot start" : "dies while ready");
        RecordingRig rig(failsAtStart ? std::optional(base::Error{"InputListener", 1, "no XInput2"}) : std::nullopt);
        rig.tracker->startTracking();
        if (!failsAtStart) {
            rig.listener->play(moved(1, 5 * kSecond));
            rig.listener->die(base::Error{"InputListener", 2, "connection lost"});
        }
        EXPECT_FALSE(mouseState(rig.states));
        EXPECT_FALSE(rig.states.sourceFirstFrameTimes().contains(RecordingSource::mouse));
        ASSERT_EQ(rig.warnings.size(), 1u);
        EXPECT_EQ(rig.warnings[0].domain, "InputListener");

        // The recording no longer waits for the mouse.
        rig.states.setState(SourceState::ready(), RecordingSource::screen);
        EXPECT_TRUE(rig.states.allSourcesReady());
    }
}
