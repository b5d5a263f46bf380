#include "RenderFixture.h"

#include "render/MetalSetup.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace {

using namespace daderuz;
using test::kBlue;
using test::kClear;
using test::kGreen;
using test::kRed;
using test::pixel;
using test::Rgba;

using GlRendererTest = test::RenderFixture;

// Counts pixels that break "inside the rectangle: `inside`, outside: clear",
// forgiving a one-pixel band along its edges.
int mismatchesOutsideEdgeBand(const QImage& image, int left, int top, int right, int bottom, Rgba inside)
{
    int bad = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const bool in = x >= left + 1 && x <= right - 1 && y >= top + 1 && y <= bottom - 1;
            const bool out = x < left - 1 || x > right + 1 || y < top - 1 || y > bottom + 1;
            const Rgba c = pixel(image, x, y);
            if ((in && c != inside) || (out && c != kClear))
                ++bad;
        }
    return bad;
}

TEST_F(GlRendererTest, HalfScaleUnitPlaneCoversTheMiddleOfAFullHdPicture)
{
    addCamera();
    root.addChildNode(plane(1, 1, scene::Color{1, 0, 0, 1}))->scale = {0.5, 0.5, 0.5};

    const QImage image = snapshot();
    ASSERT_EQ(image.size(), QSize(1920, 1080));
    EXPECT_EQ(mismatchesOutsideEdgeBand(image, 690, 270, 1229, 809, kRed), 0);
    EXPECT_EQ(pixel(image, 690, 270), kRed);
    EXPECT_EQ(pixel(image, 1229, 809), kRed);
}

TEST_F(GlRendererTest, TextureIsUprightAndClearColourPrecedesDrawing)
{
    addCamera();
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    for (int x = 0; x < 4; ++x)
        picture.setPixel(x, 0, qRgb(0, 255, 0));
    auto node = plane(1, 1, scene::Color::white());
    node->geometry->firstMaterial().setDiffuseImage(picture);
    node->scale = {0.5, 0.5, 0.5};
    root.addChildNode(std::move(node));

    auto target = render::MetalSetup::makeOffscreenTarget(1920, 1080);
    ASSERT_TRUE(target.has_value());
    target->clearColor = {0.1f, 0.1f, 0.1f, 1};
    ASSERT_TRUE(renderer->render(0, {0, 0, 1920, 1080}, *target).has_value());
    const QImage image = target->readImage().value();
    EXPECT_EQ(pixel(image, 960, 280), kGreen) << "the picture's top row belongs at the top";
    EXPECT_EQ(pixel(image, 960, 800), kBlue);
    // The clear colour is linear light, stored sRGB-encoded.
    EXPECT_EQ(pixel(image, 10, 10), (Rgba{89, 89, 89, 255}));
}

