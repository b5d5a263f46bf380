// Zoom blocks on a real zoom row, driven by the real pointer: what a block
// shows at its width, moving it between its neighbours, its menu reaching the
// scene and the preview, and the floating of the selected block.
#include "ui/timeline/ZoomBlockView.h"

#include "ZoomTrackRig.h"
#include "project/LanguageManager.h"
#include "ui/common/SymbolImage.h"
#include "scene/SceneNode.h"
#include "ui/timeline/ResizeHandle.h"
#include "ui/timeline/ZoomTrack.h"

#include <gtest/gtest.h>

namespace {

using namespace daderuz;
using namespace daderuz::ui::timeline;

// Labels step down at 120, 60 and 30 points wide, and the resize handles show only from 60 points
// up.
TEST(ZoomBlockLook, WidthClassesAndZoomText)
{
    // Each case is a width in points, the label expected at it, and whether handles show; the
    // pairs sit one point either side of each threshold.
    const std::tuple<double, ZoomBlockLabel, bool> cases[] = {
        {120, ZoomBlockLabel::full, true},      {119, ZoomBlockLabel::zoomFactor, true},
        {60, ZoomBlockLabel::zoomFactor, true}, {59, ZoomBlockLabel::magnifier, false},
        {30, ZoomBlockLabel::magnifier, false}, {29, ZoomBlockLabel::none, false},
    };
    for (const auto& [width, label, handles] : cases) {
        EXPECT_EQ(zoomBlockLabel(width), label) << width;
        EXPECT_EQ(showsResizeHandles(width), handles) << width;
    }
    // The factor always keeps one decimal, so a whole 2 still reads "2.0x".
    EXPECT_EQ(zoomFactorText(1.5f), QStringLiteral("1.5x"));
    EXPECT_EQ(zoomFactorText(2.0f), QStringLiteral("2.0x"));
}

TEST(ZoomBlockLook, EverySymbolOfTheBlocksMenuAndStripIsDrawn)
{
    namespace s = ui::symbols;
    // A null image would mean the name has no drawing; every symbol of the block's menu and the
    // playback strip is tried at 16 pixels.
    for (const char* name : {s::kHandTapFill, s::kSparkles, s::kMagnifyingglass, s::kTrash, s::kEye, s::kEyeSlash,
                             s::kBackwardEnd, s::kPlay, s::kPause, s::kForwardEnd}) {
        EXPECT_FALSE(ui::symbolImage(QString::fromLatin1(name), 16, Qt::black).isNull()) << name;
    }
}

TEST(ZoomBlockLook, MovesStayBetweenTheNeighboursWithTheLengthKept)
{
    using Times = std::optional<std::pair<double, double>>;
    // Block 2-4 between neighbours at 1 and 8, moved 1.5 s, becomes 3.5-5.5 with its length of 2
    // kept.
    EXPECT_EQ(movedBlockTimes(2, 4, 1, 8, 1.5), Times({3.5, 5.5}));
    // A move of -3 would start it at -1, so it is clamped to start at 1 and ends at 3.
    EXPECT_EQ(movedBlockTimes(2, 4, 1, 8, -3), Times({1, 3})) << "touches the left neighbour";
    // A move of 9 would give 11-13, so the end is clamped to 8 and the start follows to 6.
    EXPECT_EQ(movedBlockTimes(2, 4, 1, 8, 9), Times({6, 8})) << "touches the right neighbour";
    // A NaN move yields no times at all rather than a clamped block.
    EXPECT_EQ(movedBlockTimes(2, 4, 1, 8, std::numeric_limits<double>::quiet_NaN()), std::nullopt);
}

class ZoomBlocks : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without an X server the fixture skips rather than fails.
        DZ_REQUIRE_RIG(test::onXServer(), "an X server (scripts/test starts Xvfb)");
        window = test::showWindow({1100, 80});
        // At scale 0.5 a second takes 50 points, which the point-to-second arithmetic in the tests
        // relies on.
        project.viewModel->setScale(0.5);
        row = test::showRow(project, window.get(), {0, 20, 1000, 40});
        // An always-false condition just runs the event loop for the given span, letting the row
        // lay out its block views.
        test::pumpUntil([] { return false; }, 50);
    }

    ZoomBlockView* view(std::size_t index) const { return row->blockViews().at(index); }
    // The pointer tool works in screen positions, so the bar's centre is mapped to global
    // coordinates.
    QPoint centreOf(std::size_t index) const
    {
        const ZoomBlockView* v = view(index);
        return v->mapToGlobal(v->barRect().center().toPoint());
    }
    void settle() { test::pumpUntil([] { return false; }, 60); }

    // 20 s at scale 0.5 (50 points a second).
    test::TimelineProject project{20, {test::block(1, 4), test::block(6, 8, 1.5f), test::block(9, 13, 3.0f)}};
    std::unique_ptr<QWidget> window;
    ZoomTrack* row = nullptr;
};

