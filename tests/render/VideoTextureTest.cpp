/*
 * Checks that a material's video-frame diffuse turns YUV into RGB the way ffmpeg does, across
 * layouts, matrices and ranges. It also checks that a new frame replaces the last one and that a
 * broken frame draws nothing. For each parameter case, ffmpeg writes one raw frame of four flat
 * patches in the case's pixel format. A second ffmpeg run converts that frame to rgb24 with the
 * case's matrix and range as the reference. The raw planes are then wrapped in a VideoFrame, drawn
 * on a plane and compared with the reference pixel by pixel, away from the patch borders.
 */
#include "RenderFixture.h"

#include <QTemporaryDir>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace daderuz;

// Four 32 x 32 patches side by side fill the 128 x 32 frame.
constexpr int kWidth = 128;
constexpr int kHeight = 32;
constexpr int kPatch = 32;
// Columns this close to a patch border are skipped on both sides of it.
constexpr int kMargin = 6;

// A file that cannot be opened reads as empty, which the size checks below then catch.
std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// pixFmt and the in* fields are ffmpeg option values; layout, matrix and range are the tags given
// to the frame.
struct VideoCase {
    const char* pixFmt;
    platform::PixelLayout layout;
    platform::ColorMatrix matrix;
    platform::ColorRange range;
    const char* inMatrix;
    const char* inRange;
};

class VideoTextureTest : public test::RenderFixture, public ::testing::WithParamInterface<VideoCase> {};

// Four flat patches of saturated and mid colours, decoded by ffmpeg with the
// tagged matrix and range as the reference; compared inside each patch.
TEST_P(VideoTextureTest, ConvertsLikeFfmpegInsideFlatPatches)
{
    const VideoCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string yuvPath = (dir.path() + "/frame.yuv").toStdString();
    const std::string rgbPath = (dir.path() + "/frame.rgb").toStdString();
    const std::string size = std::to_string(kPatch) + "x" + std::to_string(kPatch);
    // hstack joins the four patches, format converts them to the case's layout, and a single frame
    // is written as raw planes.
    const std::string make =
        "ffmpeg -v error -y -filter_complex \"color=c=0xE02818:s=" + size + "[a];color=c=0x20C040:s=" + size
        + "[b];color=c=0x3050E0:s=" + size + "[c];color=c=0xB0A090:s=" + size
        + "[d];[a][b][c][d]hstack=4,format=" + c.pixFmt + "\" -frames:v 1 -f rawvideo " + yuvPath;
    ASSERT_EQ(test::run(make), 0) << make;
    // accurate_rnd and full_chroma_int make ffmpeg's reference conversion as exact as possible.
    const std::string reference = std::string("ffmpeg -v error -y -f rawvideo -pix_fmt ") + c.pixFmt + " -s "
                                  + std::to_string(kWidth) + "x" + std::to_string(kHeight) + " -i " + yuvPath
                                  + " -vf scale=in_color_matrix=" + c.inMatrix + ":in_range=" + c.inRange
                                  + ":flags=accurate_rnd+full_chroma_int,format=rgb24 -f rawvideo " + rgbPath;
    ASSERT_EQ(test::run(reference), 0) << reference;
    const auto yuv = std::make_shared<std::vector<uint8_t>>(readFile(yuvPath));
    const auto rgb = readFile(rgbPath);
    // 4:2:0 needs 1.5 bytes per pixel: 4096 for Y plus 1024 for each chroma plane.
    ASSERT_EQ(yuv->size(), std::size_t(kWidth * kHeight * 3 / 2));
    ASSERT_EQ(rgb.size(), std::size_t(kWidth * kHeight * 3));

    platform::VideoFrame frame;
    frame.width = kWidth;
    frame.height = kHeight;
    frame.layout = c.layout;
    frame.matrix = c.matrix;
    frame.range = c.range;
    const uint8_t* base = yuv->data();
    // Y starts at 0, U at 4096 and V at 128 * 32 * 5 / 4 = 5120.
    frame.planes = {base, base + kWidth * kHeight, base + kWidth * kHeight * 5 / 4};
    frame.strides = {kWidth, kWidth / 2, kWidth / 2};
    // NV12 keeps U and V interleaved in its second plane, which is full-width in bytes, and has no
    // third plane.
    if (c.layout == platform::PixelLayout::nv12) {
        frame.planes[2] = nullptr;
        frame.strides = {kWidth, kWidth, 0};
    }
    frame.owner = yuv;

    addCamera();
    // The plane has the frame's 4:1 aspect ratio, and the snapshot is taken at the frame's own
    // size.
    auto node = plane(double(kWidth) / kHeight, 1, scene::Color::black());
    node->geometry->firstMaterial().setDiffuseVideoFrame(frame);
    root.addChildNode(std::move(node));
    const QImage image = snapshot(kWidth, kHeight);

    int worst = 0;
    // The top and bottom two rows are skipped along with the columns near patch borders.
    for (int y = 2; y < kHeight - 2; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // ffmpeg's bicubic chroma reaches two chroma samples into the
            // next patch; compare clear of that.
            if (x % kPatch < kMargin || x % kPatch >= kPatch - kMargin)
                continue;
            const test::Rgba got = test::pixel(image, x, y);
            const uint8_t* want = &rgb[std::size_t((y * kWidth + x) * 3)];
            // The largest of the three channel differences counts for each pixel.
            const int diff = std::max({std::abs(got.r - want[0]), std::abs(got.g - want[1]), std::abs(got.b - want[2])});
            worst = std::max(worst, diff);
            ASSERT_EQ(got.a, 255);
            ASSERT_LE(diff, 3) << "at " << x << ", " << y << ": " << got << " against ffmpeg's " << int(want[0])
                               << ", " << int(want[1]) << ", " << int(want[2]);
        }
    // The worst difference is stored in the test report even when every pixel passes.
    RecordProperty("largestDifference", worst);
}

