// Every zoom-block gesture of the real views (the zoom panel, the blocks on
// the zoom row, a block's menu, the row's background) is one edit of the
// editor's document: the scene changed, one redraw asked for and one
// announcement, and choosing a block is no edit at all. Driven with the real
// pointer on the test X server.
#include "ZoomTrackRig.h"
#include "base/Clock.h"
#include "timeline/PreviewCanvasTestSupport.h"
#include "ui/editor/EditorDocument.h"
#include "ui/timeline/ZoomBlockView.h"
#include "ui/timeline/ZoomConfigView.h"
#include "ui/timeline/ZoomFocusGeometry.h"
#include "ui/timeline/ZoomModeButton.h"
#include "ui/timeline/ZoomTrack.h"

#include <QPushButton>
#include <QSlider>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>

namespace {

using namespace daderuz;
using namespace daderuz::ui::timeline;

// Runs every zoom-block gesture against one 20 s project with blocks at 1–4, 6–8 and 9–13: the
// zoom row sits in one window at scale 0.5, and a zoom panel editing the selected block sits in a
// second window, so both views act on the same model and document.
class ZoomEditCount : public ::testing::Test {
protected:
    void SetUp() override
    {
        DZ_REQUIRE_RIG(test::onXServer(), "an X server (scripts/test starts Xvfb)");
        // The camera path's own redraw, 0.3 s after an edit, never comes:
        // only the edits' redraws are counted.
        project.scene().setClock(editClock);
        // Each changed signal of the document adds one to announcements; the test compares counts
        // before and after a gesture, so the signals emitted during setup do not matter.
        QObject::connect(&project.document(), &ui::EditorDocument::changed, [this] { ++announcements; });
        window = test::showWindow({1100, 80});
        // Scale 0.5 gives 50 points a second, so second 16 lies at x = 800 in the row and a
        // 30-point drag moves a block by 0.6 s.
        project.viewModel->setScale(0.5);
        row = test::showRow(project, window.get(), {0, 20, 1000, 40});
        // The selection is made before the panel is built, so the panel loads block 1 (zoom 1.5)
        // when it is constructed.
        project.viewModel->selectZoomGroup(1);
        panelWindow = std::make_unique<QWidget>();
        panel = new ZoomConfigView(*project.viewModel, panelWindow.get());
        panelWindow->setGeometry(100, 200, 288, 560);
        panel->resize(288, 560);
        panelWindow->show();
        // The panel's window must be exposed, and the row must report gaps between its blocks,
        // before any pointer gesture is sent; otherwise the clicks could land on widgets that are
        // not yet laid out.
        ASSERT_TRUE(test::pumpUntil([&] { return panelWindow->windowHandle()->isExposed(); }));
        ASSERT_TRUE(test::pumpUntil([&] { return !row->gaps().empty(); }));
    }
    void TearDown() override
    {
        // The windows are destroyed here, before the project, which is destroyed afterwards as a
        // member, so the row and the panel go away before the model they draw.
        panelWindow.reset();
        window.reset();
    }

    // The centre of block `index`'s bar, on the screen.
    QPoint centreOf(std::size_t index) const
    {
        // at() throws for an index past the row's block views, so a gesture that names a missing
        // block fails loudly.
        const ZoomBlockView* v = row->blockViews().at(index);
        return v->mapToGlobal(v->barRect().center().toPoint());
    }
    const project::TimelineZoomGroup& block(std::size_t index) const { return project.blocks().at(index); }

