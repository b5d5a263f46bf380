// The per-frame pose: which entry a time reads, the cursor's size and tilt,
// the video plane's place and size at a zoom, and the camera overlay's size.
#include "scene/Scene3D.h"

#include "project/ProjectManager.h"
#include "scene/SceneNode.h"
#include "scene/SceneProjectFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

using daderuz::base::Vector3;
using daderuz::project::ProjectManager;
using daderuz::project::StreamType;
using daderuz::scene::Scene3D;
using daderuz::scene::SceneNode;
using daderuz::test::ProjectFolder;

constexpr double kPi = std::numbers::pi;

bool near(const Vector3& a, const Vector3& b, double tolerance = 1e-6)
{
    return std::abs(a.x - b.x) < tolerance && std::abs(a.y - b.y) < tolerance && std::abs(a.z - b.z) < tolerance;
}

// A 1920 x 1080 recording of 10 s with automatic zoom blocks (a click every
// 2 s in the first half) and a 16:9 camera movie.
class ScenePose : public testing::Test {
protected:
    ScenePose()
    {
        folder.write(folder.info(StreamType::area));
        folder.record(10);
        EXPECT_TRUE(daderuz::test::makeMovie(folder.path() / "recorded_output_camera.mp4", 160, 90, 30, 0.2));
        testing::internal::CaptureStdout();
        scene = std::make_unique<Scene3D>(folder.path());
        // No captured cursor pictures here: draw the built-in touch style.
        scene->forcedCursorType.set(daderuz::project::CursorType(daderuz::project::CursorType::Kind::touch));
        scene->updateCursorNode();
        (void)testing::internal::GetCapturedStdout();
    }
    ~ScenePose() override
    {
        scene.reset();
        const std::string out = testing::internal::GetCapturedStdout();
        if (HasFailure()) // the failures went into the capture too
            std::fputs(out.c_str(), stderr);
    }
    void SetUp() override
    {
        testing::internal::CaptureStdout(); // the pose's own diagnostic lines
        ASSERT_EQ(scene->events.springPositions.size(), 600u);
        ASSERT_NE(scene->mouseNode(), nullptr);
        ASSERT_NE(scene->cameraVideoPlaneNode(), nullptr);
    }

    ProjectFolder folder;
    std::unique_ptr<Scene3D> scene;
};

TEST_F(ScenePose, ATimeReadsTheEntryOfItsFrameAndPastTheEndNothingChanges)
{
    scene->updateFrame(2.5);
    const auto& entry = scene->events.springPositions[150];
    EXPECT_EQ(scene->mouseNode()->position, entry.normalized);
    EXPECT_EQ(scene->currentCursorType.get().rawValue(), entry.point.cursorName);

    scene->updateFrame(1.999);
    EXPECT_EQ(scene->mouseNode()->position, scene->events.springPositions[119].normalized);

    const Vector3 video = scene->videoPlaneNode()->position;
    const Vector3 cursor = scene->mouseNode()->position;
    scene->updateFrame(20.0);
    scene->updateFrame(std::nan(""));
    scene->updateFrame(-1);
    EXPECT_EQ(scene->videoPlaneNode()->position, video);
    EXPECT_EQ(scene->mouseNode()->position, cursor);
}

