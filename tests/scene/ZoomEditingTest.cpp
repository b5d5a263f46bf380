// Zoom-block edits on the real main loop with a driven clock: the block list
// they leave, when the camera path is recomputed, and that the stored path is
// always the one computed afresh for the blocks, whatever the timing.
#include "scene/Scene3D.h"

#include "base/Clock.h"
#include "base/EventPump.h"
#include "scene/SceneCalculator.h"
#include "scene/SceneEvents.h"
#include "scene/SceneNode.h"
#include "scene/SceneProjectFolder.h"
#include "support/RedrawCounter.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>

namespace {

using daderuz::base::ManualClock;
using daderuz::project::PointTSWithVelocity;
using daderuz::project::StreamType;
using daderuz::project::TimelineZoomGroup;
using daderuz::scene::Scene3D;
using daderuz::scene::SceneCalculator;
using daderuz::scene::SceneEvents;
using daderuz::test::ProjectFolder;

std::vector<double> starts(const std::vector<TimelineZoomGroup>& blocks)
{
    std::vector<double> out;
    for (const auto& b : blocks)
        out.push_back(b.startTime);
    return out;
}

// A 20 s recording (1200 frames) with its automatic blocks, on a driven clock.
class ZoomEditing : public testing::Test {
protected:
    ZoomEditing()
    {
        folder.write(folder.info(StreamType::area));
        folder.record(20);
        testing::internal::CaptureStdout();
        scene = std::make_unique<Scene3D>(folder.path());
        scene->setClock(clock);
        scene->setMetalView(&view);
    }
    ~ZoomEditing() override
    {
        scene.reset();
        const std::string out = testing::internal::GetCapturedStdout();
        if (HasFailure()) // the failures went into the capture too
            std::fputs(out.c_str(), stderr);
    }

    // Lets time pass on the driven clock and runs the main loop a little.
    void pass(double seconds)
    {
        clock.advance(seconds);
        daderuz::test::pumpUntil([] { return false; }, 20);
    }
    bool settle() { return daderuz::test::pumpUntil([&] { return !scene->isCameraMoveUpdatePending(); }, 10000); }

    // The path computed afresh for the current blocks.
    std::vector<PointTSWithVelocity> freshPath() const
    {
        std::vector<PointTSWithVelocity> path;
        if (scene->scenes.get().empty())
            return path;
        SceneCalculator::updateCameraPath(scene->computeCameraMoveData(), scene->events.rawSampledPoints, path, 0,
                                          1920, 1080);
        return path;
    }

    ProjectFolder folder;
    ManualClock clock{1'000'000'000};
    daderuz::test::RedrawCounter view;
    std::unique_ptr<Scene3D> scene;
};

TEST_F(ZoomEditing, AnAddedBlockIsRecomputedFromItsFirstFrameAfterTheDelay)
{
    ASSERT_EQ(scene->events.cameraMoveData.size(), 1200u);
    const auto before = scene->events.cameraMoveData;
    const std::size_t count = scene->scenes.get().size();
    ASSERT_GT(count, 0u);

    scene->addZoomGroup(12.0, 2.0f, 3.0);
    const auto& blocks = scene->scenes.get();
    ASSERT_EQ(blocks.size(), count + 1);
    EXPECT_TRUE(std::ranges::is_sorted(starts(blocks)));
    const auto it = std::ranges::find(blocks, 12.0, &TimelineZoomGroup::startTime);
    ASSERT_NE(it, blocks.end());
    EXPECT_EQ(it->endTime, 15.0);
    EXPECT_EQ(it->zoom, 2.0f);
    EXPECT_EQ(it->type, "ZOOM");
    EXPECT_FALSE(it->isDisabled);
    EXPECT_FALSE(it->isManual);
    EXPECT_FALSE(it->scalePoint.has_value());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$"))
                    .match(QString::fromStdString(it->id))
                    .hasMatch())
        << it->id;
    EXPECT_EQ(view.redraws, 0) << "edits do not draw by themselves";