    // Declared before project, so it is destroyed after the scene that holds a reference to it.
    base::ManualClock editClock;
    // 20 s at scale 0.5 (50 points a second).
    test::TimelineProject project{20, {test::block(1, 4), test::block(6, 8, 1.5f), test::block(9, 13, 3.0f)}};
    std::unique_ptr<QWidget> window;
    std::unique_ptr<QWidget> panelWindow;
    ZoomTrack* row = nullptr;
    ZoomConfigView* panel = nullptr;
    int announcements = 0;
};

TEST_F(ZoomEditCount, EachZoomBlockGestureIsOneRedrawAndOneAnnouncement)
{
    struct Gesture {
        const char* what;
        std::function<void()> act;
        std::function<bool()> done;
        int edits; // redraws and announcements it makes
    };
    std::string added;
    // The gestures run in order, each on the state the previous one left. Block 1 goes from 1.5 to
    // 3.0, then 3.5, then manual. The selection moves to block 0. Block 2 is dragged from 9 to
    // 9.6. Block 0 is disabled. A block is added at 16, making four, and it sorts last. Removing
    // index 3 removes that block, bringing the count back to three.
    const Gesture gestures[] = {
        {"a zoom preset click", [&] { test::clickOn(panel->presetButton(3)); },
         [&] { return block(1).zoom == 3.0f; }, 1},
        {"a slider step", [&] { panel->slider()->setValue(zoomSliderPosition(3.5f)); },
         [&] { return block(1).zoom == 3.5f; }, 1},
        {"a mode tap", [&] { test::clickOn(panel->modeButton(ZoomMode::manual)); },
         [&] { return block(1).isManual; }, 1},
        // The panel follows the selection to block 0 (zoom 2, the panel's
        // 3.5): it shows the block's zoom and writes nothing.
        {"choosing another block", [&] { project.viewModel->selectZoomGroup(0); },
         [&] { return panel->zoom() == 2.0f; }, 0},
        // One move past the drag distance: one step of 30 points (0.6 s).
        {"a block drag step",
         [&] {
             // The press is at the bar's centre and the release 30 points to the right, with short
             // pauses so the drag distance is passed in one move: 30 / 50 = 0.6 s, so the start
             // goes from 9 to 9.6.
             const QPoint from = centreOf(2);
             test::pointer(test::at(from) + " mousedown 1 sleep 0.05" + test::at(from + QPoint(30, 0)) +
                           " sleep 0.05 mouseup 1");
         },
         [&] { return block(2).startTime == 9.6; }, 1},
        {"a menu's disable", [&] { row->blockViews().at(0)->makeMenu()->toggleAction()->trigger(); },
         [&] { return block(0).isDisabled; }, 1},
        {"a click on the row's background",
         [&] {
             // x = 16 × 50 = 800 falls in the empty stretch after the block ending at 13, and y 15
             // is inside the row's 40-point height.
             const QPoint at = row->mapToGlobal(QPoint(16 * 50, 15));
             test::pointer(test::at(at));
             // The pointer is moved onto the row first, and the preview time is set to 16 only
             // once the row is hovered; the click then adds a block at 16.
             ASSERT_TRUE(test::pumpUntil([&] { return row->isHovered(); }));
             row->setCurrentPreviewTime(16);
             test::pointer(" click 1");
         },
         [&] { return project.blocks().size() == 4; }, 1},
        {"a menu's remove", [&] { row->blockViews().at(3)->makeMenu()->removeAction()->trigger(); },
         [&] { return project.blocks().size() == 3; }, 1},
    };
    // For each gesture: 100 ms are left for leftovers of the previous gesture to settle, then the
    // counters are read, the gesture acts, and the test waits until done holds. A further 50 ms
    // let a late redraw or announcement be counted against this gesture.
    for (const Gesture& g : gestures) {
        test::pumpUntil([] { return false; }, 100);
        const int redraws = project.redraws.redraws;
        const int announced = announcements;
        g.act();
        ASSERT_TRUE(test::pumpUntil(g.done)) << g.what;
        test::pumpUntil([] { return false; }, 50);
        EXPECT_EQ(project.redraws.redraws - redraws, g.edits) << g.what;
        EXPECT_EQ(announcements - announced, g.edits) << g.what;
    }
    // Block 0 was later disabled, but its zoom is still 2.0, so the panel following the selection
    // to it wrote nothing.
    EXPECT_EQ(block(0).zoom, 2.0f) << "choosing it wrote nothing";
}

// The document checks each zoom-block request against the blocks and the
// recording: a refused one changes nothing, and one that changes nothing
// draws and announces nothing.
TEST(ZoomEditChecks, RequestsAreCheckedAgainstTheBlocksAndTheRecording)
{
    // 20 s, blocks 1-4, 6-8 and 9-13.
    test::TimelineProject project{20, {test::block(1, 4), test::block(6, 8, 1.5f), test::block(9, 13, 3.0f)}};
    // With a manual clock, the camera path's delayed redraw never fires, so only the requests' own
    // redraws are counted.
    base::ManualClock clock;
    project.scene().setClock(clock);
    ui::EditorDocument& document = project.document();
    int announcements = 0;
    QObject::connect(&document, &ui::EditorDocument::changed, [&] { ++announcements; });
    // Re-reads the blocks at each call, so each holds check sees the state left by its request.
    const auto blocks = [&] { return project.blocks(); };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        std::function<bool()> request;
        bool accepted;
        int edits; // redraws and announcements
        std::function<bool()> holds;
    };
    // The cases build on one another. Case one leaves block 0 at zoom 4, which the not-a-number
    // case then checks. Block 2's times 18–25 are cut to 18–20, so adding a block at 14 places it
    // at index 2. Moving block 0 to 10–11 would cross block 1 at 6, so it is refused. Disabling
    // every block a second time is accepted but makes no edit.
    const Case cases[] = {
        {"a zoom above the range", [&] { return document.requestZoomBlockZoom(0, 9.0f); }, true, 1,
         [&] { return blocks()[0].zoom == 4.0f; }},
        {"a zoom not a number", [&] { return document.requestZoomBlockZoom(0, float(nan)); }, false, 0,
         [&] { return blocks()[0].zoom == 4.0f; }},
        {"the block's own zoom", [&] { return document.requestZoomBlockZoom(1, 1.5f); }, true, 0,
         [&] { return blocks()[1].zoom == 1.5f; }},
        {"an index past the blocks", [&] { return document.requestZoomBlockZoom(3, 2.0f); }, false, 0,
         [&] { return blocks().size() == 3; }},
        {"times past the recording's end", [&] { return document.requestZoomBlockTimes(2, 18, 25); }, true, 1,
         [&] { return blocks()[2].startTime == 18 && blocks()[2].endTime == 20; }},
        {"times reversed", [&] { return document.requestZoomBlockTimes(1, 7, 6); }, false, 0,
         [&] { return blocks()[1].startTime == 6; }},
        {"a time not a number", [&] { return document.requestZoomBlockTimes(1, nan, 7); }, false, 0,
         [&] { return blocks()[1].startTime == 6; }},
        {"a start past the next block's", [&] { return document.requestZoomBlockTimes(0, 10, 11); }, false, 0,
         [&] { return blocks()[0].startTime == 1; }},
        {"a block added at the recording's end",
         [&] { return document.requestAddZoomBlock(20, 2.0f, 2); }, false, 0, [&] { return blocks().size() == 3; }},
        {"a block added within it", [&] { return document.requestAddZoomBlock(14, 2.0f, 2); }, true, 1,
         [&] { return blocks().size() == 4 && blocks()[2].startTime == 14; }},
        {"a point not a number", [&] { return document.requestZoomBlockFocus(1, nan, 10); }, false, 0,
         [&] { return !blocks()[1].scalePoint; }},
        {"a point", [&] { return document.requestZoomBlockFocus(1, 100, 50); }, true, 1,
         [&] { return blocks()[1].scalePoint == base::Point{100, 50}; }},
        {"removing no block", [&] { return document.requestRemoveZoomBlock(-1); }, false, 0,
         [&] { return blocks().size() == 4; }},
        {"every block disabled", [&] { return document.requestAllZoomBlocksDisabled(true); }, true, 1,
         [&] { return std::ranges::all_of(blocks(), &project::TimelineZoomGroup::isDisabled); }},
        {"every block disabled again", [&] { return document.requestAllZoomBlocksDisabled(true); }, true, 0,
         [&] { return blocks()[0].isDisabled; }},
    };
    // Checks the accepted flag and the holds condition, and that the redraws and the announcements
    // each rose by exactly edits (0 or 1). A refused request and a request that changes nothing
    // therefore leave both counts unchanged.
    for (const Case& c : cases) {
        const int redraws = project.redraws.redraws;
        const int announced = announcements;
        EXPECT_EQ(c.request(), c.accepted) << c.what;
        EXPECT_TRUE(c.holds()) << c.what;
        EXPECT_EQ(project.redraws.redraws - redraws, c.edits) << c.what;
        EXPECT_EQ(announcements - announced, c.edits) << c.what;
    }
}

} // namespace