TEST_F(ZoomBlocks, WidthDecidesLabelAndHandles)
{
    struct Case {
        double width; // points
        ZoomBlockLabel label;
        bool handles;
    };
    for (const Case c : {Case{119, ZoomBlockLabel::zoomFactor, true}, Case{59, ZoomBlockLabel::magnifier, false},
                         Case{29, ZoomBlockLabel::none, false}}) {
        // Dividing by 50 turns points into seconds: 119 points gives the range 1 to 3.38.
        project.scene().setZoomGroupTimeRange(0, 1, 1 + c.width / 50);
        ZoomBlockView* v = view(0);
        EXPECT_NEAR(v->blockWidth(), c.width, 1e-9);
        EXPECT_EQ(zoomBlockLabel(v->blockWidth()), c.label) << c.width;
        // Handle visibility must follow the same width rule checked by the pure function above.
        EXPECT_EQ(v->leftHandle()->isVisible(), c.handles) << c.width;
        EXPECT_EQ(v->rightHandle()->isVisible(), c.handles) << c.width;
    }
}

TEST_F(ZoomBlocks, DragsStopAtTheEndsAndKeepTheLength)
{
    // The first block dragged far left stops at 0.
    const QPoint first = centreOf(0);
    // The press, an intermediate 30-point step, then the far position, with pauses, so the view
    // receives separate motion events.
    test::pointer(test::at(first) + " mousedown 1 sleep 0.05" + test::at(first - QPoint(30, 0)) + " sleep 0.05" +
                  test::at(first - QPoint(120, 0)) + " sleep 0.05 mouseup 1");
    // The first block 1-4 moved 120 points, 2.4 s, left would start at -1.4; it stops at 0 and
    // keeps its 3 s, ending at 3.
    ASSERT_TRUE(test::pumpUntil([&] { return project.blocks()[0].startTime == 0.0; }));
    EXPECT_EQ(project.blocks()[0].endTime, 3.0);
    // Dragging a block also selects it.
    EXPECT_EQ(project.viewModel->selectedZoomGroupId(), QString::fromStdString(project.blocks()[0].id));

    // The last block dragged far right stops its end at the project's end.
    const QPoint last = centreOf(2);
    test::pointer(test::at(last) + " mousedown 1 sleep 0.05" + test::at(last + QPoint(30, 0)) + " sleep 0.05" +
                  test::at(last + QPoint(900, 0)) + " sleep 0.05 mouseup 1");
    // The last block 9-13 moved 900 points, 18 s, is clamped to end at 20, so it starts at 16.
    ASSERT_TRUE(test::pumpUntil([&] { return project.blocks()[2].endTime == 20.0; }));
    EXPECT_EQ(project.blocks()[2].startTime, 16.0);

    // A middle block stops against its neighbour; 20 points is 0.4 s.
    const QPoint middle = centreOf(1);
    test::pointer(test::at(middle) + " mousedown 1 sleep 0.05" + test::at(middle + QPoint(20, 0)) +
                  " sleep 0.05 mouseup 1");
    // The middle block 6-8 moved 0.4 s becomes 6.4-8.4, still short of the next block at 9.
    ASSERT_TRUE(test::pumpUntil([&] { return project.blocks()[1].startTime > 6.0; }));
    EXPECT_NEAR(project.blocks()[1].startTime, 6.4, 1e-9);
    EXPECT_NEAR(project.blocks()[1].endTime, 8.4, 1e-9);
}