TEST_F(GlRendererTest, BlendsSourceOverInLinearLightBackToFrontByWorldDepth)
{
    addCamera();
    // Added first but nearest the camera: still drawn last.
    auto front = plane(0.4, 0.4, scene::Color{1, 1, 1, 0.5f});
    front->position = {0, 0, 2};
    root.addChildNode(std::move(front));
    auto back = plane(1, 1, scene::Color::black());
    back->position = {0, 0, 1};
    auto* backNode = root.addChildNode(std::move(back));
    auto hidden = plane(1, 1, scene::Color{0, 1, 0, 1});
    hidden->position = {0, 0, 0.5};
    auto* hiddenParent = root.addChildNode(std::make_unique<scene::SceneNode>());
    hiddenParent->isHidden = true;
    hiddenParent->addChildNode(std::move(hidden))->position = {0, 0, 5};

    const QImage image = snapshot(200, 100);
    // Half-transparent white over black is linear 0.5, which sRGB stores as
    // 187.5 (blending in gamma space would give 128).
    const Rgba mixed = pixel(image, 100, 50);
    EXPECT_NEAR(mixed.r, 187.5, 0.5) << mixed;
    EXPECT_EQ(mixed.r, mixed.g);
    EXPECT_EQ(mixed.r, mixed.b);
    EXPECT_EQ(mixed.a, 255);
    EXPECT_EQ(pixel(image, 70, 10), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(pixel(image, 5, 50), kClear);

    backNode->position.z = 3; // now in front of the white plane
    EXPECT_EQ(pixel(snapshot(200, 100), 100, 50), (Rgba{0, 0, 0, 255}));
}

// The background painter's pictures are premultiplied; their alpha still
// blends in linear light.
TEST_F(GlRendererTest, PremultipliedPicturesBlendLikeStraightOnes)
{
    addCamera();
    auto back = plane(1, 1, scene::Color::black());
    root.addChildNode(std::move(back));
    QImage picture(4, 4, QImage::Format_ARGB32_Premultiplied);
    picture.fill(QColor(255, 0, 0, 128));
    auto front = plane(1, 1, scene::Color::white());
    front->geometry->firstMaterial().setDiffuseImage(picture);
    front->position = {0, 0, 1};
    root.addChildNode(std::move(front));

    const Rgba c = pixel(snapshot(100, 100), 50, 50);
    EXPECT_NEAR(c.r, 188, 1) << c;
    EXPECT_EQ(c.g, 0);
    EXPECT_EQ(c.b, 0);
    EXPECT_EQ(c.a, 255);
}

// Every picture format the scene hands over draws the same colours: opaque
// pictures in Qt's own word order go up without conversion, the others are
// converted first.
TEST_F(GlRendererTest, PictureFormatsDrawTheSameColours)
{
    addCamera();
    auto back = plane(1, 1, scene::Color::black());
    root.addChildNode(std::move(back));
    auto front = plane(1, 1, scene::Color::white());
    auto* material = &front->geometry->firstMaterial();
    front->position = {0, 0, 1};
    root.addChildNode(std::move(front));

    // Left half one colour, right half another; the second row of cases is
    // translucent and blends over the black plane.
    const struct {
        QImage::Format format;
        QColor left, right;
        Rgba wantLeft, wantRight;
    } cases[] = {
        {QImage::Format_RGB32, QColor(200, 30, 90), QColor(10, 120, 250), {200, 30, 90, 255}, {10, 120, 250, 255}},
        {QImage::Format_ARGB32, QColor(200, 30, 90), QColor(10, 120, 250), {200, 30, 90, 255}, {10, 120, 250, 255}},
        {QImage::Format_ARGB32_Premultiplied, QColor(200, 30, 90), QColor(10, 120, 250), {200, 30, 90, 255},
         {10, 120, 250, 255}},
        {QImage::Format_RGBA8888, QColor(200, 30, 90), QColor(10, 120, 250), {200, 30, 90, 255}, {10, 120, 250, 255}},
        {QImage::Format_ARGB32_Premultiplied, QColor(255, 0, 0, 128), QColor(200, 30, 90), {188, 0, 0, 255},
         {200, 30, 90, 255}},
        {QImage::Format_ARGB32, QColor(255, 0, 0, 128), QColor(200, 30, 90), {188, 0, 0, 255}, {200, 30, 90, 255}},
    };
    for (const auto& c : cases) {
        QImage picture(8, 8, c.format);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                picture.setPixelColor(x, y, x < 4 ? c.left : c.right);
        material->setDiffuseImage(picture);
        const QImage drawn = snapshot(100, 100);
        const Rgba left = pixel(drawn, 20, 50);
        const Rgba right = pixel(drawn, 80, 50);
        SCOPED_TRACE(::testing::Message() << "format " << int(c.format) << " left " << left << " right " << right);
        for (const auto& [got, want] : {std::pair{left, c.wantLeft}, std::pair{right, c.wantRight}}) {
            EXPECT_NEAR(got.r, want.r, 1);
            EXPECT_NEAR(got.g, want.g, 1);
            EXPECT_NEAR(got.b, want.b, 1);
            EXPECT_EQ(got.a, want.a);
        }
    }
}

// A cursor picture of 38.95 × 51.9 pixels on a 1080-pixel-high recording,
// its hot spot the middle of its top edge; left half red, right half blue.
class CursorPlaneTest : public test::RenderFixture {
protected:
    void SetUp() override
    {
        test::RenderFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        addCamera();
        constexpr double kH = 1080;
        QImage picture(40, 52, QImage::Format_ARGB32);
        for (int y = 0; y < 52; ++y)
            for (int x = 0; x < 40; ++x)
                picture.setPixel(x, y, x < 20 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
        auto node = plane(38.95 / kH, 51.9 / kH, scene::Color::white());
        node->geometry->firstMaterial().setDiffuseImage(picture);
        node->pivot = {(19.475 - 38.95 / 2) / kH, (51.9 / 2 - 0) / kH, 0};
        node->position = {0, 0, 0.2};
        cursor = root.addChildNode(std::move(node));
    }
    scene::SceneNode* cursor = nullptr;
};

TEST_F(CursorPlaneTest, HotSpotLandsOnTheNodePosition)
{
    const QImage image = snapshot();
    EXPECT_NE(pixel(image, 960, 540), kClear) << "the top-centre pixel sits at the picture's centre";
    EXPECT_NE(pixel(image, 959, 540), kClear);
    EXPECT_EQ(pixel(image, 960, 538), kClear);
    EXPECT_NE(pixel(image, 960, 590), kClear);
    EXPECT_EQ(pixel(image, 960, 593), kClear);
    EXPECT_EQ(pixel(image, 950, 560), kRed);
    EXPECT_EQ(pixel(image, 970, 560), kBlue);
    EXPECT_NE(pixel(image, 975, 580), kClear);
    EXPECT_EQ(pixel(image, 938, 580), kClear);
}

TEST_F(CursorPlaneTest, NegativeRotationTurnsClockwiseAboutTheHotSpot)
{
    cursor->rotationZ = -std::numbers::pi / 8;
    const QImage image = snapshot();
    EXPECT_NE(pixel(image, 960, 541), kClear) << "the hot spot stays";
    // The lower end swings to the left.
    EXPECT_EQ(pixel(image, 975, 580), kClear);
    EXPECT_NE(pixel(image, 938, 580), kClear);
}

TEST_F(CursorPlaneTest, NegativeXScaleMirrors)
{
    cursor->scale = {-1, 1, 1};
    const QImage image = snapshot();
    EXPECT_EQ(pixel(image, 950, 560), kBlue);
    EXPECT_EQ(pixel(image, 970, 560), kRed);
    EXPECT_NE(pixel(image, 960, 540), kClear);
}

TEST_F(GlRendererTest, RoundedRectangleMaskShowsWhatIsBehindTheCornersOnly)
{
    addCamera();
    auto node = plane(1.6, 0.9, scene::Color{0, 0, 1, 1});
    node->geometry->firstMaterial().mask = scene::Mask::roundedRectangle(1.6, 0.9, 0.1);
    node->position = {0, 0, 1};
    root.addChildNode(std::move(node));
    // Behind it, a picture whose middle the masked plane hides completely.
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::green);
    auto background = plane(16.0 / 9, 1, scene::Color::white());
    background->geometry->firstMaterial().setDiffuseImage(picture);
    root.addChildNode(std::move(background));

    const QImage image = snapshot();
    // The plane covers x 96…1823, y 54…1025; the radius is 108 pixels.
    EXPECT_EQ(pixel(image, 97, 55), kGreen);
    EXPECT_EQ(pixel(image, 1822, 1024), kGreen);
    EXPECT_EQ(pixel(image, 50, 540), kGreen);
    // Across the rounded edge (on the corner's diagonal) the two mix over
    // about a pixel: from green through one or two mixed pixels to blue.
    int mixed = 0;
    for (int k = 70; k <= 82; ++k) {
        const Rgba c = pixel(image, 204 - k, 162 - k);
        mixed += c.g > 0 && c.b > 0 ? 1 : 0;
    }
    EXPECT_GE(mixed, 1);
    EXPECT_LE(mixed, 2);
    EXPECT_EQ(pixel(image, 960, 540), kBlue);
    EXPECT_EQ(pixel(image, 97, 540), kBlue);
    EXPECT_EQ(pixel(image, 960, 55), kBlue);
    EXPECT_EQ(pixel(image, 96 + 108, 54 + 108), kBlue);
}

TEST_F(GlRendererTest, CircleMaskOnAWidePlaneIsACentredCircleAsHighAsThePlane)
{
    addCamera();
    auto node = plane(1.6, 0.9, scene::Color{1, 0, 0, 1});
    node->geometry->firstMaterial().mask = scene::Mask::circle(1.6, 0.9);
    root.addChildNode(std::move(node));

    const QImage image = snapshot();
    const double radius = 0.45 * 1080; // 486 pixels, centre (960, 540)
    int bad = 0;
    int edge = 0;
    for (int y = 0; y < 1080; y += 3)
        for (int x = 0; x < 1920; x += 3) {
            const double d = std::hypot(x + 0.5 - 960, y + 0.5 - 540);
            const Rgba c = pixel(image, x, y);
            if (d < radius - 1 && c != kRed)
                ++bad;
            if (d > radius + 1 && c != kClear)
                ++bad;
            if (std::abs(d - radius) < 0.3 && c.a > 0 && c.a < 255)
                ++edge;
        }
    EXPECT_EQ(bad, 0);
    EXPECT_GT(edge, 0) << "the edge is smoothed over a pixel";
    EXPECT_EQ(pixel(image, 960 - 485, 540), kRed);
    EXPECT_EQ(pixel(image, 960 + 485, 540), kRed);
    EXPECT_EQ(pixel(image, 960 - 488, 540), kClear);
    EXPECT_EQ(pixel(image, 960, 540 - 488), kClear);
}

TEST_F(GlRendererTest, SnapshotEqualsARenderIntoATargetOfTheSameSize)
{
    addCamera();
    auto node = plane(1, 1, scene::Color{0.2f, 0.6f, 0.9f, 0.7f});
    node->rotationZ = 0.3;
    node->geometry->firstMaterial().mask = scene::Mask::roundedRectangle(1, 1, 0.2);
    root.addChildNode(std::move(node));

    auto target = render::MetalSetup::makeOffscreenTarget(640, 360);
    ASSERT_TRUE(target.has_value());
    ASSERT_TRUE(renderer->render(1.5, {0, 0, 640, 360}, *target).has_value());
    const QImage rendered = target->readImage().value();
    EXPECT_EQ(snapshot(640, 360, 1.5), rendered);

    // A framebuffer shown on screen keeps its bottom row first: the same
    // picture, upside down in memory.
    render::RenderTarget onScreen = target->renderTarget();
    onScreen.topRowFirst = false;
    ASSERT_TRUE(renderer->render(1.5, {0, 0, 640, 360}, onScreen).has_value());
    // Pixels on the smoothed edge may round the other way; nothing else may
    // differ.
    const QImage flipped = target->readImage().value().mirrored(false, true);
    int differing = 0;
    int worst = 0;
    for (int y = 0; y < 360; ++y)
        for (int x = 0; x < 640; ++x) {
            const Rgba a = pixel(flipped, x, y);
            const Rgba b = pixel(rendered, x, y);
            const int d = std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b), std::abs(a.a - b.a)});
            differing += d > 0 ? 1 : 0;
            worst = std::max(worst, d);
        }
    EXPECT_LE(worst, 1);
    EXPECT_LT(differing, 50);
}

