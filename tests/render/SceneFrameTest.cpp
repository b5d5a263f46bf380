// A project's scene drawn through the renderer with its per-render delegate:
// background, rounded screen video and the shaped camera overlay where the
// settings put them.
#include "RenderFixture.h"

#include "project/ProjectManager.h"
#include "render/SceneRendererDelegate.h"
#include "scene/Scene3D.h"
#include "scene/SceneNode.h"
#include "scene/SceneProjectFolder.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <memory>
#include <vector>

namespace daderuz::test {

// A flat picture as full-range BT.709 4:2:0 planes.
inline platform::VideoFrame solidFrame(int width, int height, double r, double g, double b)
{
    // Luma uses the BT.709 weights on channels in 0..1. Pure red (1, 0, 0) gives y = 0.2126, so
    // the Y byte is 54. Cb is 128 - 0.2126 / 1.8556 * 255 ≈ 98.8, which rounds to 99. Cr is 128 +
    // 0.7874 / 1.5748 * 255 = 255.5, which rounds to 256.
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    // Rounds first, then clamps to 0..255, so a saturated chroma such as the 256 of pure red still
    // fits in a byte.
    const auto byte = [](double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
    // Chroma planes are half size, rounded up: 64 x 36 gives 32 x 18, and an odd width of 5 gives
    // 3.
    const int cw = (width + 1) / 2, ch = (height + 1) / 2;
    // One buffer holds Y, then Cb, then Cr. It is shared so that the frame's owner can keep it
    // alive after this function returns.
    auto bytes = std::make_shared<std::vector<uint8_t>>(std::size_t(width * height + 2 * cw * ch));
    std::fill_n(bytes->begin(), width * height, byte(y * 255));
    std::fill_n(bytes->begin() + width * height, cw * ch, byte(128 + (b - y) / 1.8556 * 255));
    std::fill_n(bytes->begin() + width * height + cw * ch, cw * ch, byte(128 + (r - y) / 1.5748 * 255));
    platform::VideoFrame frame;
    frame.width = width;
    frame.height = height;
    frame.range = platform::ColorRange::full;
    // Plane pointers point into the shared buffer in Y, Cb, Cr order, at the offsets where the
    // fills above wrote them.
    frame.planes = {bytes->data(), bytes->data() + width * height, bytes->data() + width * height + cw * ch};
    frame.strides = {width, cw, cw};
    // Without the owner the buffer would die here and the plane pointers would dangle.
    frame.owner = bytes;
    return frame;
}

// Each of the four channels, alpha included, must lie within the tolerance; the bound is
// inclusive.
inline bool near(Rgba c, Rgba expected, int tolerance)
{
    return std::abs(c.r - expected.r) <= tolerance && std::abs(c.g - expected.g) <= tolerance &&
           std::abs(c.b - expected.b) <= tolerance && std::abs(c.a - expected.a) <= tolerance;
}

// The thresholds leave room for the small error of the YUV round trip and of rendering around pure
// red and pure green.
inline bool isRed(Rgba c) { return c.r > 240 && c.g < 20 && c.b < 20; }
inline bool isGreen(Rgba c) { return c.g > 240 && c.r < 20 && c.b < 20; }

} // namespace daderuz::test

namespace {

using namespace daderuz;
using test::pixel;
using test::Rgba;

// A project's scene drawn by the fixture's renderer through its delegate;
// subclasses make the project and call open().
class ProjectSceneFixture : public test::RenderFixture {
protected:
    // Opens the project's scene (a fresh recording) for drawing.
    void open()
    {
        // Stdout is captured and discarded so that what building the scene prints does not fill
        // the test output.
        testing::internal::CaptureStdout();
        scene = std::make_unique<scene::Scene3D>(folder.path());
        (void)testing::internal::GetCapturedStdout();
        // The delegate holds the scene by reference, so the scene must outlive it.
        delegate = std::make_unique<render::SceneRendererDelegate>(*scene, "renderer");
        renderer->setScene(&scene->rootNode());
        // The renderer gets a raw pointer; TearDown clears it before the delegate member is
        // destroyed.
        renderer->setDelegate(delegate.get());
    }
    // Fixture members, the delegate among them, are destroyed after TearDown. Clearing the
    // delegate first keeps the renderer from holding a pointer to a destroyed object.
    void TearDown() override
    {
        // Guarded because the renderer may be unset, and then there is nothing to clear.
        if (renderer)
            renderer->setDelegate(nullptr);
        RenderFixture::TearDown();
    }

