// The renderer draws the opaque inside of video and colour planes without
// linearising, masking or blending, and copies an unchanged background from
// a kept picture: neither may change the picture by more than rounding.
// The reference is the same scene with those planes turned by a billionth
// of a radian (which moves no pixel but keeps them on the full path), drawn
// by a fresh renderer (whose first render shades the background).
#include "RenderFixture.h"

#include <QPainter>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <vector>

namespace {

using namespace daderuz;
using test::pixel;
using test::Rgba;

// Noise over every code value, so that the conversion, clamping and
// filtering meet all kinds of neighbours.
platform::VideoFrame noiseFrame(int width, int height, unsigned seed, platform::PixelLayout layout)
{
    const int cw = (width + 1) / 2, ch = (height + 1) / 2;
    auto bytes = std::make_shared<std::vector<uint8_t>>(std::size_t(width * height + 2 * cw * ch));
    std::mt19937 random(seed);
    for (auto& b : *bytes)
        b = uint8_t(random() & 0xFF);
    platform::VideoFrame frame;
    frame.width = width;
    frame.height = height;
    frame.layout = layout;
    uint8_t* base = bytes->data();
    if (layout == platform::PixelLayout::nv12) {
        frame.planes = {base, base + width * height, nullptr};
        frame.strides = {width, 2 * cw, 0};
    } else {
        frame.planes = {base, base + width * height, base + width * height + cw * ch};
        frame.strides = {width, cw, cw};
    }
    frame.owner = bytes;
    return frame;
}

QImage backgroundPicture()
{
    QImage picture(240, 135, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&picture);
    QLinearGradient gradient(0, 0, 240, 135);
    gradient.setColorAt(0, QColor(236, 72, 153));
    gradient.setColorAt(1, QColor(34, 179, 208));
    painter.fillRect(picture.rect(), gradient);
    painter.fillRect(QRect(10, 10, 30, 20), Qt::white); // sharp edges, filtered when scaled
    return picture;
}

struct Placement {
    const char* name;
    double scale;
    double x;
    double y;
};

class DirectPathScene : public test::RenderFixture {
protected:
    // Background, a rounded video plane (zoomed and moved by `place`), an
    // opaque rounded colour plane and a video in a circle in front.
    void build(double turn, const Placement& place)
    {
        addCamera();
        auto background = std::make_unique<scene::SceneNode>();
        background->geometry = std::make_unique<scene::Plane>(16.0 / 9, 1);
        if (backgroundColour)
            background->geometry->firstMaterial().setDiffuseColor(*backgroundColour);
        else
            background->geometry->firstMaterial().setDiffuseImage(backgroundPicture());
        backgroundNode = root.addChildNode(std::move(background));

        auto video = std::make_unique<scene::SceneNode>();
        video->geometry = std::make_unique<scene::Plane>(16.0 / 9, 1);
        video->geometry->firstMaterial().mask = scene::Mask::roundedRectangle(16.0 / 9, 1, 0.04);
        video->geometry->firstMaterial().setDiffuseVideoFrame(
            noiseFrame(320, 180, 1, platform::PixelLayout::yuv420p));
        video->position = {place.x, place.y, 1};
        video->scale = {place.scale, place.scale, place.scale};
        video->rotationZ = turn;
        videoNode = backgroundNode->addChildNode(std::move(video));

        auto card = plane(0.3, 0.2, scene::Color{0.9f, 0.35f, 0.1f, 1});
        card->geometry->firstMaterial().mask = scene::Mask::roundedRectangle(0.3, 0.2, 0.03);
        card->position = {0.5, 0.25, 3};
        card->rotationZ = turn;
        root.addChildNode(std::move(card));

        auto overlay = std::make_unique<scene::SceneNode>();
        overlay->geometry = std::make_unique<scene::Plane>(0.48, 0.27);
        overlay->geometry->firstMaterial().mask = scene::Mask::circle(0.48, 0.27);
        overlay->geometry->firstMaterial().setDiffuseVideoFrame(noiseFrame(64, 36, 2, platform::PixelLayout::nv12));
        overlay->position = {-0.6, -0.3, 5};
        overlay->scale = {-1.3, 1.3, 1.3}; // mirrored, as the camera overlay may be
        overlay->rotationZ = turn;
        root.addChildNode(std::move(overlay));
    }

    void clearScene()
    {
        while (!root.childNodes().empty())
            root.removeChildNode(root.childNodes().front().get());
    }

    void place(const Placement& where)
    {
        videoNode->position = {where.x, where.y, 1};
        videoNode->scale = {where.scale, where.scale, where.scale};
    }

    std::optional<scene::Color> backgroundColour; // else a picture
    scene::SceneNode* backgroundNode = nullptr;
    scene::SceneNode* videoNode = nullptr;
};

class DirectPathTest : public DirectPathScene, public ::testing::WithParamInterface<Placement> {};

void expectWithin(const QImage& drawn, const QImage& reference, int tolerance)
{
    ASSERT_EQ(drawn.size(), reference.size());
    int worst = 0;
    int worstX = 0;
    int worstY = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x) {
            const Rgba a = pixel(drawn, x, y);
            const Rgba b = pixel(reference, x, y);
            const int d = std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b), std::abs(a.a - b.a)});
            if (d > worst) {
                worst = d;
                worstX = x;
                worstY = y;
            }
        }
    EXPECT_LE(worst, tolerance) << "at (" << worstX << ", " << worstY << "): " << pixel(drawn, worstX, worstY) << " against "
                        << pixel(reference, worstX, worstY);
}

