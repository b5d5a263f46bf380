// The graph a project opens into: what is read from its movies, where each
// plane, mask and overlay stands, which cursor nodes exist and when the
// background is painted again.
#include "scene/Scene3D.h"

#include "project/CursorInfo.h"
#include "project/ProjectManager.h"
#include "scene/CameraVideoSetup.h"
#include "scene/DynamicBackgroundRenderer.h"
#include "scene/Material.h"
#include "scene/SceneNode.h"
#include "scene/SceneRoot.h"
#include "scene/SceneSetup.h"
#include "scene/SceneProjectFolder.h"

#include "base/EventPump.h"

#include <QImage>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using daderuz::project::BackgroundType;
using daderuz::project::CursorInfo;
using daderuz::project::CursorType;
using daderuz::project::ProjectManager;
using daderuz::project::StreamType;
using daderuz::scene::CameraPlacement;
using daderuz::scene::CameraVideoSetup;
using daderuz::scene::Mask;
using daderuz::scene::Scene3D;
using daderuz::scene::SceneNode;
using daderuz::test::makeMovie;
using daderuz::test::ProjectFolder;
using Position = Scene3D::Position;
using Json = nlohmann::ordered_json;

// Returns the shared count as int, so counts compare with plain int literals in EXPECT_EQ.
int occurrences(const std::string& text, const std::string& what)
{
    return static_cast<int>(daderuz::test::occurrences(text, what));
}

// A described area recording whose VideoConfig is cached before its movies
// exist, as a recording's is.
ProjectFolder& describedArea(ProjectFolder& folder)
{
    // Writes the area-stream project description and asks ProjectManager for its VideoConfig, so
    // the config is cached with the description's values before any movie exists; later tests
    // check what a movie read does or does not change in it.
    folder.write(folder.info(StreamType::area));
    (void)ProjectManager::shared().videoConfig(folder.path());
    return folder;
}

TEST(SceneVideoInfo, ReadsSizeFrameRateAndDurationOfBothMovies)
{
    ProjectFolder folder;
    describedArea(folder);
    // A 2 s screen movie at 60 fps gives 120 frames; the camera movie differs in size, rate and
    // length, so each field is checked against its own movie.
    ASSERT_TRUE(makeMovie(folder.path() / "recorded_output.mp4", 1920, 1080, 60, 2.0));
    ASSERT_TRUE(makeMovie(folder.path() / "recorded_output_camera.mp4", 640, 480, 30, 1.0));

    Scene3D scene(folder.path());
    const auto& c = *scene.videoConfig();
    EXPECT_EQ(c.inputWidth(), 1920);
    EXPECT_EQ(c.inputHeight(), 1080);
    EXPECT_EQ(c.resolution().width, 1920);
    EXPECT_DOUBLE_EQ(c.fps(), 60);
    EXPECT_NEAR(c.duration(), 2.0, 0.02);
    EXPECT_EQ(c.totalFrames(), 120);
    EXPECT_EQ(c.cameraInputWidth(), 640);
    EXPECT_EQ(c.cameraInputHeight(), 480);
    EXPECT_DOUBLE_EQ(c.cameraFps(), 30);
    EXPECT_NEAR(c.cameraDuration(), 1.0, 0.02);
    EXPECT_EQ(c.renderFps(), 60);
    // Nothing about video is logged when both movies read cleanly.
    EXPECT_EQ(occurrences(folder.projectLog(), "video"), 0) << folder.projectLog();
}

TEST(SceneVideoInfo, AMissingScreenMovieLeavesEverythingAsItWasAndSkipsTheCamera)
{
    ProjectFolder folder;
    describedArea(folder);
    ASSERT_TRUE(makeMovie(folder.path() / "recorded_output_camera.mp4", 640, 480, 30, 1.0));

    Scene3D scene(folder.path());
    const auto& c = *scene.videoConfig();
    // These are the values the cached config held before Scene3D was made: with no screen movie
    // nothing is updated, and the camera movie is not opened either.
    EXPECT_EQ(c.inputWidth(), 3456);
    EXPECT_EQ(c.fps(), 10);
    EXPECT_EQ(c.duration(), 0);
    EXPECT_EQ(c.cameraInputWidth(), 1920) << "the camera movie is not read";
    EXPECT_EQ(c.cameraFps(), 30);
    const std::string log = folder.projectLog();
    // One error for the missing main video and no camera video line show that the camera step was
    // skipped.
    EXPECT_EQ(occurrences(log, "Error: Main video file does not exist"), 1) << log;
    EXPECT_EQ(occurrences(log, "Camera video"), 0) << log;
}