    // Draws a 1920 x 1080 frame at scene time t, with the renderer's printing muted.
    QImage draw(double t)
    {
        testing::internal::CaptureStdout();
        QImage image = snapshot(1920, 1080, t);
        (void)testing::internal::GetCapturedStdout();
        return image;
    }

    test::ProjectFolder folder;
    // Declared before the delegate, so it is destroyed after it, which the delegate's reference
    // needs.
    std::unique_ptr<scene::Scene3D> scene;
    std::unique_ptr<render::SceneRendererDelegate> delegate;
};

class SceneFrameTest : public ProjectSceneFixture {
protected:
    // An area recording at 1920 x 1080 with a 16:9 camera movie.
    void SetUp() override
    {
        // The base setup runs first; a skipped or failed base leaves no renderer to build on.
        RenderFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        folder.write(folder.info(project::StreamType::area));
        (void)project::ProjectManager::shared().videoConfig(folder.path());
        // The screen movie is 1920 x 1080 at 30 fps and 0.2 s long. Its pictures are never drawn,
        // because the tests set the delegate's textures directly.
        ASSERT_TRUE(test::makeMovie(folder.path() / "recorded_output.mp4", 1920, 1080, 30, 0.2));
        // The camera movie is 320 x 180, the 16:9 shape the overlay expects.
        ASSERT_TRUE(test::makeMovie(folder.path() / "recorded_output_camera.mp4", 320, 180, 30, 0.2));
        // Opened only after the project files exist, because the scene is built from the folder.
        open();
    }
};

TEST_F(SceneFrameTest, BackgroundRoundedVideoAndCircularCameraAtTheirPlaces)
{
    testing::internal::CaptureStdout();
    // Setting the background properties prints, so these calls sit inside the capture too.
    scene->backgroundType.set(project::BackgroundType::color);
    scene->solidColorName.set("#FFD966");
    (void)testing::internal::GetCapturedStdout();
    // The geometry below rests on these defaults. A scale of 0.8 makes the video 1536 x 864,
    // centred at x 192..1727 and y 108..971.
    ASSERT_EQ(scene->scale.get(), 0.8);
    ASSERT_EQ(scene->cameraShape.get(), "circle");
    ASSERT_EQ(scene->cameraPosition.get(), scene::Scene3D::Position::bottomLeft);
    // Flat frames set straight on the delegate stand in for decoded pictures: red for the screen,
    // green for the camera.
    delegate->videoTexture = test::solidFrame(64, 36, 1, 0, 0);
    delegate->cameraVideoTexture = test::solidFrame(64, 36, 0, 1, 0);

    const QImage image = draw(0);
    ASSERT_EQ(image.size(), QSize(1920, 1080));
    const Rgba yellow{255, 217, 102, 255};
    // The four frame corners lie outside the video, so they show the background colour.
    for (auto [x, y] : {std::pair{2, 2}, {1917, 2}, {2, 1077}, {1917, 1077}})
        EXPECT_TRUE(test::near(pixel(image, x, y), yellow, 2)) << x << "," << y << " " << pixel(image, x, y);

    // The screen video covers x 192-1727, y 108-971, with rounded corners.
    const auto overlayDistance = [](int x, int y) { return std::hypot(x - 199.8, y - 880.2); };
    // Samples every 7 px inside the video, inset 12 px from its edges. It skips points within 150
    // px of the overlay centre, which is the 146 px circle plus a margin.
    int notRed = 0;
    for (int y = 120; y <= 960; y += 7)
        for (int x = 204; x <= 1715; x += 7)
            if (overlayDistance(x, y) > 150 && !test::isRed(pixel(image, x, y)))
                ++notRed;
    EXPECT_EQ(notRed, 0);
    // Each edge is checked at three heights: 2 px inside must be red and 3 px outside must not.
    for (int y : {300, 540, 700}) {
        EXPECT_TRUE(test::isRed(pixel(image, 194, y))) << y;
        EXPECT_FALSE(test::isRed(pixel(image, 189, y))) << y;
        EXPECT_TRUE(test::isRed(pixel(image, 1725, y))) << y;
        EXPECT_FALSE(test::isRed(pixel(image, 1730, y))) << y;
    }
    for (int x : {600, 960, 1400}) {
        EXPECT_TRUE(test::isRed(pixel(image, x, 110))) << x;
        EXPECT_FALSE(test::isRed(pixel(image, x, 105))) << x;
        EXPECT_TRUE(test::isRed(pixel(image, x, 969))) << x;
        EXPECT_FALSE(test::isRed(pixel(image, x, 974))) << x;
    }
    // One pixel inside the top-left corner of the rectangle, yet not red, because the corner is
    // rounded.
    EXPECT_FALSE(test::isRed(pixel(image, 193, 109))) << "a rounded corner";
    EXPECT_FALSE(test::isRed(pixel(image, 1726, 109)));
    // Twenty pixels above the bottom-right corner the rounding has ended, so the edge column is
    // red there.
    EXPECT_TRUE(test::isRed(pixel(image, 1726, 970 - 20)));

    // A green circle of radius 146 centred at (199.8, 880.2).
    EXPECT_TRUE(test::isGreen(pixel(image, 200, 880)));
    // Walks from the circle centre in one direction until a pixel stops being green. The result is
    // the radius in pixels, capped at 300.
    const auto edge = [&](int dx, int dy) {
        int r = 0;
        while (r < 300 && test::isGreen(pixel(image, 200 + dx * r, 880 + dy * r)))
            ++r;
        return r;
    };
    for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, -1}, {0, 1}})
        EXPECT_NEAR(edge(dx, dy), 146, 2) << dx << "," << dy;
    // Just past the circle's right edge the red video shows again, so the overlay is drawn over
    // the video without a frame around it.
    EXPECT_TRUE(test::isRed(pixel(image, 200 + 155, 880))) << "the screen video around the overlay";
}