    pass(0.29);
    EXPECT_EQ(scene->events.cameraMoveData, before) << "not before 0.3 s";
    pass(0.02);
    ASSERT_TRUE(settle());
    const auto& after = scene->events.cameraMoveData;
    ASSERT_EQ(after.size(), 1200u);
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + 720, before.begin())) << "frames 0-719 stay";
    EXPECT_NE(std::vector(after.begin() + 720, after.end()), std::vector(before.begin() + 720, before.end()));
    // From frame 720 on, the spring goes on from where the path stood.
    auto expected = before;
    SceneCalculator::updateCameraPath(scene->computeCameraMoveData(), scene->events.rawSampledPoints, expected, 720,
                                      1920, 1080);
    EXPECT_EQ(after, expected);
    EXPECT_EQ(view.redraws, 1) << "the new path is drawn";
}

TEST_F(ZoomEditing, ABurstOfEditsRecomputesOnceAfterTheLast)
{
    for (float zoom : {1.5f, 2.5f, 3.0f}) {
        scene->setZoomGroupZoom(0, zoom);
        pass(0.1);
    }
    pass(0.19);
    EXPECT_TRUE(scene->isCameraMoveUpdatePending());
    EXPECT_EQ(view.redraws, 0);
    pass(0.02);
    ASSERT_TRUE(settle());
    daderuz::test::pumpUntil([] { return false; }, 50);
    EXPECT_EQ(view.redraws, 1);
    EXPECT_EQ(scene->scenes.get()[0].zoom, 3.0f);
    EXPECT_EQ(scene->events.cameraMoveData, freshPath());
}

TEST_F(ZoomEditing, InvalidIndicesChangeNothingAndDisablingAllLeavesZoomOne)
{
    scene->addZoomGroup(15, 2, 2);
    scene->addZoomGroup(17.5, 2, 1);
    while (scene->scenes.get().size() > 3)
        scene->removeZoomGroup(0);
    const auto three = scene->scenes.get();
    for (std::ptrdiff_t bad : {7, 3, -1}) {
        scene->removeZoomGroup(bad);
        scene->setZoomGroupZoom(bad, 4);
        scene->toggleZoomGroupDisabled(bad);
        scene->setZoomGroupTimeRange(bad, 0, 1);
        scene->setZoomGroupManual(bad, true);
        scene->setZoomGroupScalePoint(bad, 1, 2);
        EXPECT_EQ(scene->scenes.get(), three) << bad;
    }

    // Moved before the first, a block keeps its place until all are toggled.
    scene->setZoomGroupTimeRange(1, 0.5, 3.0);
    EXPECT_EQ(scene->scenes.get()[1].startTime, 0.5);
    scene->setAllZoomGroupsDisabled(true);
    EXPECT_TRUE(std::ranges::is_sorted(starts(scene->scenes.get())));
    EXPECT_TRUE(std::ranges::all_of(scene->scenes.get(), &TimelineZoomGroup::isDisabled));
    for (double t = 0; t < 20; t += 0.25) {
        scene->updateFrame(t);
        EXPECT_NEAR(scene->videoPlaneNode()->scale.x, scene->scale.get(), 1e-12) << t;
    }
    pass(0.31);
    ASSERT_TRUE(settle());
    EXPECT_EQ(scene->events.cameraMoveData, freshPath()) << "the new order is in the path";
}

// Block times and frame times far beyond the recording (only a caller that
// skipped the description's clamping could pass them) give camera moves and
// frames without a conversion out of range: the scene keeps drawing.
TEST_F(ZoomEditing, HugeBlockAndFrameTimesStayWithinTheFrames)
{
    const double huge[] = {1e300, std::numeric_limits<double>::max(), -1e300};
    for (const double t : huge) {
        scene->scenes.set({TimelineZoomGroup::make(2, 4, 2), TimelineZoomGroup::make(t, t, 3)});
        pass(0.31);
        ASSERT_TRUE(settle()) << t;
        ASSERT_FALSE(scene->events.cameraMoveData.empty()) << t;
        EXPECT_TRUE(std::ranges::all_of(scene->events.cameraMoveData,
                                        [](const auto& p) { return std::isfinite(p.x) && std::isfinite(p.y); }))
            << t;
        for (const double at : {t, 3.0, -t}) {
            scene->updateFrame(at);
            EXPECT_TRUE(std::isfinite(scene->videoPlaneNode()->scale.x)) << t << " at " << at;
        }
    }
    for (const double value : {1e300, -1e300, std::nan(""), 12.7, -0.5}) {
        const std::ptrdiff_t index = SceneCalculator::floorIndex(value);
        if (std::isnan(value))
            EXPECT_EQ(index, 0);
        else
            EXPECT_EQ(static_cast<double>(index), std::floor(std::clamp(value, -1e15, 1e15))) << value;
    }
}