TEST_F(ZoomBlocks, AClickSelectsWithoutMovingAndAShortDragIsNoMove)
{
    const auto before = project.blocks();
    const QPoint middle = centreOf(1);
    // An 8-point move before release counts as a click, not a move.
    test::pointer(test::at(middle) + " mousedown 1 sleep 0.05" + test::at(middle + QPoint(8, 0)) +
                  " sleep 0.05 mouseup 1");
    ASSERT_TRUE(test::pumpUntil([&] { return project.viewModel->selectedZoomGroupId().has_value(); }));
    EXPECT_EQ(project.viewModel->selectedZoomGroupId(), QString::fromStdString(before[1].id));
    // The whole block list is compared, so no start or end may shift.
    EXPECT_EQ(project.blocks(), before);
}

TEST_F(ZoomBlocks, MenuActionsReachTheSceneAndThePreview)
{
    project.settle();
    // The menu of an enabled block offers to disable it, and the other way round.
    std::unique_ptr<ZoomBlockMenu> menu(view(1)->makeMenu());
    // Block 1 starts enabled, so its toggle offers to disable it.
    EXPECT_EQ(menu->toggleAction()->text(), project::localized(QStringLiteral("disable")));
    const QStringList texts{menu->actions()[0]->text(), menu->actions()[2]->text(), menu->actions()[3]->text()};
    EXPECT_EQ(texts, (QStringList{project::localized(QStringLiteral("remove")),
                                  project::localized(QStringLiteral("enable_all")),
                                  project::localized(QStringLiteral("disable_all"))}));

    project.redraws.redraws = 0;
    menu->toggleAction()->trigger();
    EXPECT_TRUE(project.blocks()[1].isDisabled);
    EXPECT_GT(project.redraws.redraws, 0) << "the preview redraws";
    // Disabling only redraws; the camera path is not queued for recomputation.
    EXPECT_FALSE(project.scene().isCameraMoveUpdatePending()) << "no recomputation";
    settle();
    const QImage picture = window->grab().toImage();
    // The row at x 990 is beyond the last block, which ends at 13 s, 650 points, so it shows the
    // plain background.
    const QColor background = picture.pixelColor(row->mapTo(window.get(), QPoint(990, 20)));
    for (std::size_t i : {1u, 2u}) {
        // Inside the bar, clear of its label and its corners.
        const QPoint probe = view(i)->mapTo(window.get(), (view(i)->barRect().topLeft() + QPointF(8, 8)).toPoint());
        // The disabled block 1 is drawn at 0.3 opacity and the enabled block 2 at 0.8; the pixel
        // must match the accent blended over the background to within 3 levels.
        const double alpha = i == 1 ? 0.3 : 0.8;
        const QColor seen = picture.pixelColor(probe);
        const QColor accent(88, 182, 15);
        EXPECT_NEAR(seen.red(), alpha * accent.red() + (1 - alpha) * background.red(), 3) << i;
        EXPECT_NEAR(seen.green(), alpha * accent.green() + (1 - alpha) * background.green(), 3) << i;
        EXPECT_NEAR(seen.blue(), alpha * accent.blue() + (1 - alpha) * background.blue(), 3) << i;
    }

    // A fresh menu is made because the toggle's text reflects the block's state when the menu is
    // built.
    menu.reset(view(1)->makeMenu());
    EXPECT_EQ(menu->toggleAction()->text(), project::localized(QStringLiteral("enable")));
    menu->toggleAction()->trigger();
    EXPECT_FALSE(project.blocks()[1].isDisabled);

    menu->disableAllAction()->trigger();
    EXPECT_TRUE(std::ranges::all_of(project.blocks(), &project::TimelineZoomGroup::isDisabled));
    menu->enableAllAction()->trigger();
    EXPECT_TRUE(std::ranges::none_of(project.blocks(), &project::TimelineZoomGroup::isDisabled));

    // Remove clears a selection of another block too, and the row drops the view.
    project.viewModel->selectZoomGroup(0);
    const std::string removed = project.blocks()[1].id;
    project.redraws.redraws = 0;
    menu->removeAction()->trigger();
    EXPECT_EQ(project.blocks().size(), 2u);
    EXPECT_FALSE(project.viewModel->selectedZoomGroupId().has_value());
    EXPECT_GT(project.redraws.redraws, 0);
    EXPECT_EQ(row->blockView(removed), nullptr);
    // The menu's block is gone: its actions now change nothing.
    const auto two = project.blocks();
    // The menu's block is gone, so neither action may touch the remaining two.
    menu->toggleAction()->trigger();
    menu->removeAction()->trigger();
    EXPECT_EQ(project.blocks(), two);
}

