// The timeline's content: the rows' layout, hover scrubbing with its
// throttle, clicks that seek, pinch and Ctrl + wheel zoom, playback start and
// block edits reaching the scene; then on the X server with the real pointer
// over a real scene and its preview, and a picture of the whole content.
#include "ui/timeline/TimelineContent.h"

#include "TimelineTestProject.h"
#include "ZoomTrackRig.h"

#include "base/SettingsKeys.h"
#include "base/UserDefaults.h"
#include "ui/editor/MetalView.h"
#include "ui/timeline/PlayHead.h"
#include "ui/timeline/TimelineGeometry.h"
#include "ui/timeline/TimelineRuler.h"
#include "ui/timeline/TimelineViewModel.h"
#include "ui/timeline/VideoTrack.h"
#include "ui/timeline/ZoomTrack.h"

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using namespace daderuz;
using namespace daderuz::ui::timeline;

TEST(TrackRowsLayout, RowsShareTheHeightBelowTheRulerAndNeverShrinkUnderAHundred)
{
    struct Case {
        double timelineHeight, height, track, content, heads;
    };
    const Case cases[] = {
        {160, 160, 62, 52.7, 128},
        {60, 100, 32, 27.2, 68},
        {100, 100, 32, 27.2, 68},
        {236, 236, 100, 85, 204},
    };
    for (const auto& c : cases) {
        const auto l = TrackRowsLayout::forHeight(c.timelineHeight);
        EXPECT_DOUBLE_EQ(l.height, c.height) << c.timelineHeight;
        EXPECT_DOUBLE_EQ(l.trackHeight, c.track) << c.timelineHeight;
        EXPECT_NEAR(l.trackContentHeight, c.content, 1e-9) << c.timelineHeight;
        EXPECT_DOUBLE_EQ(l.playHeadHeight, c.heads) << c.timelineHeight;
    }
    EXPECT_DOUBLE_EQ(timelineTimeAt(1000, 1000, 10), 10.0);
    EXPECT_DOUBLE_EQ(timelineTimeAt(1500, 1000, 10), 10.0);
    EXPECT_DOUBLE_EQ(timelineTimeAt(-3, 1000, 10), 0.0);
    EXPECT_DOUBLE_EQ(timelineTimeAt(5, 0, 0), 0.0);
}

// A 20 s project (a microphone tone on request) with its content, on a
// driven clock and settings of its own.
class TrackRows : public testing::Test {
protected:
    explicit TrackRows(bool microphone = false)
        : project({.seconds = 20, .microphone = microphone}),
          defaults(settingsDir.filePath(QStringLiteral("s.conf")))
    {
        model = std::make_unique<TimelineViewModel>(QStringLiteral("rows"), project.path(), *project.document,
                                                    project.duration(), clock);
        content = std::make_unique<TimelineContent>(*model, 160, PlayHeadType::main, 0, clock, defaults);
    }
    ~TrackRows() override
    {
        content.reset();
        model.reset();
    }

    double x(double seconds) const { return xForTime(seconds, model->scale()); }
    void settle() { test::pumpUntil([] { return false; }, 20); }