TEST(SceneVideoInfo, ACameraFileWithoutPictureKeepsThePreviousCameraSizeForTheOverlay)
{
    ProjectFolder folder;
    describedArea(folder);
    ASSERT_TRUE(makeMovie(folder.path() / "recorded_output.mp4", 320, 180, 30, 0.5));
    // A camera file with no video track, as the log check below expects.
    ASSERT_TRUE(makeMovie(folder.path() / "recorded_output_camera.mp4", 0, 0, 0, 0.5, false));
    // Camera size set in the cached config beforehand; it must survive the failed camera read and
    // size the overlay.
    ProjectManager::shared().videoConfig(folder.path())->updateCameraInputSize(400, 300);

    Scene3D scene(folder.path());
    EXPECT_EQ(scene.videoConfig()->cameraInputWidth(), 400);
    EXPECT_EQ(scene.videoConfig()->cameraInputHeight(), 300);
    EXPECT_EQ(occurrences(folder.projectLog(), "No camera video track found"), 1);
    ASSERT_NE(scene.cameraVideoPlaneNode(), nullptr) << "the overlay is made from the size held before";
    // Overlay width is the 0.27 height times the held 400x300 aspect of 4/3, giving 0.36.
    EXPECT_NEAR(scene.cameraVideoPlaneNode()->geometry->width, 0.27 * 4 / 3, 1e-6);
    EXPECT_TRUE(scene.showCameraVideo.get());
}