TEST_F(SceneFrameTest, TheLatestFramesStayUntilReplacedAndTheBackgroundUploadsOnlyWhenRepainted)
{
    // The first draw uploads the red frame; the generation read afterwards is the baseline.
    delegate->videoTexture = test::solidFrame(64, 36, 1, 0, 0);
    (void)draw(0);
    // The tests use the container material's diffuse generation to count background uploads.
    const auto generation = scene->containerMaterial()->diffuseGeneration();
    // Nothing new was given, so the red frame is still drawn and no background upload happens.
    EXPECT_TRUE(test::isRed(pixel(draw(0.1), 960, 540))) << "the same frame again";
    EXPECT_EQ(scene->containerMaterial()->diffuseGeneration(), generation) << "nothing to repaint";

    // A new frame replaces the old one on the next draw.
    delegate->videoTexture = test::solidFrame(64, 36, 0, 0, 1);
    const QImage blue = draw(0.1);
    EXPECT_EQ(pixel(blue, 960, 540).b > 240 && pixel(blue, 960, 540).r < 20, true) << pixel(blue, 960, 540);
    // No camera frame was ever set in this case, so the overlay area is not green.
    EXPECT_EQ(test::isGreen(pixel(blue, 200, 880)), false) << "no camera frame yet: the overlay stays clear";

    testing::internal::CaptureStdout();
    // Changing the elevation requires a background repaint, which the next draw uploads exactly
    // once.
    scene->elevation.set(0.9);
    (void)testing::internal::GetCapturedStdout();
    (void)draw(0.1);
    EXPECT_EQ(scene->containerMaterial()->diffuseGeneration(), generation + 1);
}

} // namespace