TEST_F(ZoomEditing, DeletingEveryBlockThenAddingOneZoomsAgain)
{
    // A zoom change then deleting every block within the delay: the update
    // finds no block and empties the path.
    scene->setZoomGroupZoom(0, 2.5f);
    while (!scene->scenes.get().empty())
        scene->removeZoomGroup(0);
    pass(0.31);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(scene->events.cameraMoveData.empty());
    scene->updateFrame(5);
    EXPECT_NEAR(scene->videoPlaneNode()->scale.x, scene->scale.get(), 1e-12);

    scene->addZoomGroup(4.0, 2.0f, 4.0);
    pass(0.31);
    ASSERT_TRUE(settle());
    EXPECT_EQ(scene->events.cameraMoveData.size(), 1200u) << "rebuilt, one entry per cursor sample";
    EXPECT_EQ(scene->events.cameraMoveData, freshPath());
    scene->updateFrame(6.0);
    EXPECT_NEAR(scene->videoPlaneNode()->scale.x, scene->scale.get() * 2.0, 1e-3) << "zoom works again";

    // A block at the very end of the recording (its first frame clamped in).
    scene->addZoomGroup(19.99, 2.0f, 5.0);
    pass(0.31);
    ASSERT_TRUE(settle());
    EXPECT_EQ(scene->events.cameraMoveData, freshPath());
}

// Edits at random moments while recomputations run on the worker: the path
// that stays is the one computed afresh for the final blocks.
TEST_F(ZoomEditing, RandomEditsWhileWorkersRunLeaveTheFreshPathForTheFinalBlocks)
{
    // From a path computed afresh (the automatic blocks' first path is laid
    // out from their activity, not from the block times).
    scene->setZoomGroupTimeRange(0, 0.0, 2.0);
    pass(0.31);
    ASSERT_TRUE(settle());
    ASSERT_EQ(scene->events.cameraMoveData, freshPath());

    std::mt19937 random(20261212);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int i = 0; i < 1000; ++i) {
        const auto& blocks = scene->scenes.get();
        const auto index = static_cast<std::ptrdiff_t>(random() % std::max<std::size_t>(blocks.size(), 1));
        switch (random() % 6) {
        case 0: scene->setZoomGroupZoom(index, float(1.2 + 2 * unit(random))); break;
        case 1: scene->setZoomGroupScalePoint(index, 1920 * unit(random), 1080 * unit(random)); break;
        case 2: {
            const double start = 18 * unit(random);
            scene->setZoomGroupTimeRange(index, start, start + 0.5 + 2 * unit(random));
            break;
        }
        case 3:
            if (blocks.size() < 12)
                scene->addZoomGroup(19 * unit(random), float(1.5 + unit(random)), 1 + 2 * unit(random));
            break;
        case 4: scene->toggleZoomGroupDisabled(index); break;
        default: scene->setZoomGroupManual(index, random() % 2 == 0); break;
        }
        // Mostly within the delay, sometimes past it, and the loop runs
        // now and then so that workers start and finish among the edits.
        clock.advance(0.4 * unit(random));
        if (random() % 4 == 0)
            daderuz::test::pumpUntil([] { return false; }, int(random() % 4));
    }
    pass(0.31);
    ASSERT_TRUE(settle());
    EXPECT_EQ(scene->events.cameraMoveData, freshPath());
}

} // namespace