TEST(SceneGraph, PlanesCameraAndMasksStandWhereTheSettingsSay)
{
    ProjectFolder folder;
    describedArea(folder);
    ASSERT_TRUE(makeMovie(folder.path() / "recorded_output.mp4", 1920, 1080, 30, 0.5));
    ASSERT_TRUE(makeMovie(folder.path() / "recorded_output_camera.mp4", 320, 180, 30, 0.5));
    Scene3D scene(folder.path());

    SceneNode* video = scene.videoPlaneNode();
    ASSERT_NE(video, nullptr);
    // The video plane hangs under the background plane, which hangs directly under the root.
    SceneNode* background = video->parentNode();
    ASSERT_EQ(background->parentNode(), &scene.rootNode());
    // Background width is 1920/1080 ≈ 1.7778 at height 1, so the plane has the input's aspect.
    EXPECT_NEAR(background->geometry->width, 1.7778, 1e-4);
    EXPECT_EQ(background->geometry->height, 1.0);
    EXPECT_EQ(background->position, (daderuz::base::Vector3{0, 0, 0}));
    EXPECT_EQ(&background->geometry->firstMaterial(), scene.containerMaterial());
    // Scaled width is 1.7778 × 0.8 = 1.4222; the video sits at z 1, in front of the background at
    // 0.
    EXPECT_NEAR(video->geometry->width * video->scale.x, 1.4222, 1e-4) << "scale 0.8";
    EXPECT_EQ(video->position, (daderuz::base::Vector3{0, 0, 1}));
    // Corner radius settings are divided by 1024: 10 gives 10/1024 here, and 30 gives 30/1024
    // below.
    EXPECT_EQ(video->geometry->firstMaterial().mask, Mask::roundedRectangle(16.0 / 9, 1, 10.0 / 1024));

    SceneNode* camera = scene.cameraNode();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(scene.rootNode().cameraNode(), camera);
    EXPECT_EQ(camera->position.z, 10);
    EXPECT_EQ(camera->camera->orthographicScale, 0.5);

    // The 16:9 camera plane carries a centred circle as high as the plane.
    SceneNode* overlay = scene.cameraVideoPlaneNode();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->parentNode(), &scene.rootNode());
    // For the 320x180 camera the height is 0.27 and the width 0.27 × 16/9 = 0.48; at z 5 the
    // overlay sits between the video at z 1 and the camera at z 10.
    EXPECT_NEAR(overlay->geometry->width, 0.48, 1e-6);
    EXPECT_NEAR(overlay->geometry->height, 0.27, 1e-6);
    EXPECT_EQ(overlay->position.z, 5);
    // The numbers fit x = 16/9 / 2 − 0.05 − 0.27/2 ≈ −0.7039 mirrored and y = 0.5 − 0.05 − 0.135 =
    // 0.315: a 0.27 square set 0.05 in from the bottom-left corner, as in the square case of the
    // CameraOverlay test.
    EXPECT_NEAR(overlay->position.x, -0.7039, 1e-4) << "circle: placed as a square";
    EXPECT_NEAR(overlay->position.y, -0.3150, 1e-4);
    const Mask circle = overlay->geometry->firstMaterial().mask;
    EXPECT_EQ(circle.shape, daderuz::scene::MaskShape::circle);
    EXPECT_NEAR(circle.width, 0.27, 1e-6);
    EXPECT_NEAR(circle.height, 0.27, 1e-6);

    // Mask changes follow their settings.
    struct Case {
        const char* shape;
        double width;
    };
    // Expected widths: square 0.27; vertical and oval 9/16 of the height; horizontal and original
    // the full 0.48, since this camera is already 16:9. All are rounded rectangles with the
    // default radius of 20/1024.
    for (const Case& c : {Case{"square", 0.27}, Case{"vertical", 0.5625 * 0.27}, Case{"horizontal", 0.48},
                          Case{"original", 0.48}, Case{"oval", 0.5625 * 0.27}}) {
        scene.cameraShape.set(c.shape);
        const Mask m = overlay->geometry->firstMaterial().mask;
        EXPECT_EQ(m.shape, daderuz::scene::MaskShape::roundedRectangle) << c.shape;
        EXPECT_NEAR(m.width, c.width, 1e-6) << c.shape;
        EXPECT_NEAR(m.cornerRadius, 20.0 / 1024, 1e-9) << c.shape;
    }
    scene.cameraCornerRadius.set(40);
    EXPECT_NEAR(overlay->geometry->firstMaterial().mask.cornerRadius, 40.0 / 1024, 1e-9);
    scene.cornerRadius.set(30);
    EXPECT_NEAR(video->geometry->firstMaterial().mask.cornerRadius, 30.0 / 1024, 1e-9);
    scene.scale.set(0.5);
    // Scale applies evenly on all three axes.
    EXPECT_EQ(video->scale, (daderuz::base::Vector3{0.5, 0.5, 0.5}));
    scene.showCameraVideo.set(false);
    EXPECT_TRUE(overlay->isHidden);

    // A new place is taken on the main loop.
    scene.cameraShape.set("circle");
    // A new place is applied on the main loop, so the test pumps events until x turns positive or
    // the 2000 limit runs out; top right mirrors the bottom-left numbers.
    scene.cameraPosition.set(Position::topRight);
    EXPECT_TRUE(daderuz::test::pumpUntil([&] { return overlay->position.x > 0; }, 2000));
    EXPECT_NEAR(overlay->position.x, 0.7039, 1e-4);
    EXPECT_NEAR(overlay->position.y, 0.3150, 1e-4);
    EXPECT_EQ(overlay->position.z, 5);
}

TEST(SceneGraph, WithoutACameraMovieThereIsNoOverlay)
{
    ProjectFolder folder;
    describedArea(folder);
    // Captures the constructor's console output and throws it away, keeping the test output clean.
    testing::internal::CaptureStdout();
    Scene3D scene(folder.path());
    (void)testing::internal::GetCapturedStdout();
    EXPECT_EQ(scene.cameraVideoPlaneNode(), nullptr);
    EXPECT_FALSE(scene.showCameraVideo.get());
    // Changing the shape and the zoom with no overlay node must be harmless.
    scene.cameraShape.set("square"); // nothing to mask: no harm
    scene.updateCameraOverlayForZoom(1.5f);
}