// The cases cover both layouts at BT.709 limited range, then BT.601 and BT.709 at full and limited
// range.
INSTANTIATE_TEST_SUITE_P(
    Tagged, VideoTextureTest,
    ::testing::Values(VideoCase{"yuv420p", platform::PixelLayout::yuv420p, platform::ColorMatrix::bt709,
                                platform::ColorRange::limited, "bt709", "tv"},
                      VideoCase{"nv12", platform::PixelLayout::nv12, platform::ColorMatrix::bt709,
                                platform::ColorRange::limited, "bt709", "tv"},
                      VideoCase{"yuv420p", platform::PixelLayout::yuv420p, platform::ColorMatrix::bt601,
                                platform::ColorRange::full, "bt601", "pc"},
                      VideoCase{"yuv420p", platform::PixelLayout::yuv420p, platform::ColorMatrix::bt601,
                                platform::ColorRange::limited, "bt601", "tv"},
                      VideoCase{"yuv420p", platform::PixelLayout::yuv420p, platform::ColorMatrix::bt709,
                                platform::ColorRange::full, "bt709", "pc"}));

TEST_F(VideoTextureTest, ANewFrameReplacesTheLastOneAndABrokenOneDrawsNothing)
{
    addCamera();
    // A Y of 235 with neutral chroma at 128 is expected to draw pure white.
    auto y = std::make_shared<std::vector<uint8_t>>(16 * 16, 235);
    auto uv = std::make_shared<std::vector<uint8_t>>(8 * 8, 128);
    platform::VideoFrame white;
    white.width = white.height = 16;
    // U and V share one neutral buffer.
    white.planes = {y->data(), uv->data(), uv->data()};
    white.strides = {16, 8, 8};
    white.owner = y;
    auto node = plane(1, 1, scene::Color::black());
    scene::Material& material = node->geometry->firstMaterial();
    material.setDiffuseVideoFrame(white);
    root.addChildNode(std::move(node));
    EXPECT_EQ(test::pixel(snapshot(64, 64), 32, 32), (test::Rgba{255, 255, 255, 255}));

    // Setting the same frame a second time must leave the upload generation unchanged.
    const uint64_t generation = material.diffuseGeneration();
    material.setDiffuseVideoFrame(white);
    EXPECT_EQ(material.diffuseGeneration(), generation) << "the same frame again uploads nothing";

    // A Y of 16 with the same chroma is expected to draw black.
    auto dark = std::make_shared<std::vector<uint8_t>>(16 * 16, 16);
    platform::VideoFrame black = white;
    black.planes[0] = dark->data();
    black.owner = dark;
    black.timeSec = 1.0 / 30;
    material.setDiffuseVideoFrame(black);
    EXPECT_EQ(test::pixel(snapshot(64, 64), 32, 32), (test::Rgba{0, 0, 0, 255}));

    platform::VideoFrame broken = black;
    broken.planes[2] = nullptr;
    // Without a V plane the frame cannot be drawn, and the plane disappears instead of keeping the
    // black frame.
    material.setDiffuseVideoFrame(broken);
    EXPECT_EQ(test::pixel(snapshot(64, 64), 32, 32), test::kClear);
}

} // namespace