TEST_P(DirectPathTest, EveryPixelWithinOneOfTheFullPath)
{
    constexpr int kWidth = 800;
    constexpr int kHeight = 450;
    build(1e-9, GetParam());
    const QImage reference = snapshot(kWidth, kHeight);

    while (!root.childNodes().empty())
        root.removeChildNode(root.childNodes().front().get());
    build(0, GetParam());
    auto fresh = render::GlRenderer::create();
    ASSERT_TRUE(fresh.has_value());
    renderer = std::move(*fresh);
    renderer->setScene(&root);
    // The first render shades the background, the second keeps it, the
    // third copies it.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        expectWithin(snapshot(kWidth, kHeight), reference, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Placements, DirectPathTest,
                         ::testing::Values(Placement{"asRecorded", 0.8, 0, 0}, Placement{"zoomedAndMoved", 2.3, 0.31, -0.17},
                                           Placement{"shrunkOffCentre", 0.37, -0.2137, 0.1},
                                           Placement{"partlyOutside", 1.0, 0.7, 0.4}),
                         [](const auto& info) { return std::string(info.param.name); });

// Only the background around the video's inside is copied in: where the
// video was in the last render and is no more, the background shows again,
// a picture's or a colour's (whose own inside is kept, not drawn again).
TEST_F(DirectPathScene, VideoMovedOverAKeptBackgroundLeavesNothingBehind)
{
    constexpr int kWidth = 480;
    constexpr int kHeight = 270;
    const Placement from{"zoomedAndMoved", 2.3, 0.31, -0.17};
    const Placement to{"shrunkOffCentre", 0.37, -0.2137, 0.1};
    const std::optional<scene::Color> backgrounds[] = {std::nullopt, scene::Color{0.2f, 0.5f, 0.3f, 1}};
    for (const auto& colour : backgrounds) {
        SCOPED_TRACE(colour ? "colour background" : "picture background");
        backgroundColour = colour;
        clearScene();
        build(1e-9, to);
        auto referenceRenderer = render::GlRenderer::create();
        ASSERT_TRUE(referenceRenderer.has_value());
        renderer = std::move(*referenceRenderer);
        renderer->setScene(&root);
        const QImage reference = snapshot(kWidth, kHeight);

        clearScene();
        build(0, from);
        auto fresh = render::GlRenderer::create();
        ASSERT_TRUE(fresh.has_value());
        renderer = std::move(*fresh);
        renderer->setScene(&root);
        for (int i = 0; i < 3; ++i)
            (void)snapshot(kWidth, kHeight);
        place(to);
        // A picture left behind would be far off; the direct inside itself
        // rounds a few bright values by two at this size.
        expectWithin(snapshot(kWidth, kHeight), reference, 2);
    }
}

// The kept background is the one the scene shows: a new picture, a moved
// node or another target size draws anew.
TEST_F(DirectPathScene, KeptBackgroundFollowsItsPictureNodeAndTarget)
{
    build(0, {"asRecorded", 0.8, 0, 0});
    for (int i = 0; i < 3; ++i)
        snapshot(320, 180);
    const Rgba before = pixel(snapshot(320, 180), 3, 3);
    QImage green(16, 9, QImage::Format_RGBA8888);
    green.fill(QColor(0, 255, 0));
    backgroundNode->geometry->firstMaterial().setDiffuseImage(green);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(pixel(snapshot(320, 180), 3, 3), test::kGreen) << i;
    backgroundNode->position = {1.5, 0, 0}; // the left edge shows the clear colour
    for (int i = 0; i < 3; ++i) {
        const QImage moved = snapshot(320, 180);
        EXPECT_EQ(pixel(moved, 3, 3), test::kClear) << i;
        EXPECT_EQ(pixel(moved, 316, 3), test::kGreen) << i;
    }
    backgroundNode->position = {0, 0, 0};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(pixel(snapshot(160, 90), 2, 2), test::kGreen) << i;
    EXPECT_NE(before, test::kGreen);
}

// A renderer handed from one scene to the next (the preview's drawing is
// kept between editors) draws the second as a fresh renderer does, its kept
// background included, though the second's pictures (other pictures of the
// same sizes) go into the textures the first left.
TEST_F(DirectPathScene, AfterReleasingItsSceneARendererDrawsTheNextAsAFreshOneDoes)
{
    constexpr int kWidth = 480;
    constexpr int kHeight = 270;
    build(0, {"asRecorded", 0.8, 0, 0});
    for (int i = 0; i < 3; ++i)
        (void)snapshot(kWidth, kHeight);
    renderer->releaseSceneResources();
    EXPECT_EQ(renderer->scene(), nullptr);
    std::unique_ptr<render::GlRenderer> used = std::move(renderer);

    clearScene();
    build(0, {"zoomedAndMoved", 2.3, 0.31, -0.17});
    backgroundNode->geometry->firstMaterial().setDiffuseImage(backgroundPicture().mirrored(true, true));
    videoNode->geometry->firstMaterial().setDiffuseVideoFrame(noiseFrame(320, 180, 7, platform::PixelLayout::yuv420p));
    auto fresh = render::GlRenderer::create();
    ASSERT_TRUE(fresh.has_value());
    renderer = std::move(*fresh);
    renderer->setScene(&root);
    const QImage reference = snapshot(kWidth, kHeight);

    renderer = std::move(used);
    renderer->setScene(&root);
    for (int i = 0; i < 3; ++i) // drawn, then from the kept background
        expectWithin(snapshot(kWidth, kHeight), reference, 0);
}

} // namespace
