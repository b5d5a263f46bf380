// The export's pictures are converted to 4:2:0 by our own converter: its
// planes must be, sample for sample, those FFmpeg's scaler made of the same
// RGBA read-back before (within 1 of 255), on any picture and on the
// export's own frames (wallpaper, shadow, rounded video, camera), whole or in
// bands.
#include "RenderFixture.h"

#include "platform/ffmpeg/Encoding.h"
#include "project/ProjectManager.h"
#include "platform/ffmpeg/RgbToYuv.h"
#include "render/MetalSetup.h"
#include "render/SceneRendererDelegate.h"
#include "scene/Scene3D.h"
#include "scene/SceneProjectFolder.h"

#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

namespace {

using namespace daderuz;

// One picture's 4:2:0 samples, each plane packed with no row padding, so two Planes compare with
// vector equality; the chroma planes hold (width/2) x (height/2) samples.
struct Planes {
    int width = 0, height = 0;
    std::vector<uint8_t> y, cb, cr; // planar, rows top first
};

// Today's path: the RGBA picture through the export's scaler.
Planes scaled(const QImage& rgba)
{
    Planes p{rgba.width(), rgba.height(), {}, {}, {}};
    // Same size in and out, with an RGBA source; the scaler writes straight into the packed
    // vectors below.
    auto scaler = platform::ffmpeg::makeRgbToYuvScaler(p.width, p.height, AV_PIX_FMT_RGBA, p.width, p.height, 1);
    EXPECT_TRUE(scaler.has_value());
    if (!scaler)
        return p;
    p.y.resize(std::size_t(p.width) * p.height);
    // Quarter-size chroma assumes even width and height, which every picture here has.
    p.cb.resize(p.y.size() / 4);
    p.cr.resize(p.y.size() / 4);
    const uint8_t* source[1] = {rgba.constBits()};
    const int sourceStride[1] = {int(rgba.bytesPerLine())};
    uint8_t* planes[3] = {p.y.data(), p.cb.data(), p.cr.data()};
    const int strides[3] = {p.width, p.width / 2, p.width / 2};
    // sws_scale returns the number of output rows written, so a full conversion gives the
    // picture's height.
    EXPECT_EQ(sws_scale(scaler->get(), source, sourceStride, 0, p.height, planes, strides), p.height);
    return p;
}

// The new path, in `bands` bands converted one after the other.
Planes converted(const QImage& rgba, int bands = 1)
{
    Planes p{rgba.width(), rgba.height(), {}, {}, {}};
    // Rows padded, as a frame pool's may be.
    const int stride = p.width + 16, chromaStride = p.width / 2 + 8;
    std::vector<uint8_t> y(std::size_t(stride) * p.height), cb(std::size_t(chromaStride) * p.height / 2), cr(cb.size());
    const platform::ffmpeg::YuvPlanes out{y.data(), stride, cb.data(), chromaStride, cr.data(), chromaStride};
    // Bands are ranges of chroma rows, each covering two luma rows: with 720 luma rows, rows is
    // 360 and three bands convert [0,120), [120,240) and [240,360).
    const int rows = p.height / 2;
    for (int band = 0; band < bands; ++band)
        platform::ffmpeg::rgbToYuv420(rgba.constBits(), int(rgba.bytesPerLine()), false, p.width, p.height, out,
                                      rows * band / bands, rows * (band + 1) / bands);
    // Copies the first width bytes of each pitch-long row.
    const auto unpad = [](const std::vector<uint8_t>& padded, int width, int height, int pitch) {
        std::vector<uint8_t> plain;
        for (int row = 0; row < height; ++row)
            plain.insert(plain.end(), padded.begin() + row * pitch, padded.begin() + row * pitch + width);
        return plain;
    };
    p.y = unpad(y, p.width, p.height, stride);
    p.cb = unpad(cb, p.width / 2, rows, chromaStride);
    p.cr = unpad(cr, p.width / 2, rows, chromaStride);
    return p;
}

// The largest difference of any sample, and where it is.
std::string largestDifference(const Planes& a, const Planes& b, int& largest)
{
    largest = 0;
    std::string where = "none";
    const auto scan = [&](const std::vector<uint8_t>& x, const std::vector<uint8_t>& y, int width, const char* name) {
        // Planes of different sizes count as the worst possible difference.
        if (x.size() != y.size()) {
            largest = 255;
            where = std::string(name) + " sizes differ";
            return;
        }
        for (std::size_t i = 0; i < x.size(); ++i)
            if (const int d = std::abs(int(x[i]) - int(y[i])); d > largest) {
                largest = d;
                where = fmt::format("{} at {},{}: {} against {}", name, i % width, i / width, x[i], y[i]);
            }
    };
    scan(a.y, b.y, a.width, "Y");
    scan(a.cb, b.cb, a.width / 2, "Cb");
    scan(a.cr, b.cr, a.width / 2, "Cr");
    return where;
}

class RgbToYuvTest : public test::RenderFixture {};

// A plain test, not the fixture: the converters need no GL context.
TEST(RgbToYuv, EveryPictureGivesTheScalersSamples)
{
    struct Case {
        const char* name;
        int width, height;
        std::function<void(int x, int y, uint8_t* rgba)> paint;
    };
    // A fixed seed keeps the noise the same on every run; the noise painter draws from it in row
    // order.
    std::mt19937 random(7);
    const Case cases[] = {
        {"noise", 322, 182, [&](int, int, uint8_t* c) { for (int i = 0; i < 3; ++i) c[i] = uint8_t(random()); }},
        // Lone saturated rows and columns: the chroma filter's weights and edges show at once.
        {"lines", 64, 48,
         [](int x, int y, uint8_t* c) {
             c[0] = (y % 5 == 0 || y == 47) ? 255 : 0;
             c[1] = x % 3 == 0 ? 255 : 30;
             c[2] = (y == 0 || x == 63) ? 255 : 90;
         }},
        {"gradient", 256, 16, [](int x, int y, uint8_t* c) { c[0] = uint8_t(x), c[1] = uint8_t(255 - x), c[2] = uint8_t(y * 16); }},
        {"small", 8, 4, [](int x, int y, uint8_t* c) { c[0] = x % 2 ? 250 : 3, c[1] = y % 3 ? 200 : 17, c[2] = uint8_t(x * 30); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Filled with 255 so the alpha byte, which no painter writes, is opaque.
        std::vector<uint8_t> rgba(std::size_t(c.width) * c.height * 4, 255);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                c.paint(x, y, &rgba[(std::size_t(y) * c.width + x) * 4]);
        // The QImage wraps rgba's bytes without copying, with rows of exactly width x 4 bytes.
        const QImage image(rgba.data(), c.width, c.height, c.width * 4, QImage::Format_RGBA8888);
        int largest = 0;
        const std::string where = largestDifference(converted(image), scaled(image), largest);
        EXPECT_LE(largest, 1) << where;
        // BGRA rows give the same planes.
        const QImage bgra = image.convertToFormat(QImage::Format_ARGB32);
        Planes swapped{c.width, c.height, {}, {}, {}};
        swapped.y.resize(std::size_t(c.width) * c.height);
        swapped.cb.resize(swapped.y.size() / 4);
        swapped.cr.resize(swapped.y.size() / 4);
        platform::ffmpeg::rgbToYuv420(bgra.constBits(), int(bgra.bytesPerLine()), true, c.width, c.height,
                                      {swapped.y.data(), c.width, swapped.cb.data(), c.width / 2, swapped.cr.data(),
                                       c.width / 2},
                                      0, c.height / 2);
        const Planes rgbaPlanes = converted(image);
        // Exact equality: the channel order must not change a single sample.
        EXPECT_EQ(swapped.y, rgbaPlanes.y);
        EXPECT_EQ(swapped.cb, rgbaPlanes.cb);
        EXPECT_EQ(swapped.cr, rgbaPlanes.cr);
    }
}

TEST_F(RgbToYuvTest, TheExportsFramesGiveTheScalersSamples)
{
    test::ProjectFolder folder;
    folder.write(folder.info(project::StreamType::area));
    (void)project::ProjectManager::shared().videoConfig(folder.path());
    ASSERT_TRUE(test::makeMovie(folder.path() / "recorded_output.mp4", 1920, 1080, 30, 0.2));
    ASSERT_TRUE(test::makeMovie(folder.path() / "recorded_output_camera.mp4", 320, 180, 30, 0.2));
    // Stdout is captured around the scene's construction and the render so their output stays out
    // of the test's.
    testing::internal::CaptureStdout();
    scene::Scene3D scene(folder.path());
    render::SceneRendererDelegate delegate(scene, "renderer");
    (void)testing::internal::GetCapturedStdout();
    renderer->setScene(&scene.rootNode());
    renderer->setDelegate(&delegate);
    // Screen and camera pictures of noise: every chroma sample of the video differs from its neighbours.
    std::mt19937 random(11);
    const auto noise = [&](int width, int height) {
        // One 4:2:0 frame in a single buffer: for 320 x 180, 57600 luma bytes, then 14400 Cb at
        // 57600 and 14400 Cr at 72000 (width x height x 5/4).
        auto bytes = std::make_shared<std::vector<uint8_t>>(std::size_t(width) * height * 3 / 2);
        for (uint8_t& b : *bytes)
            b = uint8_t(random());
        platform::VideoFrame frame;
        frame.width = width;
        frame.height = height;
        frame.range = platform::ColorRange::full;
        frame.planes = {bytes->data(), bytes->data() + width * height, bytes->data() + width * height * 5 / 4};
        frame.strides = {width, width / 2, width / 2};
        // owner shares the buffer, keeping the plane pointers valid after the lambda returns.
        frame.owner = bytes;
        return frame;
    };
    delegate.videoTexture = noise(1920, 1080);
    delegate.cameraVideoTexture = noise(320, 180);

    // The export's target: 1280 x 720 of a 1920 x 1080 recording.
    auto target = render::MetalSetup::makeOffscreenTarget(1280, 720);
    ASSERT_TRUE(target.has_value());
    // A grey clear colour fills any pixel the scene leaves uncovered.
    target->clearColor = scene::Color{0.1f, 0.1f, 0.1f, 1.0f};
    testing::internal::CaptureStdout();
    const auto drawn = renderer->render(0, render::Viewport{0, 0, 1280, 720}, *target);
    (void)testing::internal::GetCapturedStdout();
    ASSERT_TRUE(drawn.has_value()) << drawn.error().describe();
    auto image = target->readImage();
    ASSERT_TRUE(image.has_value());
    // Converted to RGBA8888 so both paths read the byte order the scaler was made for,
    // AV_PIX_FMT_RGBA.
    const QImage picture = image->convertToFormat(QImage::Format_RGBA8888);
    const Planes before = scaled(picture);
    // One band and three bands, the latter splitting 360 chroma rows into 120 each; either must
    // stay within 1 of the scaler.
    for (int bands : {1, 3}) {
        int largest = 0;
        const std::string where = largestDifference(converted(picture, bands), before, largest);
        EXPECT_LE(largest, 1) << bands << " bands: " << where;
    }
    // The delegate is a local of this test, so the renderer's pointer to it is cleared before it
    // is destroyed; the renderer itself lives until TearDown.
    renderer->setDelegate(nullptr);
}

} // namespace
