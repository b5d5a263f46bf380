// The timeline's model on a real scene with a driven clock: fitting the
// duration to the width, the play loop, the jumps, the zoom-block selection
// and the play head's offset in the visible part of the timeline.
#include "ui/timeline/TimelineGeometry.h"
#include "ui/timeline/TimelineViewModel.h"

#include "TimelineTestProject.h"

#include "base/EventPump.h"
#include "base/NotificationCenter.h"
#include "base/NotificationNames.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace daderuz;
using ui::timeline::TimelineViewModel;

// Members are built in declaration order, so the clock and the project exist before the
// constructor body makes the model. The model reads time only from this manual clock, so playback
// moves only when a test advances it.
class TimelineModel : public testing::Test {
protected:
    explicit TimelineModel(test::TimelineTestProject::Options options = {}) : project(options)
    {
        model = std::make_unique<TimelineViewModel>(QStringLiteral("project"), project.path(), *project.document,
                                                    project.duration(), clock);
    }

    void addBlocks(int count)
    {
        // Block i starts at 1 + 2i seconds, so three blocks start at 1, 3 and 5.
        for (int i = 0; i < count; ++i)
            project.scene->addZoomGroup(1.0 + 2.0 * i, 2.0f, 1.0);
    }

    // Reads the id by position in the scene's block list, the same index the model's select and
    // delete calls take.
    std::string blockId(std::size_t index) const { return project.scene->scenes.get().at(index).id; }