TEST_F(ScenePose, ThePressedCursorShrinksAndTheCursorLeansAgainstItsMotion)
{
    auto& ev = scene->events;
    SceneNode* cursor = scene->mouseNode();
    ev.mouseVelocity = {-50, 100, 0, 0};
    struct Case {
        bool pressed;
        double xv;
        double scale;
        double rotation;
    };
    const Case cases[] = {
        {true, 100, 1.6, -kPi / 8},
        {false, 100, 2.0, -kPi / 8},
        {false, 50, 2.0, -kPi / 16},
        {false, -100, 2.0, kPi / 8},
        {false, 0, 2.0, 0},
    };
    for (const Case& c : cases) {
        ev.sampledPositions[200].point.isPressed = c.pressed;
        ev.springPositions[200].point.xv = c.xv;
        scene->updateMouseNode(200);
        EXPECT_NEAR(cursor->scale.x, c.scale, 1e-6) << c.pressed << " " << c.xv;
        EXPECT_EQ(cursor->scale.x, cursor->scale.y);
        EXPECT_EQ(cursor->scale.x, cursor->scale.z);
        EXPECT_NEAR(cursor->rotationZ, c.rotation, 1e-6) << c.xv;
    }

    // A recording that never moved sideways does not lean, and nothing
    // becomes not-a-number.
    ev.mouseVelocity = {};
    for (auto& p : ev.springPositions)
        p.point.xv = 0;
    for (double t = 0; t < 10; t += 0.37) {
        scene->updateFrame(t);
        EXPECT_EQ(cursor->rotationZ, 0.0) << t;
        for (const SceneNode* node : {cursor, scene->videoPlaneNode(), scene->cameraVideoPlaneNode()})
            for (double v : {node->position.x, node->position.y, node->position.z, node->scale.x, node->rotationZ})
                EXPECT_TRUE(std::isfinite(v)) << node->name << " at " << t;
    }
}

TEST_F(ScenePose, TheZoomPlacesTheVideoAndSizesTheOverlay)
{
    scene->applyZoom(0.2, -0.1, 2);
    EXPECT_TRUE(near(scene->videoPlaneNode()->position, {-0.32, 0.16, 1.0}));
    EXPECT_TRUE(near(scene->videoPlaneNode()->scale, {1.6, 1.6, 1.6}));

    SceneNode* overlay = scene->cameraVideoPlaneNode();
    scene->updateCameraOverlayForZoom(1.5f);
    EXPECT_NEAR(overlay->scale.x, 0.6667, 1e-4);
    scene->isCameraSizeResponsiveToZoom.set(false);
    scene->updateCameraOverlayForZoom(1.5f);
    EXPECT_NEAR(overlay->scale.x, 1.0, 1e-6);
    scene->isCameraMirroredHorizontally.set(true);
    scene->updateCameraOverlayForZoom(1.5f);
    EXPECT_NEAR(overlay->scale.x, -1.0, 1e-6);
    EXPECT_NEAR(overlay->scale.y, 1.0, 1e-6);
    scene->isCameraMirroredHorizontally.set(false);
    scene->isCameraSizeResponsiveToZoom.set(true);

    // Outside every block: centred at zoom 1, the overlay at its own size.
    const auto& blocks = scene->scenes.get();
    ASSERT_FALSE(blocks.empty());
    scene->cameraHeightRatio.set(0.45f);
    scene->updateFrame(9.5);
    EXPECT_TRUE(near(scene->videoPlaneNode()->position, {0, 0, 1}, 1e-5));
    EXPECT_NEAR(scene->videoPlaneNode()->scale.x, 0.8, 1e-9);
    EXPECT_NEAR(overlay->scale.x, 1.5, 1e-6);

    // Fully zoomed in the middle of a block: the overlay at two thirds.
    scene->cameraHeightRatio.set(0.3f);
    const auto& block = blocks.front();
    ASSERT_GT(block.endTime - block.startTime, 2.5);
    scene->updateFrame((block.startTime + block.endTime) / 2);
    EXPECT_NEAR(overlay->scale.x, 0.6667, 1e-3);
    EXPECT_NEAR(scene->videoPlaneNode()->scale.x, 0.8 * block.zoom, 1e-3);

    // With no camera path the video sits centred at zoom 1.
    scene->events.cameraMoveData.clear();
    scene->updateFrame((block.startTime + block.endTime) / 2);
    EXPECT_TRUE(near(scene->videoPlaneNode()->position, {0, 0, 1}));
    EXPECT_NEAR(scene->videoPlaneNode()->scale.x, 0.8, 1e-9);
}

} // namespace