namespace {

// A 6 s recording without camera whose only click is at the centre at 3.0 s;
// the cursor hidden, the screen a flat red.
class ZoomedFrameTest : public ProjectSceneFixture {
protected:
    // A 6 s recording at 1920 x 1080 and 60 fps. Its mouse log holds a single click at the centre,
    // and its keyboard log is empty.
    void SetUp() override
    {
        RenderFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        folder.write(folder.info(project::StreamType::area));
        const auto config = project::ProjectManager::shared().videoConfig(folder.path());
        config->updateInputSize(1920, 1080);
        config->updateFPS(60);
        config->updateDuration(6);
        test::writeText(folder.path() / "recorded_output_mouse.json", test::oneClickMouseEvents(960, 540, 6));
        test::writeText(folder.path() / "recorded_output_keyboard.json", "[]");
        // Opened after the config and event logs are written, because the scene reads them from
        // the folder.
        open();
        testing::internal::CaptureStdout();
        // Hiding the cursor prints, so it is captured.
        scene->hideCursor();
        (void)testing::internal::GetCapturedStdout();
        // A flat red screen makes every pixel the video covers easy to recognise.
        delegate->videoTexture = test::solidFrame(64, 36, 1, 0, 0);
    }
};

// Counts the sampled pixels that are not red. It samples every third pixel in both axes, with
// inclusive bounds.
int pixelsNotRed(const QImage& image, int left, int top, int right, int bottom)
{
    int count = 0;
    for (int y = top; y <= bottom; y += 3)
        for (int x = left; x <= right; x += 3)
            count += !test::isRed(pixel(image, x, y));
    return count;
}

TEST_F(ZoomedFrameTest, TheClickZoomsTheVideoOverTheWholeFrame)
{
    // The single click yields exactly one zoom scene.
    ASSERT_EQ(scene->scenes.get().size(), 1u);
    // At the click time the zoom is complete and the video covers the whole frame.
    const QImage full = draw(3.0);
    EXPECT_EQ(pixelsNotRed(full, 0, 0, 1919, 1079), 0) << "fully zoomed: every pixel is video";

    const QImage still = draw(0.5);
    // Before the zoom the video sits at its 0.8 scale. This box is inset 4 px from x 192..1727 and
    // y 108..971.
    EXPECT_EQ(pixelsNotRed(still, 196, 112, 1723, 967), 0);
    EXPECT_NEAR(scene->videoPlaneNode()->scale.x, 0.8, 1e-9);
    // Points left, right, above and below the unzoomed video fall on the background.
    for (auto [x, y] : {std::pair{100, 540}, {1820, 540}, {960, 50}, {960, 1030}})
        EXPECT_FALSE(test::isRed(pixel(still, x, y))) << x << "," << y;

    (void)draw(2.5);
    // Half a second before the click the zoom is already under way, at 1.9576 times the base
    // scale.
    EXPECT_NEAR(scene->videoPlaneNode()->scale.x, 0.8 * 1.9576, 0.001);
    // The click is at the centre of the screen, so the plane stays centred in x and y.
    EXPECT_EQ(scene->videoPlaneNode()->position, (base::Vector3{0, 0, 1.0})) << "focused on the centre";
    // Every cursor node must be hidden, since hideCursor was called in SetUp.
    for (const auto& [kind, node] : scene->cursorNodes())
        EXPECT_TRUE(node->isHidden) << kind.rawValue();
}

} // namespace