TEST_F(ZoomBlocks, AMovedBlockZoomsAtItsNewPlaceOnceRecomputed)
{
    project.settle();
    // Block 9-13 at zoom 3, dragged 100 points (2 s) right: 11-15.
    const QPoint last = centreOf(2);
    // 100 points at 50 points a second is a 2 s move, so the block 9-13 becomes 11-15.
    test::pointer(test::at(last) + " mousedown 1 sleep 0.05" + test::at(last + QPoint(100, 0)) +
                  " sleep 0.05 mouseup 1");
    ASSERT_TRUE(test::pumpUntil([&] { return project.blocks()[2].startTime == 11.0; }));
    // A move, unlike a disable, queues the camera path for recomputation.
    ASSERT_TRUE(project.scene().isCameraMoveUpdatePending());
    ASSERT_TRUE(project.settle());
    // At 13 s, inside 11-15, the recomputed path must apply the block's zoom of 3.
    project.scene().updateFrame(13.0);
    // The video plane's scale is the scene's base scale times 3, to within 0.05.
    EXPECT_NEAR(project.scene().videoPlaneNode()->scale.x, project.scene().scale.get() * 3.0, 0.05);
}

TEST_F(ZoomBlocks, TheSelectedBlockFloatsWhileNotHeld)
{
    ZoomBlockView* first = view(0);
    ZoomBlockView* second = view(1);
    const QPoint at = centreOf(0);

    test::pointer(test::at(at) + " click 1");
    ASSERT_TRUE(test::pumpUntil([&] { return first->isSelected(); }));
    EXPECT_TRUE(first->isFloating());
    // Floating moves the selected block up and down by at most 2 points.
    ASSERT_TRUE(test::pumpUntil([&] { return first->verticalOffset() != 0; }));
    EXPECT_LE(std::abs(first->verticalOffset()), 2.0);

    // The button is held without release, so the press turns into a long press.
    test::pointer(test::at(at) + " mousedown 1");
    ASSERT_TRUE(test::pumpUntil([&] { return first->isLongPressed(); }));
    EXPECT_FALSE(first->isFloating()) << "pressing stops the floating";
    EXPECT_EQ(first->verticalOffset(), 0.0);
    // A held block shows a closed hand and, after release, an open one.
    EXPECT_EQ(first->cursor().shape(), Qt::ClosedHandCursor);

    test::pointer(" mouseup 1");
    ASSERT_TRUE(test::pumpUntil([&] { return !first->isLongPressed(); }));
    EXPECT_TRUE(first->isFloating()) << "letting go resumes it";
    EXPECT_EQ(first->cursor().shape(), Qt::OpenHandCursor);

    // The handle's place is taken before selection so floating can be checked not to move it.
    const QRect handle = second->leftHandle()->geometry();
    test::pointer(test::at(centreOf(1)) + " click 1");
    ASSERT_TRUE(test::pumpUntil([&] { return second->isSelected(); }));
    EXPECT_FALSE(first->isFloating()) << "selecting another stops the first";
    EXPECT_EQ(first->verticalOffset(), 0.0);
    EXPECT_TRUE(second->isFloating());
    // The second block must actually be floating, by more than a point, before its handle is
    // compared.
    ASSERT_TRUE(test::pumpUntil([&] { return std::abs(second->verticalOffset()) > 1; }));
    EXPECT_EQ(second->leftHandle()->geometry(), handle) << "the handles do not float";
}

} // namespace