    base::ManualClock clock{5'000'000'000};
    test::TimelineTestProject project;
    QTemporaryDir settingsDir;
    base::UserDefaults defaults;
    std::unique_ptr<TimelineViewModel> model;
    std::unique_ptr<TimelineContent> content;
};

TEST_F(TrackRows, ViewsStackAsTheLayoutSaysAndTheWidthFollowsTheZoom)
{
    EXPECT_EQ(content->size(), QSize(2000, 160));
    EXPECT_EQ(content->ruler()->geometry(), QRect(0, 0, 2000, 32));
    EXPECT_EQ(content->videoTrack()->geometry(), QRect(0, 32, 2000, 62));
    EXPECT_EQ(content->zoomTrack()->geometry(), QRect(0, 98, 2000, 62));
    EXPECT_DOUBLE_EQ(content->zoomTrack()->trackContentHeight(), 62 * 0.85);
    EXPECT_EQ(content->playHead()->geometry().top(), 32);
    EXPECT_EQ(content->playHead()->height(), 128);
    model->setScale(0.25);
    EXPECT_EQ(content->width(), 500);
    content->setTimelineHeight(60);
    EXPECT_EQ(content->height(), 100);
    EXPECT_EQ(content->zoomTrack()->geometry(), QRect(0, 68, 500, 32));
}

TEST_F(TrackRows, HoverScrubsThePreviewThrottledAndLeavingReturnsToTheCommittedTime)
{
    model->setLastTime(4);
    model->setCurrentTime(4);
    clock.advance(1.0);
    content->hoverMoved(x(7.5));
    EXPECT_EQ(content->activePlayHead(), PlayHeadType::preview);
    EXPECT_DOUBLE_EQ(content->previewPlayHeadTime(), 7.5);
    EXPECT_DOUBLE_EQ(model->currentTime(), 7.5);
    EXPECT_DOUBLE_EQ(model->lastTime(), 4.0);
    EXPECT_DOUBLE_EQ(content->zoomTrack()->currentPreviewTime(), 7.5);

    clock.advance(0.010); // under the default 20 ms: dropped, leaving no trace
    content->hoverMoved(x(9));
    EXPECT_DOUBLE_EQ(model->currentTime(), 7.5);
    clock.advance(0.012); // 22 ms after the last accepted move
    content->hoverMoved(x(9));
    EXPECT_DOUBLE_EQ(model->currentTime(), 9.0);

    base::Defaults::setThrottleInterval(0, defaults); // read at every move
    content->hoverMoved(x(10));
    content->hoverMoved(x(11));
    EXPECT_DOUBLE_EQ(model->currentTime(), 11.0);
    content->hoverMoved(x(25)); // past the end
    EXPECT_DOUBLE_EQ(model->currentTime(), 20.0);

    content->hoverEnded();
    EXPECT_EQ(content->activePlayHead(), PlayHeadType::main);
    EXPECT_DOUBLE_EQ(model->currentTime(), 4.0);
    EXPECT_DOUBLE_EQ(content->previewPlayHeadTime(), 4.0);
    test::pumpUntil([&] { return content->previewPlayHeadOpacity() == 0.0; }, 1000);
    EXPECT_EQ(content->previewPlayHeadOpacity(), 0.0);

    model->play();
    const double playing = model->currentTime();
    content->hoverMoved(x(2));
    EXPECT_EQ(content->activePlayHead(), PlayHeadType::main);
    EXPECT_DOUBLE_EQ(model->currentTime(), playing);
    model->setCurrentTime(6);
    content->hoverEnded();
    EXPECT_DOUBLE_EQ(model->currentTime(), 6.0);
    model->pause();
}

// Whatever ends a scrub, the time the pointer hovered is never played nor
// committed: playback starts, a pause stops, at the committed time; a jump
// goes where it goes. Both heads stand at the committed time after it.
TEST_F(TrackRows, PlaybackStartPauseAndJumpsEndAScrubAtTheCommittedTime)
{
    base::Defaults::setThrottleInterval(0, defaults);
    const struct {
        const char* name;
        void (TimelineViewModel::*operation)();
        double committed;
    } cases[] = {
        {"play", &TimelineViewModel::play, 3.0},
        {"pause", &TimelineViewModel::pause, 3.0},
        {"jump to the start", &TimelineViewModel::seekToStart, 0.0},
        {"jump to the end", &TimelineViewModel::seekToEnd, 20.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        content->clicked(x(3));
        content->hoverMoved(x(12)); // the pointer never seen leaving
        ASSERT_EQ(content->activePlayHead(), PlayHeadType::preview);
        ASSERT_DOUBLE_EQ(model->currentTime(), 12.0);
        (model.get()->*c.operation)();
        settle();
        EXPECT_FALSE(model->isScrubbing());
        EXPECT_EQ(content->activePlayHead(), PlayHeadType::main);
        EXPECT_DOUBLE_EQ(model->lastTime(), c.committed);
        EXPECT_DOUBLE_EQ(model->currentTime(), c.committed);
        EXPECT_DOUBLE_EQ(content->previewPlayHeadTime(), c.committed);
        model->pause();
    }
}

class TrackRowsWithAudio : public TrackRows {
protected:
    TrackRowsWithAudio() : TrackRows(true) {}
};

TEST_F(TrackRowsWithAudio, AClickSeeksBothTimesWithinTheProjectAndRestartsPlayingAudioThere)
{
    content->clicked(content->contentWidth());
    EXPECT_EQ(model->currentTime(), 20.0);
    EXPECT_EQ(model->lastTime(), 20.0);
    content->clicked(-40);
    EXPECT_EQ(model->currentTime(), 0.0);
    EXPECT_EQ(model->lastTime(), 0.0);

    auto* mic = project.scene->microphonePlayer.get();
    ASSERT_NE(mic, nullptr);
    model->setCurrentTime(2);
    model->play();
    settle();
    content->clicked(x(12.5));
    EXPECT_TRUE(model->isPlaying());
    EXPECT_TRUE(mic->isPlaying());
    EXPECT_NEAR(mic->currentTime(), 12.5, 0.3);
    EXPECT_DOUBLE_EQ(model->lastTime(), 12.5);
    model->pause();
}

TEST_F(TrackRows, PinchChangesCompoundOnTheCurrentScaleWithinTheBounds)
{
    testing::internal::CaptureStdout(); // no scroll area: the offsets are only announced
    content->pinchChanged(1.1);
    EXPECT_DOUBLE_EQ(model->scale(), 1.0) << "written one turn later";
    settle();
    EXPECT_DOUBLE_EQ(model->scale(), 1.1);
    content->pinchChanged(1.2);
    settle();
    EXPECT_NEAR(model->scale(), 1.32, 1e-12);
    content->pinchChanged(10);
    settle();
    EXPECT_DOUBLE_EQ(model->scale(), model->maxScale);
    content->pinchEnded();
    EXPECT_FALSE(content->isPinchStarted());
    content->pinchChanged(0.01);
    content->pinchEnded();
    settle();
    EXPECT_DOUBLE_EQ(model->scale(), model->minScale);
    const std::string out = testing::internal::GetCapturedStdout();
    std::size_t measured = 0;
    for (auto at = out.find("timelineScrollView is nil"); at != std::string::npos;
         at = out.find("timelineScrollView is nil", at + 1))
        ++measured;
    EXPECT_EQ(measured, 4u) << "at the first change and at the end of each pinch";

    // The platform's pinch over one of the rows' views.
    model->setScale(1.0);
    quint64 timestamp = 1000;
    const auto send = [&](Qt::NativeGestureType type, double value) {
        QNativeGestureEvent e(type, QPointingDevice::primaryPointingDevice(), 2, QPointF(50, 10), QPointF(50, 10),
                              QPointF(50, 10), value, QPointF());
        e.setTimestamp(timestamp += 8);
        QCoreApplication::sendEvent(content->zoomTrack(), &e);
    };
    send(Qt::BeginNativeGesture, 0);
    send(Qt::ZoomNativeGesture, 0.005); // under a hundredth: not yet a pinch
    EXPECT_FALSE(content->isPinchStarted());
    send(Qt::ZoomNativeGesture, 0.095);
    EXPECT_TRUE(content->isPinchStarted());
    settle();
    EXPECT_NEAR(model->scale(), 1.005 * 1.095, 1e-12);
    send(Qt::EndNativeGesture, 0);
    EXPECT_FALSE(content->isPinchStarted());
}

TEST_F(TrackRows, BlockEditsFromTheZoomRowReachTheSceneOnEveryChange)
{
    project.scene->scenes.set({test::block(2, 4), test::block(8, 9)});
    int announced = 0;
    QObject::connect(model.get(), &TimelineViewModel::changed, [&] { ++announced; });
    emit content->zoomTrack()->scenesUpdateRequested(1, 8.5, 9.5);
    emit content->zoomTrack()->scenesUpdateRequested(1, 8.75, 9.75);
    EXPECT_EQ(project.scene->scenes.get()[1].startTime, 8.75);
    EXPECT_EQ(project.scene->scenes.get()[1].endTime, 9.75);
    EXPECT_EQ(announced, 2);
    emit content->zoomTrack()->scenesUpdateRequested(7, 1, 2); // names no block
    EXPECT_EQ(project.scene->scenes.get().size(), 2u);
}

// On the X server: the content in a scroll area over the preview of a
// project whose every frame tells its number (10 frames a second).
class TrackRowsOnScreen : public testing::Test {
protected:
    void SetUp() override
    {
        DZ_REQUIRE_RIG(test::onXServer(), "an X server (scripts/test starts Xvfb)");
        base::Defaults::setThrottleInterval(0);
        project = std::make_unique<test::TimelineTestProject>(
            test::TimelineTestProject::Options{.seconds = 8, .screenMovie = true, .numberedMovie = true});
        project->scene->showCameraVideo.set(false);
        project->scene->scenes.set({test::block(1, 2.5), test::block(5, 6, 3.0f)});
        model = std::make_unique<TimelineViewModel>(QStringLiteral("screen"), project->path(), *project->document, 8);
        model->setScale(1.0);

        window = test::showWindow({1040, 380});
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        preview = new ui::MetalView(*project->scene, window.get());
        preview->setFixedSize(320, 180);
        layout->addWidget(preview, 0, Qt::AlignHCenter);
        area = new QScrollArea(window.get());
        content = new TimelineContent(*model, 160);
        area->setWidget(content);
        area->setFixedHeight(200);
        layout->addWidget(area);
        model->timelineScrollView = area;
        QObject::connect(model.get(), &TimelineViewModel::currentTimeChanged, preview,
                         &ui::MetalView::setCurrentTime);
        ASSERT_TRUE(test::pumpUntil([&] { return texture().has_value(); }));
    }
    void TearDown() override
    {
        window.reset();
        model.reset();
        base::Defaults::setThrottleInterval(base::settings::kDefaultThrottleInterval);
    }

    std::optional<platform::VideoFrame>& texture() { return preview->coordinator().delegate().videoTexture; }
    QPoint contentPoint(double seconds, int y) const
    {
        return content->mapToGlobal(QPoint(static_cast<int>(xForTime(seconds, model->scale())), y));
    }
    bool shows(int frame)
    {
        return test::pumpUntil([&] { return texture() && test::frameNumber(*texture()) == frame; });
    }

    test::HeldStdout quiet;
    std::unique_ptr<test::TimelineTestProject> project;
    std::unique_ptr<TimelineViewModel> model;
    std::unique_ptr<QWidget> window;
    ui::MetalView* preview = nullptr;
    QScrollArea* area = nullptr;
    TimelineContent* content = nullptr;
};

TEST_F(TrackRowsOnScreen, ThePointerScrubsThePreviewAndAClickCommitsIt)
{
    // Over the ruler and then over the video row: the preview shows the
    // recording's frame at the time under the pointer.
    test::pointer(test::at(contentPoint(3.45, 10)));
    ASSERT_TRUE(shows(34)) << "shows " << (texture() ? test::frameNumber(*texture()) : -1);
    EXPECT_EQ(content->activePlayHead(), PlayHeadType::preview);
    test::pointer(test::at(contentPoint(6.25, 60)));
    ASSERT_TRUE(shows(62));
    EXPECT_NEAR(model->currentTime(), 6.25, 0.011);
    EXPECT_EQ(model->lastTime(), 0.0);

    // A click on a block seeks as well (the block is selected by its own click).
    test::pointer(test::at(contentPoint(5.5, 130)) + " click 1");
    ASSERT_TRUE(test::pumpUntil([&] { return model->lastTime() > 5; }));
    EXPECT_NEAR(model->lastTime(), 5.5, 0.011);
    ASSERT_TRUE(test::pumpUntil([&] { return model->selectedZoomGroupId().has_value(); }));

    // A click on an empty stretch of the zoom row seeks and adds a block there
    // (once the row knows its free stretches, half a second after showing).
    ASSERT_TRUE(test::pumpUntil([&] { return !content->zoomTrack()->gaps().empty(); }));
    test::pointer(test::at(contentPoint(3.25, 130)) + " click 1");
    ASSERT_TRUE(test::pumpUntil([&] { return model->lastTime() < 4; }));
    EXPECT_NEAR(model->lastTime(), 3.25, 0.011);
    ASSERT_TRUE(test::pumpUntil([&] { return project->scene->scenes.get().size() == 3; }));
    const double added = project->scene->scenes.get()[1].startTime; // fitted into the gap 2.5 ... 4.8
    EXPECT_GE(added, 2.5);
    EXPECT_LE(added, 3.25);

    // Leaving returns the preview to the committed time.
    test::pointer(" mousemove 1030 10");
    ASSERT_TRUE(test::pumpUntil([&] { return content->activePlayHead() == PlayHeadType::main; }));
    EXPECT_NEAR(model->currentTime(), 3.25, 0.011);
    EXPECT_TRUE(shows(32));

    // Ctrl + wheel up over the rows: one notch enlarges by 1.1.
    test::pointer(test::at(contentPoint(2, 60)) + " keydown ctrl click 4 keyup ctrl");
    ASSERT_TRUE(test::pumpUntil([&] { return model->scale() != 1.0; }));
    EXPECT_NEAR(model->scale(), 1.1, 1e-12);
    EXPECT_EQ(area->horizontalScrollBar()->value(), 0) << "not scrolled sideways";
}

// A block's menu takes the pointer while it is open (the pointer is off the
// timeline then); when it closes over the timeline, the time (and the
// preview's picture) stays with the play heads.
TEST_F(TrackRowsOnScreen, ClosingABlocksMenuKeepsTheTimeWithThePlayHeads)
{
    test::pointer(test::at(contentPoint(3.45, 60)) + " click 1");
    ASSERT_TRUE(test::pumpUntil([&] { return model->lastTime() > 3; }));
    const struct {
        const char* name;
        std::string close;
    } cases[] = {{"closed by a click beside it", " click 1"}, {"closed with Escape", " key Escape"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Moved there (from beside it: a move to where it stands is none).
        test::pointer(test::at(contentPoint(5, 130)) + " sleep 0.1" + test::at(contentPoint(5.5, 130)));
        ASSERT_TRUE(shows(55));
        test::pointer(" click 3");
        ASSERT_TRUE(test::pumpUntil([] { return QApplication::activePopupWidget() != nullptr; }));
        QWidget* menu = QApplication::activePopupWidget();
        const QPoint beside = menu->geometry().topLeft() - QPoint(40, 0);
        test::pointer((c.close == " click 1" ? test::at(beside) : std::string()) + c.close);
        ASSERT_TRUE(test::pumpUntil([] { return QApplication::activePopupWidget() == nullptr; }));
        test::pumpUntil([] { return false; }, 300);
        // The time the label shows and the picture are those of the live head.
        const double head = content->activePlayHead() == PlayHeadType::preview ? content->previewPlayHeadTime()
                                                                                : model->lastTime();
        EXPECT_NEAR(model->currentTime(), head, 0.011);
        EXPECT_GT(model->currentTime(), 3) << "not the start of the recording";
        const double frame = model->currentTime() * 10;
        EXPECT_TRUE(test::pumpUntil([&] { return texture() && std::abs(test::frameNumber(*texture()) - frame) <= 1; }))
            << "the preview shows frame " << (texture() ? test::frameNumber(*texture()) : -1) << " at "
            << model->currentTime();
    }
}

// However the pointer comes off the content, also without crossing its edge
// (a jump to another part of the window, a window of ours mapped under it),
// the scrub ends: the time, the heads and the picture are the committed
// time's.
TEST_F(TrackRowsOnScreen, ThePointerTakenOffTheContentAnyWayEndsTheScrub)
{
    test::pointer(test::at(contentPoint(3.45, 60)) + " click 1");
    ASSERT_TRUE(test::pumpUntil([&] { return model->lastTime() > 3; }));
    const double committed = model->lastTime();
    std::unique_ptr<QWidget> cover;
    const struct {
        const char* name;
        std::function<void()> away;
    } cases[] = {
        {"a jump to the preview", [&] { test::pointer(test::at(preview->mapToGlobal(preview->rect().center()))); }},
        {"a window of ours mapped under it",
         [&] {
             cover = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::FramelessWindowHint
                                                            | Qt::X11BypassWindowManagerHint);
             cover->setGeometry(QRect(contentPoint(5, 20), QSize(300, 120)));
             cover->show();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::pointer(test::at(contentPoint(6, 60)) + " sleep 0.1" + test::at(contentPoint(6.25, 60)));
        ASSERT_TRUE(shows(62));
        ASSERT_EQ(content->activePlayHead(), PlayHeadType::preview);
        c.away();
        EXPECT_TRUE(test::pumpUntil([&] { return content->activePlayHead() == PlayHeadType::main; }, 3000));
        EXPECT_DOUBLE_EQ(model->currentTime(), committed);
        EXPECT_DOUBLE_EQ(content->previewPlayHeadTime(), committed);
        EXPECT_TRUE(shows(34));
        cover.reset();
    }
}

TEST_F(TrackRowsOnScreen, PictureOfTheWholeContent)
{
    model->setLastTime(3.0);
    model->setCurrentTime(3.0);
    test::pointer(test::at(contentPoint(6.5, 60)));
    ASSERT_TRUE(test::pumpUntil([&] { return content->previewPlayHeadOpacity() == 1.0; }));
    ASSERT_TRUE(test::pumpUntil([&] { return !content->zoomTrack()->gaps().empty(); }));
    test::pumpUntil([] { return false; }, 300);
    // From the screen: the preview head's fade is drawn by the window, not by a grab of the widget.
    const QPoint origin = content->mapToGlobal(QPoint(0, 0));
    const QImage picture =
        window->screen()->grabWindow(0, origin.x(), origin.y(), content->width(), content->height()).toImage();
    if (const QString shot = test::shotPath(QStringLiteral("timeline-content.png")); !shot.isEmpty())
        picture.save(shot);
    EXPECT_EQ(picture.size(), QSize(800, 160) * picture.devicePixelRatio());

    const auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 &&
               std::abs(a.blue() - b.blue()) < 40;
    };
    const QColor red = picture.pixelColor(301, 100);
    const QColor orange = picture.pixelColor(651, 100);
    EXPECT_TRUE(near(red, QColor(255, 59, 48))) << red.name().toStdString();
    EXPECT_TRUE(near(orange, QColor(255, 149, 0))) << orange.name().toStdString();
    // A major tick at 2 s runs down the lower half of the ruler, dark against the window.
    EXPECT_LT(picture.pixelColor(200, 28).lightness(), picture.pixelColor(190, 28).lightness());
}

} // namespace