// A target's picture copied as an image (as the kept background is copied
// into a target) into a plain RGBA8 texture is the drawn bytes: blending
// happened in linear light, the stored bytes are the sRGB encoding.
TEST_F(GlRendererTest, ACopyOfATargetsPictureHoldsTheDrawnBytes)
{
    addCamera();
    root.addChildNode(plane(1, 1, scene::Color{0.2f, 0.6f, 0.9f, 0.7f}))->rotationZ = 0.3;
    auto target = render::MetalSetup::makeOffscreenTarget(640, 360);
    ASSERT_TRUE(target.has_value());
    ASSERT_TRUE(renderer->render(1.5, {0, 0, 640, 360}, *target).has_value());
    const QImage drawn = target->readImage().value();
    // Blended in linear light: the translucent blue over clear black is the
    // encoding of 0.7 x the decoded 0.9 (196), not 0.7 x 0.9 (161).
    EXPECT_NEAR(pixel(drawn, 320, 180).b, 196, 1);

    const auto copied = [&](unsigned source) {
        GLuint texture = 0;
        GLuint framebuffer = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 640, 360, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR); // complete: one level
        glCopyImageSubData(source, GL_TEXTURE_2D, 0, 0, 0, 0, texture, GL_TEXTURE_2D, 0, 0, 0, 0, 640, 360, 1);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        QImage image(640, 360, QImage::Format_RGBA8888_Premultiplied);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, 640, 360, GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteTextures(1, &texture);
        return image;
    };
    const QImage copy = copied(target->colorTexture());
    int differing = 0;
    for (int y = 0; y < 360; ++y)
        for (int x = 0; x < 640; ++x)
            differing += copy.pixel(x, y) != drawn.pixel(x, y) ? 1 : 0;
    EXPECT_EQ(differing, 0) << "at the middle " << std::hex << copy.pixel(320, 180) << " against "
                            << drawn.pixel(320, 180);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GlRendererTest, DrawsOnlyInsideTheViewportButClearsTheWholeTarget)
{
    addCamera();
    root.addChildNode(plane(4, 1, scene::Color{1, 0, 0, 1}));
    auto target = render::MetalSetup::makeOffscreenTarget(200, 100);
    ASSERT_TRUE(target.has_value());
    target->clearColor = {0, 0, 1, 1};
    for (const bool topRowFirst : {true, false}) {
        render::RenderTarget t = target->renderTarget();
        t.topRowFirst = topRowFirst;
        // The right half, lower 40 rows (from the top left corner).
        ASSERT_TRUE(renderer->render(0, {100, 60, 100, 40}, t).has_value());
        QImage image = target->readImage().value();
        if (!topRowFirst)
            image = image.mirrored(false, true);
        EXPECT_EQ(pixel(image, 150, 80), kRed) << topRowFirst;
        EXPECT_EQ(pixel(image, 150, 40), kBlue) << topRowFirst;
        EXPECT_EQ(pixel(image, 50, 80), kBlue) << topRowFirst;
    }
}

