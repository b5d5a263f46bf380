// The play heads' places, the control strip's time text and buttons.
#include "ui/timeline/PlayHead.h"
#include "ui/timeline/PlaybackControls.h"

#include "ZoomTrackRig.h"
#include "ui/common/SymbolImage.h"

#include <QLabel>
#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace daderuz;
using namespace daderuz::ui::timeline;

// The cases show that a head sits 100 points per second at scale 1: the main head at 4 s is at
// 400, and at 12 s it is clamped to the 10 s end, giving 1000.
TEST(PlayHeadPlace, FollowsTheLiveHeadAndStopsAtTheEnd)
{
    struct Case {
        const char* what;
        PlayHeadType active;
        double lastTime, currentTime, duration, scale, x;
    };
    // With the preview head live, x comes from lastTime, not currentTime, so 3 s gives 300 at
    // scale 1 and 600 at scale 2, whatever currentTime is.
    const Case cases[] = {
        {"main head at the current time", PlayHeadType::main, 1, 4, 10, 1, 400},
        {"main head past the end stays at the end", PlayHeadType::main, 1, 12, 10, 1, 1000},
        {"preview live: the head stays at the last time", PlayHeadType::preview, 3, 7, 10, 1, 300},
        {"preview live past the end: the last time as it is", PlayHeadType::preview, 3, 12, 10, 1, 300},
        {"doubling the scale doubles x", PlayHeadType::main, 1, 4, 10, 2, 800},
        {"doubling the scale doubles x (preview)", PlayHeadType::preview, 3, 7, 10, 2, 600},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(playHeadX(c.active, c.lastTime, c.currentTime, c.duration, c.scale), c.x) << c.what;
    // previewPlayHeadX clamps its own time to the duration: 14 s against a 10 s end gives 1000,
    // not 1400.
    EXPECT_DOUBLE_EQ(previewPlayHeadX(4, 10, 1), 400);
    EXPECT_DOUBLE_EQ(previewPlayHeadX(14, 10, 1), 1000) << "never beyond the end";
    EXPECT_DOUBLE_EQ(previewPlayHeadX(4, 10, 2), 800);
}

TEST(PlayHeadPlace, TimeText)
{
    // Hundredths are cut, not rounded (59.999 gives 0:59.99, not 1:00.00). Minutes do not roll
    // into hours (3600 s gives 60:00.00), and NaN reads as zero.
    const std::pair<double, const char*> cases[] = {
        {75.456, "1:15.45"}, {0, "0:00.00"},     {3600, "60:00.00"},
        {59.999, "0:59.99"}, {61.5, "1:01.50"},  {std::numeric_limits<double>::quiet_NaN(), "0:00.00"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(timelineTimeText(seconds).toStdString(), text) << seconds;
}

// The heads and the strip as widgets, following a real view model.
class PlayHeadViews : public ::testing::Test {
protected:
    // Each widget test needs an X server, so the rig check runs before the fixture's project is
    // used.
    void SetUp() override { DZ_REQUIRE_RIG(test::onXServer(), "an X server (scripts/test starts Xvfb)"); }
    // The 10 s duration is what the later checks use: the duration label's 0:10.00 and the clamps
    // to x = 1000 at scale 1 or 500 at scale 0.5.
    test::TimelineProject project{10};
};

TEST_F(PlayHeadViews, HeadsMoveWithTheModelAndDrawTheirColour)
{
    auto window = test::showWindow({1200, 120});
    auto& vm = *project.viewModel;
    auto* head = new PlayHead(vm, PlayHeadType::main, 100, window.get());
    auto* preview = new PlayHeadPreview(vm, 0, 100, window.get());
    head->show();
    preview->show();

    vm.setCurrentTime(4.0);
    EXPECT_EQ(head->x(), 400);
    EXPECT_EQ(head->height(), 100);
    // At scale 0.5 the same 4 s maps to 4 × 0.5 × 100 = 200.
    vm.setScale(0.5);
    EXPECT_EQ(head->x(), 200) << "the scale moves the head";
    head->setActivePlayHead(PlayHeadType::preview);
    vm.setLastTime(2.0);
    vm.setCurrentTime(9.0);
    // 2 s of last time × 0.5 × 100 gives 100; the current time of 9 s is ignored while the preview
    // head is live.
    EXPECT_EQ(head->x(), 100) << "at the last time while the preview is live";
    preview->setCurrentPreviewTime(30.0);
    // 30 s is clamped to the 10 s end: 10 × 0.5 × 100 = 500.
    EXPECT_EQ(preview->x(), 500) << "never past the end";

    const QImage picture = window->grab().toImage();
    EXPECT_EQ(picture.pixelColor(100, 50), QColor(255, 59, 48)) << "red main head";
    // Both column 100 and column 101 are red, so the main head's line covers at least two pixels
    // from its x.
    EXPECT_EQ(picture.pixelColor(101, 50), QColor(255, 59, 48));
    EXPECT_EQ(picture.pixelColor(500, 50), QColor(255, 149, 0)) << "orange preview head";
}

TEST_F(PlayHeadViews, ControlStripShowsTimesAndDrivesPlayback)
{
    auto window = test::showWindow({400, 60});
    auto& vm = *project.viewModel;
    auto* controls = new PlaybackControls(vm, window.get());
    controls->show();
    // The predicate never holds, so this just turns the event loop for 50 ms and lets the strip
    // lay itself out before sizes are read.
    test::pumpUntil([] { return false; }, 50);

    EXPECT_EQ(controls->buttonGroup()->size(), QSize(144, 32));
    EXPECT_EQ(controls->durationLabel()->text(), QStringLiteral("0:10.00"));
    vm.setCurrentTime(75.456);
    EXPECT_EQ(controls->currentTimeLabel()->text(), QStringLiteral("1:15.45"));
    vm.setCurrentTime(4.0);

    // A real click on the middle button plays; the label turns to pause.
    EXPECT_EQ(controls->playPauseButton()->symbol(), QLatin1String(ui::symbols::kPlay));
    // (16, 16) is the middle of the 32-point button, mapped to screen coordinates for the pointer
    // command.
    const QPoint middle = controls->playPauseButton()->mapToGlobal(QPoint(16, 16));
    test::pointer(test::at(middle) + " click 1");
    ASSERT_TRUE(test::pumpUntil([&] { return vm.isPlaying(); }));
    EXPECT_EQ(controls->playPauseButton()->symbol(), QLatin1String(ui::symbols::kPause));

    // Jumping neither starts nor stops playback.
    controls->forwardButton()->click();
    EXPECT_TRUE(vm.isPlaying());
    // Jumping forward sets both the current and the last time to the 10 s end; jumping back sets
    // both to 0.
    EXPECT_EQ(vm.currentTime(), 10.0);
    EXPECT_EQ(vm.lastTime(), 10.0);
    controls->backwardButton()->click();
    EXPECT_TRUE(vm.isPlaying());
    EXPECT_EQ(vm.currentTime(), 0.0);
    EXPECT_EQ(vm.lastTime(), 0.0);

    controls->playPauseButton()->click();
    EXPECT_FALSE(vm.isPlaying());
    EXPECT_EQ(controls->playPauseButton()->symbol(), QLatin1String(ui::symbols::kPlay));
    // A jump while paused still moves the time, and the label follows it to 0:10.00.
    controls->forwardButton()->click();
    EXPECT_FALSE(vm.isPlaying());
    EXPECT_EQ(controls->currentTimeLabel()->text(), QStringLiteral("0:10.00"));
}

// The time labels have monospaced digits: the buttons do not move while the
// time runs, whatever digits it shows.
TEST_F(PlayHeadViews, ControlStripStaysPutWhileTheTimeRuns)
{
    auto window = test::showWindow({400, 60});
    auto& vm = *project.viewModel;
    auto* controls = new PlaybackControls(vm, window.get());
    controls->show();
    test::pumpUntil([] { return false; }, 50);

    for (QLabel* label : {controls->currentTimeLabel(), controls->durationLabel()}) {
        const QFontMetrics metrics(label->font());
        // Every digit, ':' and '.' must have the width of '0', so any time text of one shape has
        // one width.
        const int width = metrics.horizontalAdvance(QStringLiteral("0"));
        for (QChar digit : QStringLiteral("123456789:."))
            EXPECT_EQ(metrics.horizontalAdvance(digit), width) << "'" << QString(digit).toStdString() << "'";
        EXPECT_TRUE(QFontInfo(label->font()).fixedPitch()) << QFontInfo(label->font()).family().toStdString();
        EXPECT_EQ(label->font().pixelSize(), 12);
        EXPECT_EQ(label->font().weight(), QFont::Medium);
    }
    std::optional<int> groupX;
    // The first time sets the reference x of the button group; each later time, drawn with other
    // digits, must leave the group at that same x.
    for (double time : {1.11, 0.0, 8.88, 4.44, 7.77}) {
        vm.setCurrentTime(time);
        test::pumpUntil([] { return false; }, 20);
        const int x = controls->buttonGroup()->mapTo(window.get(), QPoint()).x();
        if (!groupX)
            groupX = x;
        EXPECT_EQ(x, *groupX) << "at " << controls->currentTimeLabel()->text().toStdString();
    }
}

} // namespace