    base::ManualClock clock{1'000'000'000};
    test::TimelineTestProject project;
    std::unique_ptr<TimelineViewModel> model;
};

// Counts the emissions of one signal while alive.
struct SignalCount {
    // The slot captures this, so a counter must keep its address while it is connected. The tests
    // only use counters as locals, and the destructor disconnects before n goes away.
    template <class Signal>
    SignalCount(TimelineViewModel* model, Signal signal)
        : connection(QObject::connect(model, signal, [this] { ++n; }))
    {
    }
    ~SignalCount() { QObject::disconnect(connection); }
    int count() const { return n; }
    int n = 0;
    QMetaObject::Connection connection;
};

TEST(TimelineGeometry, FitToWidthFitsTheDurationBetweenItsClamps)
{
    struct Case {
        double width, duration;
        std::optional<double> scale;
    };
    const Case cases[] = {
        {1020, 100, 0.1},  // 1000 ÷ 10000
        {1020, 1000, 0.1}, // below the floor
        {1020, 2, 5.0},
        {1020, 1, 5.1}, // at most width ÷ 200
        {1020, 0, 5.1},
        {20, 100, std::nullopt},
        {0, 100, std::nullopt},
    };
    // The presence of a value is asserted first, so a case expecting no scale never dereferences
    // one.
    for (const auto& c : cases) {
        const auto s = ui::timeline::fitToWidthScale(c.width, c.duration);
        ASSERT_EQ(s.has_value(), c.scale.has_value()) << c.width << " " << c.duration;
        if (s) {
            EXPECT_DOUBLE_EQ(*s, *c.scale) << c.width << " " << c.duration;
        }
    }
    // The two conversions are inverse at 100 points per second per unit of scale: 3 s × 2 × 100 =
    // 600 points, and 600 points at scale 2 map back to 3 s.
    EXPECT_DOUBLE_EQ(ui::timeline::xForTime(3.0, 2.0), 600.0);
    EXPECT_DOUBLE_EQ(ui::timeline::timeForX(600.0, 2.0), 3.0);
}

TEST_F(TimelineModel, FitToWidthWritesTheScaleOnlyOnceTheWidthIsKnown)
{
    model->setScale(1.7);
    // A width of 20 gives no fitted scale (see the cases above), so fitToWidth must leave the 1.7
    // in place.
    model->setContainerWidth(20);
    model->fitToWidth();
    EXPECT_DOUBLE_EQ(model->scale(), 1.7);

    model->setDuration(100);
    model->setContainerWidth(1020);
    // The spy is made after the setters, so it counts only fitToWidth's single scaleChanged for
    // 100 s in 1020 points, which gives a scale of 0.1.
    SignalCount scaleSpy(model.get(), &TimelineViewModel::scaleChanged);
    model->fitToWidth();
    EXPECT_DOUBLE_EQ(model->scale(), 0.1);
    EXPECT_EQ(scaleSpy.count(), 1);
    EXPECT_DOUBLE_EQ(model->minScale, TimelineViewModel::kDefaultMinScale); // bounds are the band's
}

TEST_F(TimelineModel, PlayLoopAdvancesByTheClockThenPausesAtTheEndAndRewinds)
{
    // The default test project lasts 10 s, so 9.99 is one hundredth short of the end.
    ASSERT_DOUBLE_EQ(model->duration(), 10.0);
    model->setCurrentTime(9.99);
    model->step(); // stopped: nothing moves
    EXPECT_DOUBLE_EQ(model->currentTime(), 9.99);

    model->play();
    // play stores the time it starts from as lastTime.
    EXPECT_DOUBLE_EQ(model->lastTime(), 9.99);
    clock.advance(0.025); // one step at 40 a second
    model->step();
    EXPECT_NEAR(model->currentTime(), 10.015, 1e-9); // not clamped to the end
    EXPECT_TRUE(model->isPlaying());

    SignalCount changed(model.get(), &TimelineViewModel::changed);
    clock.advance(0.025);
    // This step finds the time past the 10 s duration. It pauses, keeps 10.015 as lastTime,
    // rewinds currentTime to 0 and stamps lastFrameTime with the clock's current time.
    model->step();
    EXPECT_FALSE(model->isPlaying());
    EXPECT_NEAR(model->lastTime(), 10.015, 1e-9);
    EXPECT_DOUBLE_EQ(model->currentTime(), 0.0);
    EXPECT_EQ(changed.count(), 1); // the pause's announcement
    EXPECT_DOUBLE_EQ(model->lastFrameTime(), clock.now());
}

TEST_F(TimelineModel, SeekToEndWhilePlayingStopsAndRewindsAtTheNextStep)
{
    model->setCurrentTime(3);
    model->play();
    clock.advance(0.025);
    model->step();
    // A jump to the end while playing sets both times to 10 but leaves playback running until the
    // next step sees the end.
    model->seekToEnd();
    EXPECT_DOUBLE_EQ(model->currentTime(), 10.0);
    EXPECT_DOUBLE_EQ(model->lastTime(), 10.0);
    EXPECT_TRUE(model->isPlaying());
    clock.advance(0.025);
    model->step();
    EXPECT_FALSE(model->isPlaying());
    EXPECT_DOUBLE_EQ(model->currentTime(), 0.0);
    EXPECT_DOUBLE_EQ(model->lastTime(), 10.0);

    // play right after a jump to the end while stopped stops again at once
    model->seekToEnd();
    model->play();
    clock.advance(0.025);
    model->step();
    EXPECT_FALSE(model->isPlaying());
    EXPECT_DOUBLE_EQ(model->currentTime(), 0.0);

    model->setCurrentTime(4);
    // seekToStart sets both the current time and lastTime to 0.
    model->seekToStart();
    EXPECT_DOUBLE_EQ(model->currentTime(), 0.0);
    EXPECT_DOUBLE_EQ(model->lastTime(), 0.0);
}

class TimelineModelWithAudio : public TimelineModel {
protected:
    // Adds a microphone track, so play and pause also drive an audio player.
    TimelineModelWithAudio() : TimelineModel({.microphone = true}) {}
};

TEST_F(TimelineModelWithAudio, PlayTwiceStartsTheAudioOnce)
{
    auto* mic = project.scene->microphonePlayer.get();
    ASSERT_NE(mic, nullptr);
    model->setCurrentTime(2);
    model->play();
    EXPECT_TRUE(mic->isPlaying());
    const double started = model->lastFrameTime();

    clock.advance(1.0);
    model->setCurrentTime(7); // a second play would restart the audio here
    model->play();
    // The unchanged lastFrameTime and lastTime show that the second play did nothing. The
    // microphone, started at 2 s, was not moved to 7.
    EXPECT_DOUBLE_EQ(model->lastFrameTime(), started);
    EXPECT_DOUBLE_EQ(model->lastTime(), 2.0);
    EXPECT_LT(mic->currentTime(), 6.0);

    model->pause();
    // pause seeks the microphone to the model's current time (7) and stores that time as lastTime.
    EXPECT_FALSE(mic->isPlaying());
    EXPECT_NEAR(mic->currentTime(), 7.0, 0.05);
    EXPECT_DOUBLE_EQ(model->lastTime(), 7.0);

    model->pause(); // no guard: seeks again and stores the time
    model->seekToEnd();
    EXPECT_NEAR(mic->currentTime(), 10.0, 0.05);
    model->seekToStart();
    EXPECT_NEAR(mic->currentTime(), 0.0, 0.05);
}

TEST_F(TimelineModel, SelectionIgnoresIndicesThatNameNoBlockAndDeleteAlwaysClearsIt)
{
    addBlocks(3);
    const auto count = project.scene->scenes.get().size();
    ASSERT_GE(count, 3u);

    model->selectZoomGroup(1);
    ASSERT_EQ(model->selectedZoomGroupId(), QString::fromStdString(blockId(1)));
    EXPECT_EQ(model->selectedZoomGroupIndex(), 1);

    // -1 and count fall just outside the valid range 0 … count − 1. Neither changes the selection
    // or emits changed.
    for (const std::ptrdiff_t bad : {std::ptrdiff_t(-1), static_cast<std::ptrdiff_t>(count)}) {
        SignalCount changed(model.get(), &TimelineViewModel::changed);
        model->selectZoomGroup(bad);
        EXPECT_EQ(model->selectedZoomGroupId(), QString::fromStdString(blockId(1))) << bad;
        EXPECT_EQ(changed.count(), 0) << bad;
    }

    model->deleteZoomGroup(static_cast<std::ptrdiff_t>(count)); // removes nothing, still clears
    EXPECT_EQ(project.scene->scenes.get().size(), count);
    EXPECT_FALSE(model->selectedZoomGroupId().has_value());

    model->selectZoomGroup(1);
    const std::string removed = blockId(2);
    model->deleteZoomGroup(2); // another block than the selected one
    // Deleting any block, not only the selected one, clears the selection.
    EXPECT_FALSE(model->selectedZoomGroupId().has_value());
    ASSERT_EQ(project.scene->scenes.get().size(), count - 1);
    for (const auto& block : project.scene->scenes.get())
        EXPECT_NE(block.id, removed);

    // An id left over from a block removed elsewhere names no index.
    model->selectZoomGroup(0);
    // A removal through the scene bypasses the model, so the id stays selected although no block
    // has it any more.
    project.scene->removeZoomGroup(0);
    EXPECT_TRUE(model->selectedZoomGroupId().has_value());
    EXPECT_EQ(model->selectedZoomGroupIndex(), std::nullopt);
}

TEST_F(TimelineModel, PreviewOffsetIsThePlayHeadsDistanceFromTheVisibleLeftEdge)
{
    testing::internal::CaptureStdout();
    model->lastPreviewOffset = 42;
    model->updatePreviewOffset();
    // With no scroll view, updatePreviewOffset prints this line and keeps the previous offset.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "timelineScrollView is nil 42.0\n");
    EXPECT_DOUBLE_EQ(model->lastPreviewOffset, 42.0);

    QScrollArea area;
    auto* content = new QWidget;
    content->setFixedSize(3000, 50);
    area.setWidget(content);
    area.resize(500, 100);
    area.show();
    test::drainEvents();
    area.horizontalScrollBar()->setValue(120);
    model->timelineScrollView = &area;
    model->setCurrentTime(3); // 300 points in at scale 1
    model->updatePreviewOffset();
    // 180 = 300 − 120: the head's x minus the horizontal scroll bar's value.
    EXPECT_DOUBLE_EQ(model->lastPreviewOffset, 180.0);
}

TEST_F(TimelineModel, TimeUpdatePostedOnAnotherThreadStepsOnTheMainThread)
{
    model->play();
    std::vector<bool> onMain;
    QObject::connect(model.get(), &TimelineViewModel::currentTimeChanged,
                     [&] { onMain.push_back(QThread::currentThread() == qApp->thread()); });
    model->followClock();
    clock.advance(0.5);
    // The post comes from a second thread and is joined before pumping. Only the main loop's
    // pumping delivers currentTimeChanged, and each delivery records whether it ran on the main
    // thread.
    std::thread([] { base::NotificationCenter::defaultCenter().post(base::notifications::kTimeUpdate); }).join();
    ASSERT_TRUE(test::pumpUntil([&] { return !onMain.empty(); }));
    EXPECT_TRUE(onMain.front());
    // Playback started at 0 and the clock advanced 0.5 s.
    EXPECT_DOUBLE_EQ(model->currentTime(), 0.5);

    model->stopFollowingClock();
    clock.advance(0.5);
    base::NotificationCenter::defaultCenter().post(base::notifications::kTimeUpdate);
    test::drainEvents();
    // After stopFollowingClock, the post is ignored and the time stays at 0.5 although the clock
    // moved.
    EXPECT_DOUBLE_EQ(model->currentTime(), 0.5);
}

} // namespace