// The per-render hook runs first, with the render's time, and what it
// changes is what this render shows.
TEST_F(GlRendererTest, DelegateRunsBeforeDrawingWithTheRenderTime)
{
    struct Mover : render::RendererDelegate {
        scene::SceneNode* node = nullptr;
        std::vector<double> times;
        void rendererUpdateAtTime(render::GlRenderer&, double t) override
        {
            times.push_back(t);
            node->position.x = t;
        }
    } mover;
    addCamera();
    mover.node = root.addChildNode(plane(0.2, 0.2, scene::Color{1, 0, 0, 1}));
    renderer->setDelegate(&mover);

    const QImage image = snapshot(200, 100, 0.5);
    EXPECT_EQ(mover.times, std::vector<double>{0.5});
    EXPECT_EQ(pixel(image, 150, 50), kRed);
    EXPECT_EQ(pixel(image, 100, 50), kClear);
}

// A renderer that keeps an unchanged picture skips a render only when
// nothing it would draw differs: after each change the target must hold what
// a renderer drawing every time draws (a missed change would leave a stale
// picture in the movie).
TEST_F(GlRendererTest, KeepsThePictureOnlyWhileNothingDrawnChanges)
{
    scene::SceneNode* camera = addCamera();
    root.addChildNode(plane(1.8, 1, scene::Color{0.1f, 0.2f, 0.3f, 1}));
    scene::SceneNode* box = root.addChildNode(plane(0.5, 0.4, scene::Color{0.9f, 0.5f, 0.1f, 1}));
    box->position = {0, 0, 1};
    box->geometry->firstMaterial().mask = scene::Mask::roundedRectangle(0.5, 0.4, 0.05);
    QImage picture(8, 8, QImage::Format_RGBA8888);
    picture.fill(Qt::green);
    auto pictured = plane(0.3, 0.3, scene::Color::white());
    pictured->geometry->firstMaterial().setDiffuseImage(picture);
    pictured->position = {-0.4, 0.2, 2};
    scene::SceneNode* image = root.addChildNode(std::move(pictured));

    auto target = render::MetalSetup::makeOffscreenTarget(96, 54);
    auto reference = render::MetalSetup::makeOffscreenTarget(96, 54);
    ASSERT_TRUE(target && reference);
    auto plain = render::GlRenderer::create();
    ASSERT_TRUE(plain.has_value());
    (*plain)->setScene(&root);
    renderer->setKeepsUnchangedPicture(true);
    render::Viewport viewport{0, 0, 96, 54};

    const auto renderBoth = [&](const std::string& what, bool keepExpected) {
        ASSERT_TRUE(renderer->render(0, viewport, *target).has_value()) << what;
        EXPECT_EQ(renderer->keptPicture(), keepExpected) << what;
        reference->clearColor = target->clearColor;
        ASSERT_TRUE((*plain)->render(0, viewport, *reference).has_value()) << what;
        // Within one: the background's kept copy, which a plain renderer
        // uses from its second render of the same background on, may round
        // the other way (see the renderer's notes).
        const QImage kept = target->readImage().value();
        const QImage drawn = reference->readImage().value();
        int worst = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x) {
                const Rgba a = pixel(kept, x, y);
                const Rgba b = pixel(drawn, x, y);
                worst = std::max({worst, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b),
                                  std::abs(a.a - b.a)});
            }
        EXPECT_LE(worst, 1) << what;
    };
    renderBoth("first render", false);
    renderBoth("nothing changed", true);

    const std::vector<std::pair<std::string, std::function<void()>>> changes{
        {"a plane moved", [&] { box->position.x += 0.05; }},
        {"a plane turned", [&] { box->rotationZ = 0.2; }},
        {"a plane scaled", [&] { box->scale = {1.2, 1.2, 1}; }},
        {"a plane resized", [&] { box->geometry->width = 0.6; }},
        {"a mask changed", [&] { box->geometry->firstMaterial().mask.cornerRadius = 0.15; }},
        {"a colour changed", [&] { box->geometry->firstMaterial().setDiffuseColor({0.2f, 0.9f, 0.4f, 1}); }},
        {"a picture changed",
         [&] {
             picture.fill(Qt::red);
             image->geometry->firstMaterial().setDiffuseImage(picture);
         }},
        {"a plane hidden", [&] { image->isHidden = true; }},
        {"a plane shown again", [&] { image->isHidden = false; }},
        {"the camera moved", [&] { camera->position.x = 0.1; }},
        {"the camera zoomed", [&] { camera->camera->orthographicScale = 0.4; }},
        {"the clear colour changed", [&] { target->clearColor = {0.5f, 0, 0, 1}; }},
        {"the viewport changed", [&] { viewport = {10, 5, 60, 40}; }},
        {"a plane added", [&] { root.addChildNode(plane(0.2, 0.2, scene::Color{1, 1, 1, 0.5f}))->position.z = 3; }},
    };
    for (const auto& [what, change] : changes) {
        change();
        renderBoth(what, false);
        renderBoth(what + ", then nothing", true);
    }

    // Another target drawn in between: back on the first, it is drawn again.
    ASSERT_TRUE(renderer->render(0, viewport, *reference).has_value());
    renderBoth("after another target", false);
    // Off (the default), every render draws.
    renderer->setKeepsUnchangedPicture(false);
    renderBoth("keeping off", false);
}