TEST(CameraOverlay, NinePlacesAndTheShapesAspectRatios)
{
    const float a = 16.0f / 9;
    // With a 16:9 scene and a 16:9 overlay, all nine places share one 0.48 by 0.27 size; x =
    // 0.8889 − 0.05 − 0.24 = 0.5989 keeps the same 0.05 inset as the square's 0.7039 with
    // half-width 0.135.
    const auto wide = CameraVideoSetup::cameraPositions(a, a, 1, 0.3f, 0.05f);
    ASSERT_EQ(wide.size(), 9u);
    const auto near = [](const CameraPlacement& p, float x, float y, float w, float h) {
        return std::abs(p.x - x) < 1e-4 && std::abs(p.y - y) < 1e-4 && std::abs(p.width - w) < 1e-4 &&
               std::abs(p.height - h) < 1e-4;
    };
    EXPECT_TRUE(near(wide.at(Position::bottomLeft), -0.5989f, -0.3150f, 0.48f, 0.27f));
    EXPECT_TRUE(near(wide.at(Position::topRight), 0.5989f, 0.3150f, 0.48f, 0.27f));
    // Centre places are 0 on each centred axis.
    EXPECT_TRUE(near(wide.at(Position::middleCenter), 0, 0, 0.48f, 0.27f));
    EXPECT_TRUE(near(wide.at(Position::topCenter), 0, 0.3150f, 0.48f, 0.27f));
    const auto square = CameraVideoSetup::cameraPositions(a, 1, 1, 0.3f, 0.05f);
    EXPECT_TRUE(near(square.at(Position::bottomLeft), -0.7039f, -0.3150f, 0.27f, 0.27f));

    ProjectFolder folder;
    describedArea(folder);
    testing::internal::CaptureStdout();
    Scene3D scene(folder.path());
    struct Case {
        const char* shape;
        double cameraWidth, cameraHeight, ratio;
    };
    // Horizontal follows the camera only up to 16:9: 640x480 gives 1.3333, but 2560x1080 is held
    // at 1.7778. Original keeps 2560/1080 ≈ 2.3704, circle and square give 1, and vertical and an
    // unknown name both give 9/16.
    const Case cases[] = {
        {"horizontal", 640, 480, 1.3333}, {"horizontal", 2560, 1080, 1.7778}, {"original", 2560, 1080, 2.3704},
        {"circle", 2560, 1080, 1.0},      {"square", 640, 480, 1.0},          {"vertical", 640, 480, 0.5625},
        {"anything", 640, 480, 0.5625},
    };
    for (const Case& c : cases) {
        // The camera size changes on the scene's own config before each shape is set, so the ratio
        // depends on both.
        scene.videoConfig()->updateCameraInputSize(c.cameraWidth, c.cameraHeight);
        scene.cameraShape.set(c.shape);
        EXPECT_NEAR(scene.cameraOverlayAspectRatio(), c.ratio, 1e-4) << c.shape << " " << c.cameraWidth;
    }
    (void)testing::internal::GetCapturedStdout();
}

// ---- cursors ----

// Writes cursor pictures and "cursors.json" listing `listed` (those in
// `withPicture` get a picture in "cursors").
void writeCursors(const fs::path& folder, const std::vector<std::string>& listed,
                  const std::vector<std::string>& withPicture)
{
    // Each listed cursor is recorded with hot spot (3, 2) and size 24x32; any picture written is
    // 48x64, twice that size, filled black. A name listed without a picture has no image to find.
    fs::create_directories(folder / "cursors");
    Json list = Json::array();
    for (const std::string& name : listed) {
        CursorInfo info{CursorType::fromRawValue(name), {3, 2}, {24, 32}, {}};
        Json j;
        to_json(j, info);
        list.push_back(j);
    }
    for (const std::string& name : withPicture) {
        QImage picture(48, 64, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::black);
        // An ASSERT in a void helper returns from the helper only; the test still records the
        // failure.
        ASSERT_TRUE(picture.save(QString::fromStdString((folder / "cursors" / (name + ".png")).string())));
    }
    daderuz::test::writeText(folder / "cursors.json", list.dump(2));
}

std::vector<std::string> visibleCursors(const Scene3D& scene)
{
    // Raw names of the cursor nodes that are not hidden, in the map's iteration order; the tests
    // expect at most one.
    std::vector<std::string> shown;
    for (const auto& [kind, node] : scene.cursorNodes())
        if (!node->isHidden)
            shown.push_back(kind.rawValue());
    return shown;
}

