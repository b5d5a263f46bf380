// The resize handle driven by the real pointer: what a drag reports at a
// scale and between bounds, that a short press does nothing, and a trim of a
// block on the zoom row reaching the scene.
#include "ui/timeline/ResizeHandle.h"

#include "ZoomTrackRig.h"
#include "ui/timeline/ZoomBlockView.h"
#include "ui/timeline/ZoomTrack.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace daderuz;
using namespace daderuz::ui::timeline;

TEST(ResizeHandleArithmetic, ClampsWithTheLowerBoundWinning)
{
    EXPECT_DOUBLE_EQ(resizedEdgeTime(4.0, 50, 1, 0, 10), 4.5);
    EXPECT_DOUBLE_EQ(resizedEdgeTime(4.0, 50, 2, 0, 10), 4.25);
    EXPECT_DOUBLE_EQ(resizedEdgeTime(4.0, 5000, 1, 0, 7), 7.0);
    EXPECT_DOUBLE_EQ(resizedEdgeTime(4.0, -5000, 1, 1, 7), 1.0);
    EXPECT_DOUBLE_EQ(resizedEdgeTime(4.0, 0, 1, 6, 5), 6.0);
}

class ResizeHandleDrag : public ::testing::Test {
protected:
    void SetUp() override
    {
        DZ_REQUIRE_RIG(test::onXServer(), "an X server (scripts/test starts Xvfb)");
        window = test::showWindow({900, 100});
        QPalette black;
        black.setColor(QPalette::Window, Qt::black);
        window->setPalette(black);
        window->setAutoFillBackground(true);
    }

    // A handle for an edge at 4.0 s, its centre at (506, 50) of the window.
    ResizeHandle* makeHandle(double minTime, double maxTime)
    {
        auto* handle = new ResizeHandle(*project.viewModel, true, window.get());
        handle->setValues(4.0, 40, minTime, maxTime, 0);
        handle->placeAt(506, 50);
        handle->onTimeUpdate = [this](double t) { reports.push_back(t); };
        handle->show();
        test::pumpUntil([] { return false; }, 30);
        return handle;
    }

    // Presses at the handle's centre, moves by dx in one step, lets go.
    void drag(ResizeHandle* handle, int dx)
    {
        const QPoint from = handle->mapToGlobal(handle->rect().center());
        test::pointer(test::at(from) + " mousedown 1 sleep 0.05" + test::at(from + QPoint(dx, 0)) +
                      " sleep 0.05 mouseup 1");
        // Generous: a loaded machine may take a while to deliver the events.
        test::pumpUntil([&] { return !handle->isDragging() && !reports.empty(); }, 5000);
        test::pumpUntil([] { return false; }, 50);
    }

    test::TimelineProject project{10, {test::block(1, 3), test::block(5, 7)}};
    std::unique_ptr<QWidget> window;
    std::vector<double> reports;
};

TEST_F(ResizeHandleDrag, ReportsTheDraggedTimeWithinItsBounds)
{
    struct Case {
        const char* what;
        double scale, minTime, maxTime;
        int dx;
        std::optional<double> report; // the last report; none: nothing reported
    };
    const Case cases[] = {
        {"50 points at scale 1", 1, 0, 10, 50, 4.5},
        {"50 points at scale 2", 2, 0, 10, 50, 4.25},
        {"far right stops at the upper bound", 1, 0, 7, 600, 7.0},
        {"far left stops at the lower bound", 1, 1, 7, -450, 1.0},
        {"crossed bounds report the lower", 1, 6, 5, 40, 6.0},
        {"9 points is no drag", 1, 0, 10, 9, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reports.clear();
        project.viewModel->setSelectedZoomGroupId(std::nullopt);
        project.viewModel->setScale(c.scale);
        ResizeHandle* handle = makeHandle(c.minTime, c.maxTime);
        drag(handle, c.dx);
        if (c.report) {
            ASSERT_FALSE(reports.empty());
            EXPECT_DOUBLE_EQ(reports.back(), *c.report);
            EXPECT_EQ(project.viewModel->selectedZoomGroupId(),
                      QString::fromStdString(project.blocks()[0].id)) << "the first change selects the block";
        } else {
            EXPECT_TRUE(reports.empty());
            EXPECT_FALSE(project.viewModel->selectedZoomGroupId().has_value());
        }
        EXPECT_FALSE(handle->isDragging());
        delete handle;
    }
}

// A trim on the zoom row: the right handle of a block, hovered then dragged,
// moves the block's end in the scene, and its grip lights up under the pointer.
TEST_F(ResizeHandleDrag, TrimOnTheRowReachesTheScene)
{
    test::TimelineProject& row = project;
    row.viewModel->setScale(1);
    ZoomTrack* track = test::showRow(row, window.get(), {0, 30, 1000, 40});
    ZoomBlockView* first = track->blockViews().at(0);
    ResizeHandle* right = first->rightHandle();
    ASSERT_TRUE(right->isVisible());
    EXPECT_EQ(right->minTime(), 1.1);
    EXPECT_EQ(right->maxTime(), 5.0) << "the next block's start";

    const auto gripColour = [&] {
        const QPoint centre = right->geometry().center();
        return first->grab().toImage().pixelColor(centre);
    };
    const QColor idle = gripColour();
    const QPoint grip = right->mapToGlobal(right->rect().center());
    test::pointer(test::at(grip));
    ASSERT_TRUE(test::pumpUntil([&] { return right->isHovered(); }));
    EXPECT_EQ(gripColour(), QColor(Qt::white)) << "fully white while hovered";
    EXPECT_LT(idle.green(), 255) << "half white before";

    // 80 points right in steps: the end follows the pointer, stopping at the next block.
    test::pointer(test::at(grip) + " mousedown 1 sleep 0.05" + test::at(grip + QPoint(40, 0)) + " sleep 0.05" +
                  test::at(grip + QPoint(80, 0)) + " sleep 0.05");
    ASSERT_TRUE(test::pumpUntil([&] { return row.blocks()[0].endTime > 3.7; }));
    EXPECT_NEAR(row.blocks()[0].endTime, 3.8, 1e-9);
    EXPECT_DOUBLE_EQ(row.blocks()[0].startTime, 1.0) << "the other end stays";
    EXPECT_NEAR(first->rightHandle()->currentTime(), 3.8, 1e-9) << "the handle follows its edge";
    test::pointer(test::at(grip + QPoint(400, 0)) + " sleep 0.05 mouseup 1");
    ASSERT_TRUE(test::pumpUntil([&] { return row.blocks()[0].endTime == 5.0; }));
    EXPECT_EQ(row.viewModel->selectedZoomGroupId(), QString::fromStdString(row.blocks()[0].id));
}

} // namespace