TEST_F(GlRendererTest, WithoutCameraOrSceneOnlyClears)
{
    root.addChildNode(plane(1, 1, scene::Color{1, 0, 0, 1}));
    EXPECT_EQ(pixel(snapshot(64, 64), 32, 32), kClear);
    renderer->setScene(nullptr);
    EXPECT_EQ(pixel(snapshot(64, 64), 32, 32), kClear);
}

TEST_F(GlRendererTest, OffscreenTargetTruncatesToWholePixelsAndRefusesNonsense)
{
    auto target = render::MetalSetup::makeOffscreenTarget(1670.76, 1080);
    ASSERT_TRUE(target.has_value()) << target.error().describe();
    EXPECT_EQ(target->width(), 1670);
    EXPECT_EQ(target->height(), 1080);
    const QImage fresh = target->readImage().value();
    EXPECT_EQ(pixel(fresh, 0, 0), kClear);
    EXPECT_EQ(pixel(fresh, 1669, 1079), kClear);

    for (const auto& [w, h] : std::vector<std::pair<double, double>>{
             {0, 1080}, {1920, 0.5}, {-4, 4}, {std::nan(""), 10}, {1e12, 10}, {1e6, 1e6}}) {
        auto bad = render::MetalSetup::makeOffscreenTarget(w, h);
        EXPECT_FALSE(bad.has_value()) << w << " x " << h;
    }
}

} // namespace