TEST(SceneCursors, EveryKindGetsAHiddenNodeInsideTheVideoAndTheRecordedOneShows)
{
    ProjectFolder folder;
    describedArea(folder);
    // c_7 is listed but has no picture; the other four have pictures.
    writeCursors(folder.path(), {"arrow", "iBeam", "touch", "pointingHand", "c_7"},
                 {"arrow", "iBeam", "touch", "pointingHand"});
    testing::internal::CaptureStdout();
    Scene3D scene(folder.path());
    const std::string out = testing::internal::GetCapturedStdout();

    // Five nodes: the four with pictures plus rodido, which cursors.json does not list; c_7 gets
    // none because its picture fails to load.
    EXPECT_EQ(scene.cursorNodes().size(), 5u);
    for (const char* kind : {"touch", "rodido", "arrow", "iBeam", "pointingHand"}) {
        ASSERT_TRUE(scene.cursorNodes().contains(CursorType::fromRawValue(kind))) << kind;
        // Each cursor node is a child of the video plane, so it moves and scales with the video.
        EXPECT_EQ(scene.cursorNodes().at(CursorType::fromRawValue(kind))->parentNode(), scene.videoPlaneNode());
    }
    // At first only the arrow shows, and it is the mouse node.
    EXPECT_EQ(visibleCursors(scene), std::vector<std::string>{"arrow"});
    EXPECT_EQ(scene.mouseNode(), scene.cursorNodes().at(CursorType(CursorType::Kind::arrow)));
    EXPECT_EQ(occurrences(out, "cursorInfo: touch already loaded\n"), 1) << out;
    EXPECT_EQ(occurrences(out, "cursorInfo: arrow\n"), 1) << out;
    const std::string log = folder.projectLog();
    EXPECT_EQ(occurrences(log, "Failed to load external cursor image for type: c_7 at path: " +
                                   (folder.path() / "cursors" / "c_7.png").string()),
              1)
        << log;
    EXPECT_EQ(occurrences(log, "Failed to load built-in cursor image"), 0) << log;
    // The built-in touch picture is ours, twice its nominal size.
    EXPECT_EQ(scene.cursorImages().at(CursorType(CursorType::Kind::touch)).size(), QSize(112, 112));

    // A kind without a node: a warning and no cursor until the kind changes.
    testing::internal::CaptureStdout();
    // A kind with no node prints a warning and hides every cursor until a kind that has a node is
    // set.
    scene.currentCursorType.set(CursorType::custom("c_7"));
    scene.updateCursorNode();
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("Warning: No cursor node found for type: c_7\n") !=
                  std::string::npos,
              true);
    EXPECT_TRUE(visibleCursors(scene).empty());
    scene.currentCursorType.set(CursorType(CursorType::Kind::iBeam));
    testing::internal::CaptureStdout();
    scene.updateCursorNode();
    (void)testing::internal::GetCapturedStdout();
    EXPECT_EQ(visibleCursors(scene), std::vector<std::string>{"iBeam"});

    // Hiding and showing again brings the same node back at once.
    testing::internal::CaptureStdout();
    // hideCursor keeps updateCursorNode from showing anything until isCursorHidden is set back to
    // false, and then the same iBeam node returns.
    scene.hideCursor();
    EXPECT_TRUE(visibleCursors(scene).empty());
    scene.updateCursorNode();
    EXPECT_TRUE(visibleCursors(scene).empty()) << "stays hidden while hidden";
    scene.isCursorHidden.set(false);
    scene.updateCursorNode();
    (void)testing::internal::GetCapturedStdout();
    EXPECT_EQ(visibleCursors(scene), std::vector<std::string>{"iBeam"});

    // A forced style wins over the recorded kind.
    testing::internal::CaptureStdout();
    // forcedCursorType takes precedence over the recorded iBeam.
    scene.forcedCursorType.set(CursorType(CursorType::Kind::rodido));
    scene.updateCursorNode();
    (void)testing::internal::GetCapturedStdout();
    EXPECT_EQ(visibleCursors(scene), std::vector<std::string>{"rodido"});
}

TEST(SceneCursors, ACursorPlaneHasItsPixelSizeAndItsHotSpotOnThePosition)
{
    daderuz::project::VideoConfig config;
    config.updateInputSize(1920, 1080);
    QImage picture(78, 104, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::white);
    const CursorInfo info{CursorType(CursorType::Kind::rodido), {19.475, 0}, {38.95, 51.9}, {}};
    // A 78x104 picture of a 38.95 by 51.9 cursor whose hot spot is its top centre, in a 1920x1080
    // input, with 2.0 as the last argument.
    auto node = daderuz::scene::SceneSetup::makeCursorNode(picture, info, config, 2.0);
    ASSERT_TRUE(node);
    // The sizes fit cursor size over input height: 38.95/1080 ≈ 0.0361 and 51.9/1080 ≈ 0.0481,
    // without the picture's pixel size.
    EXPECT_NEAR(node->geometry->width, 0.0361, 1e-4);
    EXPECT_NEAR(node->geometry->height, 0.0481, 1e-4);
    // z 0.2 is relative to the parent node, and the scale of 2 on every axis matches the last
    // argument.
    EXPECT_EQ(node->position, (daderuz::base::Vector3{0, 0, 0.2}));
    EXPECT_EQ(node->scale, (daderuz::base::Vector3{2, 2, 2}));
    // The plane's top centre lands on the node's position.
    const auto topCentre = node->localTransform().transformPoint({0, node->geometry->height / 2, 0});
    EXPECT_NEAR(topCentre.x, 0, 1e-12);
    EXPECT_NEAR(topCentre.y, 0, 1e-12);
    // An empty image gives no node.
    EXPECT_FALSE(daderuz::scene::SceneSetup::makeCursorNode(QImage(), info, config, 2.0));
}

// ---- background ----

TEST(SceneBackground, PaintsOnlyWhenAnInputChanged)
{
    ProjectFolder folder;
    describedArea(folder);
    testing::internal::CaptureStdout();
    Scene3D scene(folder.path());
    auto* material = scene.containerMaterial();
    ASSERT_NE(material, nullptr);

    scene.backgroundType.set(BackgroundType::gradient);
    // diffuseGeneration counts paints of the container material, so each repaint shows as +1.
    const auto before = material->diffuseGeneration();
    scene.updateBackgroundIfNeeded();
    const auto painted = material->diffuseGeneration();
    EXPECT_EQ(painted, before + 1);
    // A second check with no input changed must not paint.
    scene.updateBackgroundIfNeeded();
    EXPECT_EQ(material->diffuseGeneration(), painted) << "no change, no paint";

    // Every name is compared, and the picture keeps the kind the settings say.
    scene.wallpaperName.set("custom_2");
    // Setting a wallpaper name switches the renderer to wallpaper at once, but the next update
    // repaints once with the kind backgroundType holds, gradient.
    EXPECT_EQ(scene.backgroundRenderer()->backgroundType, BackgroundType::wallpaper) << "the name's own kind";
    scene.updateBackgroundIfNeeded();
    EXPECT_EQ(material->diffuseGeneration(), painted + 1);
    EXPECT_EQ(scene.backgroundRenderer()->backgroundType, BackgroundType::gradient);

    // The colour's name, with the colour the kind.
    scene.backgroundType.set(BackgroundType::color);
    scene.solidColorName.set("#102030");
    // Changing the kind and the colour leaves the wallpaper name and the elevation as they were.
    EXPECT_EQ(scene.solidColorName.get(), "#102030");
    EXPECT_EQ(scene.wallpaperName.get(), "custom_2");
    EXPECT_EQ(scene.elevation.get(), 0.3);
    // updateShadowIfNeeded repaints whether or not anything changed, and the background check
    // after it is expected to find nothing left to paint.
    scene.updateShadowIfNeeded();
    EXPECT_EQ(material->diffuseGeneration(), painted + 2) << "unconditional";
    scene.updateBackgroundIfNeeded();
    EXPECT_EQ(material->diffuseGeneration(), painted + 2);
    (void)testing::internal::GetCapturedStdout();
}

} // namespace
