// The background picture: sizes, the three kinds, the shadow and its blur,
// style names, presets, wallpapers and how failures show.
#include "scene/BackgroundPresets.h"
#include "scene/DynamicBackgroundRenderer.h"
#include "scene/GradientStyle.h"
#include "scene/ShadowBlur.h"
#include "scene/WallpaperCache.h"

#include "LogText.h"
#include "project/SceneConfig.h"

#include <QColor>
#include <QColorSpace>
#include <QImage>
#include <gtest/gtest.h>
#include <webp/encode.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

using daderuz::project::BackgroundType;
using daderuz::scene::DynamicBackgroundRenderer;
using daderuz::scene::GradientColor;
using daderuz::scene::GradientStyle;
using daderuz::scene::RgbColor;
using daderuz::scene::ShadowBlur;
using daderuz::scene::WallpaperCache;
using daderuz::scene::gradientPresets;
using daderuz::scene::parseSolidColorName;
using daderuz::scene::solidColorPresets;
using daderuz::scene::wallpaperPresets;

namespace {

struct Rgb {
    int r, g, b;
};

Rgb rgbAt(const QImage& image, int x, int y)
{
    const QRgb p = image.pixel(x, y);
    return {qRed(p), qGreen(p), qBlue(p)};
}

void expectNear(const Rgb& actual, const Rgb& expected, int tolerance, const std::string& where)
{
    EXPECT_NEAR(actual.r, expected.r, tolerance) << where;
    EXPECT_NEAR(actual.g, expected.g, tolerance) << where;
    EXPECT_NEAR(actual.b, expected.b, tolerance) << where;
}

bool fullyTransparent(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0)
                return false;
    return true;
}

int transparentPixels(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            n += qAlpha(line[x]) != 255 ? 1 : 0;
    }
    return n;
}

DynamicBackgroundRenderer colorRenderer(const std::string& color, QSizeF size = {1920, 1080})
{
    DynamicBackgroundRenderer renderer(std::nullopt, std::nullopt, size);
    renderer.backgroundType = BackgroundType::color;
    renderer.solidColorName = color;
    return renderer;
}

} // namespace

TEST(BackgroundPicture, IsAlways1080HighWithTheRecordingsAspect)
{
    struct Case {
        QSizeF size;
        double width;
        int bitmapWidth;
    };
    for (const Case& c : {Case{{3456, 2234}, 1670.76, 1671}, Case{{1920, 1080}, 1920, 1920},
                          Case{{1080, 1920}, 607.5, 608}, Case{{1728, 1117}, 1670.76, 1671}}) {
        DynamicBackgroundRenderer renderer(std::nullopt, std::nullopt, c.size);
        EXPECT_NEAR(renderer.imageSize().width(), c.width, 0.005) << c.size.width();
        EXPECT_EQ(renderer.imageSize().height(), 1080);
        EXPECT_EQ(renderer.bitmapSize(), QSize(c.bitmapWidth, 1080));
        const QImage picture = renderer.render(0.3, 10, 0.8);
        EXPECT_EQ(picture.size(), renderer.bitmapSize());
        EXPECT_EQ(picture.format(), QImage::Format_ARGB32_Premultiplied);
        EXPECT_TRUE(picture.colorSpace() == QColorSpace(QColorSpace::SRgb));
    }
    // A size without an aspect ratio paints a 16:9 picture instead of none.
    DynamicBackgroundRenderer degenerate(std::nullopt, std::nullopt, {0, 0});
    EXPECT_EQ(degenerate.bitmapSize(), QSize(1920, 1080));
}

TEST(BackgroundPicture, StartsWithTheDefaults)
{
    DynamicBackgroundRenderer renderer(std::nullopt, std::nullopt, {1920, 1080});
    EXPECT_EQ(renderer.backgroundType, BackgroundType::wallpaper);
    EXPECT_EQ(renderer.wallpaperName, "custom_1");
    EXPECT_EQ(renderer.solidColorName, "#FFD966");
    EXPECT_EQ(renderer.scale(), 0.8);
    EXPECT_EQ(renderer.gradientIndex(), 5);
    EXPECT_EQ(renderer.gradientStyle, gradientPresets()[5]);
    EXPECT_EQ(DynamicBackgroundRenderer(std::nullopt, 12, {16, 9}).gradientStyle, gradientPresets()[12]);
    EXPECT_EQ(DynamicBackgroundRenderer(std::nullopt, 99, {16, 9}).gradientStyle, gradientPresets()[5]);
    const GradientStyle own{90, {{{1, 0, 0}, 0}, {{0, 0, 1}, 100}}};
    EXPECT_EQ(DynamicBackgroundRenderer(own, 3, {16, 9}).gradientStyle, own);
    (void)renderer.render(0, 0, 0.65);
    EXPECT_EQ(renderer.scale(), 0.65);
}

TEST(SolidColor, ReadsTheHexNumberAtTheStartOfTheName)
{
    struct Case {
        const char* name;
        Rgb expected;
    };
    for (const Case& c : {
             Case{"#FFF", {0, 15, 255}},           // no short form
             Case{" #ffd966 \n", {255, 217, 102}}, // trimmed, any case
             Case{"#FFD966", {255, 217, 102}},
             Case{"zz", {0, 0, 0}},
             Case{"", {0, 0, 0}},
             Case{"#12345678", {0x34, 0x56, 0x78}}, // low 24 bits
             Case{"0x00FF00", {0, 255, 0}},
             Case{"#80 40 20", {0, 0, 0x80}},                       // stops at the blank
             Case{"FFFFFFFFFFFFFFFFFFFF12", {255, 255, 255}},       // beyond 64 bits: all ones
             Case{"\xC2\xA0#0000FF\xE2\x80\xA8", {0, 0, 255}},      // Unicode blanks around it
         }) {
        const RgbColor parsed = parseSolidColorName(c.name);
        expectNear({int(std::lround(parsed.red * 255)), int(std::lround(parsed.green * 255)),
                    int(std::lround(parsed.blue * 255))},
                   c.expected, 0, c.name);
        DynamicBackgroundRenderer renderer = colorRenderer(c.name, {160, 90});
        const QImage picture = renderer.render(0, 0, 0.8);
        expectNear(rgbAt(picture, 0, 0), c.expected, 0, std::string("painted ") + c.name);
        expectNear(rgbAt(picture, picture.width() - 1, 1079), c.expected, 0, std::string("painted ") + c.name);
    }
}

TEST(Shadow, DarkensTheFrameByItsAlphaAndFadesOutsideIt)
{
    DynamicBackgroundRenderer renderer = colorRenderer("#FFFFFF");
    const QImage picture = renderer.render(0.3, 10, 0.8);
    // alpha 0.5 + 0.25 * 0.3 = 0.575 over white: 255 * 0.425 = 108.
    EXPECT_NEAR(qRed(picture.pixel(960, 540)), 108, 2);
    EXPECT_EQ(rgbAt(picture, 0, 0).r, 255);
    EXPECT_EQ(rgbAt(picture, 1919, 1079).r, 255);
    EXPECT_EQ(qAlpha(picture.pixel(960, 540)), 255);
    // The frame's left edge is at x = 192; the blur (sigma 41.04) leaves
    // about half the shadow there and a fading rest outside.
    const int atEdge = qRed(picture.pixel(192, 540));
    EXPECT_NEAR(atEdge, 255 - 0.575 * 255 / 2, 4);
    const int outside = qRed(picture.pixel(192 - 41, 540));
    EXPECT_GT(outside, atEdge);
    EXPECT_LT(outside, 255);
    // No offset: the shadow is centred on the picture.
    for (int x : {100, 192, 300})
        EXPECT_NEAR(qRed(picture.pixel(x, 540)), qRed(picture.pixel(1919 - x, 540)), 1) << x;
    for (int y : {60, 108, 200})
        EXPECT_NEAR(qRed(picture.pixel(960, y)), qRed(picture.pixel(960, 1079 - y)), 1) << y;
}

// A square-cornered frame blurred by a true Gaussian has a closed form: the
// product of two differences of normal distributions. The painted shadow
// follows it within 4 levels of 255 everywhere (the three boxes differ from a
// Gaussian by up to 1.6 % of the shadow's alpha, plus rounding), for
// landscape and portrait pictures (where min(width, height) is the width) and
// small and large elevations.
TEST(Shadow, MatchesATrueGaussianBlurOfTheFrame)
{
    struct Case {
        QSizeF recording;
        double elevation;
        double scale;
    };
    for (const Case& c : {Case{{1920, 1080}, 0.3, 0.8}, Case{{1920, 1080}, 1.0, 0.8}, Case{{1080, 1920}, 0.3, 0.8},
                          Case{{3456, 2234}, 0.05, 0.6}, Case{{21, 9}, 0.7, 0.95}}) {
        DynamicBackgroundRenderer renderer = colorRenderer("#FFFFFF", c.recording);
        const QImage picture = renderer.render(c.elevation, 0, c.scale);
        const double w = picture.width();
        const double h = picture.height();
        const double alpha = 0.5 + 0.25 * c.elevation;
        const double sigma = (1 + 3 * c.elevation) * 0.02 * std::min(renderer.imageSize().width(), 1080.0);
        const double x0 = (w - c.scale * w) / 2, x1 = w - x0;
        const double y0 = (h - c.scale * h) / 2, y1 = h - y0;
        auto phi = [sigma](double d) { return 0.5 * std::erfc(-d / (sigma * std::numbers::sqrt2)); };
        int worst = 0;
        for (int y = 0; y < picture.height(); y += 7)
            for (int x = 0; x < picture.width(); x += 7) {
                const double px = x + 0.5, py = y + 0.5;
                const double shade = alpha * (phi(x1 - px) - phi(x0 - px)) * (phi(y1 - py) - phi(y0 - py));
                worst = std::max(worst, std::abs(qRed(picture.pixel(x, y)) - int(std::lround(255 * (1 - shade)))));
            }
        EXPECT_LE(worst, 4) << c.recording.width() << "x" << c.recording.height() << " elevation " << c.elevation;
    }
}

TEST(Shadow, ElevationZeroLeavesTheBackgroundAlone)
{
    DynamicBackgroundRenderer renderer = colorRenderer("#FFFFFF");
    for (double elevation : {0.0, -0.5, std::nan("")}) {
        const QImage picture = renderer.render(elevation, 10, 0.8);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                ASSERT_EQ(picture.pixel(x, y), qRgb(255, 255, 255)) << elevation << " at " << x << "," << y;
    }
}

// An elevation beyond the shadow slider's top draws the top's shadow: the
// blur's plane never grows with it (a huge one once took gigabytes).
TEST(Shadow, ElevationsBeyondTheSlidersTopDrawItsShadow)
{
    DynamicBackgroundRenderer renderer = colorRenderer("#FFFFFF");
    const QImage top = renderer.render(1.5, 10, 0.8);
    for (double elevation : {1.51, 40.0, 1e6, 1e300, std::numeric_limits<double>::max()})
        EXPECT_EQ(renderer.render(elevation, 10, 0.8), top) << elevation;
    EXPECT_EQ(renderer.render(std::numeric_limits<double>::infinity(), 10, 0.8), renderer.render(0, 10, 0.8))
        << "not finite: as without a shadow";
}

TEST(Shadow, AFrameBeyondThePictureStillShadesItsEdges)
{
    DynamicBackgroundRenderer renderer = colorRenderer("#FFFFFF");
    // Scale 1: the frame ends at the picture's border, where the blur leaves
    // about a quarter of the alpha in a corner. Scale 1.3: the frame reaches
    // 162 px beyond, so the corner is shaded nearly like the centre.
    const QImage exact = renderer.render(0.3, 0, 1.0);
    EXPECT_NEAR(qRed(exact.pixel(0, 0)), 255 - 0.575 * 255 / 4, 6);
    const QImage beyond = renderer.render(0.3, 0, 1.3);
    EXPECT_NEAR(qRed(beyond.pixel(0, 0)), 108, 4);
    EXPECT_NEAR(qRed(beyond.pixel(960, 540)), 108, 2);
}

TEST(Shadow, RoundedCornersShadeLessThanSquareOnes)
{
    DynamicBackgroundRenderer renderer = colorRenderer("#FFFFFF");
    // Just inside the frame's top left corner (192, 108): a corner radius of
    // 80 cuts the frame away there, so the blurred shadow is much fainter.
    const QImage square = renderer.render(0.01, 0, 0.8);
    const QImage round = renderer.render(0.01, 80, 0.8);
    EXPECT_GT(qRed(round.pixel(196, 112)), qRed(square.pixel(196, 112)) + 15);
    EXPECT_EQ(qRed(square.pixel(960, 540)), qRed(round.pixel(960, 540)));
    // A radius beyond half the frame's height is held at that half.
    EXPECT_EQ(renderer.render(0.3, 5000, 0.8), renderer.render(0.3, 432, 0.8));
}

// The box approximation against a true Gaussian of the same sigma, on the
// shadow's own kind of input: a rectangle of constant alpha. Tolerance: 1 %
// of full alpha (2.6 levels of 255) at any pixel.
TEST(ShadowBlur, StaysWithinOnePercentOfATrueGaussian)
{
    // From the narrowest picture at elevation 0 (9:21, 463 px wide: sigma
    // 9.26) to elevation 1 at 1080 lines (86.4).
    for (double sigma : {9.26, 21.6, 41.04, 86.4}) {
        const int w = static_cast<int>(8 * sigma) + 160;
        const int h = static_cast<int>(6 * sigma) + 120;
        std::vector<float> plane(static_cast<std::size_t>(w) * h, 0.0F);
        std::vector<double> exact(plane.size(), 0.0);
        const int x0 = w / 4, x1 = w - w / 4, y0 = h / 4, y1 = h - h / 4;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                plane[static_cast<std::size_t>(y) * w + x] = 0.575F;
                exact[static_cast<std::size_t>(y) * w + x] = 0.575;
            }
        // Separable true Gaussian, kernel to 5 sigma, zero outside.
        const int k = static_cast<int>(std::ceil(5 * sigma));
        std::vector<double> kernel(2 * k + 1);
        double total = 0;
        for (int i = -k; i <= k; ++i)
            total += kernel[i + k] = std::exp(-0.5 * i * i / (sigma * sigma));
        for (double& v : kernel)
            v /= total;
        auto convolve = [&](bool rows) {
            std::vector<double> out(exact.size(), 0.0);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    double sum = 0;
                    for (int i = -k; i <= k; ++i) {
                        const int sx = rows ? x + i : x;
                        const int sy = rows ? y : y + i;
                        if (sx >= 0 && sx < w && sy >= 0 && sy < h)
                            sum += kernel[i + k] * exact[static_cast<std::size_t>(sy) * w + sx];
                    }
                    out[static_cast<std::size_t>(y) * w + x] = sum;
                }
            exact.swap(out);
        };
        convolve(true);
        convolve(false);

        ShadowBlur::blur(plane, w, h, sigma);
        double worst = 0;
        for (std::size_t i = 0; i < plane.size(); ++i)
            worst = std::max(worst, std::abs(plane[i] - exact[i]));
        // Measured: 0.0067 to 0.0092, the three boxes' own shape.
        EXPECT_LT(worst, 0.01) << "sigma " << sigma;
    }
}

TEST(Gradient, IsThePerChannelMaximumOfItsExtendedPieces)
{
    DynamicBackgroundRenderer renderer(std::nullopt, 0, {1920, 1080});
    renderer.backgroundType = BackgroundType::gradient;
    const QImage picture = renderer.render(0, 0, 0.8);
    // Row 0: EC4899 at 0, EF4444 at 50, EAB308 at 100. Over the first half
    // red stays at EF (the larger of EC and EF); blue keeps the first
    // piece's fall; over the second half green rises to B3 while red and
    // blue hold the second piece's first colour.
    expectNear(rgbAt(picture, 0, 0), {239, 72, 150}, 3, "top left");
    expectNear(rgbAt(picture, 960, 540), {239, 68, 68}, 3, "centre");
    expectNear(rgbAt(picture, 1919, 1079), {239, 175, 68}, 3, "bottom right");

    // Two stops: an ordinary linear gradient, here left to right at 0 degrees.
    renderer.gradientStyle = GradientStyle{0, {{{0, 0, 0}, 0}, {{1, 1, 1}, 100}}};
    const QImage linear = renderer.render(0, 0, 0.8);
    // The end points lie half a diagonal (1101.4 px) from the centre.
    EXPECT_NEAR(qRed(linear.pixel(960, 100)), 128, 3);
    EXPECT_NEAR(qRed(linear.pixel(0, 100)), 127.5 - 959.5 / 1101.4 * 127.5, 3);
    EXPECT_NEAR(qRed(linear.pixel(1919, 100)), 127.5 + 959.5 / 1101.4 * 127.5, 3);
    EXPECT_EQ(qRed(linear.pixel(960, 0)), qRed(linear.pixel(960, 1079)));

    // 90 degrees runs from top to bottom.
    renderer.gradientStyle.angle = 90;
    const QImage vertical = renderer.render(0, 0, 0.8);
    EXPECT_LT(qRed(vertical.pixel(500, 10)), qRed(vertical.pixel(500, 1070)));
    EXPECT_EQ(qRed(vertical.pixel(0, 300)), qRed(vertical.pixel(1919, 300)));
}

TEST(Gradient, PaintsNothingWithoutTwoStops)
{
    DynamicBackgroundRenderer renderer(std::nullopt, std::nullopt, {1920, 1080});
    renderer.backgroundType = BackgroundType::gradient;
    for (const char* name : {"45:zz", "45:EC4899-0"}) {
        renderer.gradientStyle = *GradientStyle::fromStyleName(name);
        EXPECT_TRUE(fullyTransparent(renderer.render(0.3, 10, 0.8))) << name;
    }
    // Two stops at one place have no direction.
    renderer.gradientStyle = *GradientStyle::fromStyleName("45:EC4899-50|EF4444-50");
    EXPECT_TRUE(fullyTransparent(renderer.render(0.3, 10, 0.8)));
    // The next render starts afresh.
    renderer.gradientStyle = gradientPresets()[0];
    EXPECT_EQ(qAlpha(renderer.render(0.3, 10, 0.8).pixel(5, 5)), 255);
}

TEST(GradientStyleName, EveryPresetRoundTripsByteForByte)
{
    ASSERT_EQ(gradientPresets().size(), 32u);
    EXPECT_EQ(gradientPresets()[0].styleName(), "45:EC4899-0|EF4444-50|EAB308-100");
    EXPECT_EQ(gradientPresets()[0].styleName(), daderuz::project::SceneConfig::kDefaultGradientStyleName);
    EXPECT_EQ(gradientPresets()[31].styleName(), "45:D5D4D0-0|D5D4D0-1|EEEEEC-31|EFEEEC-75|E9E9E7-100");
    for (const GradientStyle& preset : gradientPresets()) {
        const std::string name = preset.styleName();
        const auto read = GradientStyle::fromStyleName(name);
        ASSERT_TRUE(read) << name;
        EXPECT_EQ(*read, preset) << name;
        EXPECT_EQ(read->styleName(), name);
    }
}

TEST(GradientStyleName, ReadsOnlyWellFormedNames)
{
    EXPECT_FALSE(GradientStyle::fromStyleName("45.5:EC4899-0|EF4444-50"));
    EXPECT_FALSE(GradientStyle::fromStyleName("45:"));
    EXPECT_FALSE(GradientStyle::fromStyleName(":EC4899-0|EF4444-50"));
    EXPECT_FALSE(GradientStyle::fromStyleName("45:EC4899-0:EF4444-50"));
    EXPECT_FALSE(GradientStyle::fromStyleName("x45:EC4899-0"));
    EXPECT_FALSE(GradientStyle::fromStyleName(""));
    EXPECT_FALSE(GradientStyle::fromStyleName("99999999999999999999:EC4899-0"));

    const auto noStops = GradientStyle::fromStyleName("45:zz");
    ASSERT_TRUE(noStops);
    EXPECT_EQ(noStops->angle, 45);
    EXPECT_TRUE(noStops->colors.empty());

    // Stray entries are left out, the good ones stay in their order.
    const auto stray = GradientStyle::fromStyleName("::-30:EC4899-0|word|EF4444-50-7|G00000-5||0000FF-100:");
    ASSERT_TRUE(stray);
    EXPECT_EQ(stray->angle, -30);
    ASSERT_EQ(stray->colors.size(), 2u);
    EXPECT_EQ(stray->colors[0], (GradientColor{RgbColor::fromLow24Bits(0xEC4899), 0}));
    EXPECT_EQ(stray->colors[1], (GradientColor{{0, 0, 1}, 100}));
    EXPECT_EQ(GradientStyle::fromStyleName("+45:1EC4899-+50")->colors.at(0),
              (GradientColor{RgbColor::fromLow24Bits(0xEC4899), 50}));

    // Components that are not whole multiples of 1/255 are truncated, so
    // reading the name back gives a slightly darker colour.
    const GradientStyle soft{30.9, {{{0.5, 0.999, 0.0019}, 12.7}, {{1, 1, 1}, 100}}};
    EXPECT_EQ(soft.styleName(), "30:7FFE00-12|FFFFFF-100");
    EXPECT_EQ(GradientStyle::fromStyleName(soft.styleName())->colors[0].color, (RgbColor{127 / 255.0, 254 / 255.0, 0}));
}

TEST(Presets, ListTheColoursAndWallpapersInTheirOrder)
{
    ASSERT_EQ(solidColorPresets().size(), 38u);
    EXPECT_EQ(solidColorPresets().front(), "#FFD966");
    EXPECT_EQ(solidColorPresets()[16], "#67729D");
    EXPECT_EQ(solidColorPresets()[36], "#000000");
    EXPECT_EQ(solidColorPresets().back(), "#FFFFFF");
    ASSERT_EQ(wallpaperPresets().size(), 8u);
    for (std::size_t i = 0; i < wallpaperPresets().size(); ++i)
        EXPECT_EQ(wallpaperPresets()[i], "custom_" + std::to_string(i + 1));
}

TEST(Wallpaper, EveryWallpaperFillsEveryAspectFrom9By21To32By9)
{
    const std::vector<QSizeF> aspects{{9, 21}, {9, 16}, {10, 16}, {3, 4},    {1, 1},     {5, 4},
                                      {4, 3},  {3, 2},  {16, 10}, {3456, 2234}, {16, 9}, {21, 9}, {32, 9}};
    std::vector<double> meanRed;
    for (std::string_view name : wallpaperPresets()) {
        for (const QSizeF& aspect : aspects) {
            DynamicBackgroundRenderer renderer(std::nullopt, std::nullopt, aspect);
            renderer.wallpaperName = std::string(name);
            const QImage picture = renderer.render(0, 0, 0.8);
            ASSERT_EQ(picture.size(), renderer.bitmapSize());
            EXPECT_EQ(transparentPixels(picture), 0) << name << " at " << aspect.width() << ":" << aspect.height();
        }
        WallpaperCache::shared().clear();
        DynamicBackgroundRenderer renderer(std::nullopt, std::nullopt, {16, 9});
        renderer.wallpaperName = std::string(name);
        const QImage picture = renderer.render(0, 0, 0.8);
        double sum = 0;
        for (int y = 0; y < picture.height(); y += 16)
            for (int x = 0; x < picture.width(); x += 16)
                sum += qRed(picture.pixel(x, y));
        meanRed.push_back(sum);
    }
    // Eight different pictures, not one picture eight times.
    std::sort(meanRed.begin(), meanRed.end());
    EXPECT_EQ(std::adjacent_find(meanRed.begin(), meanRed.end()), meanRed.end());
}

TEST(Wallpaper, AnUnknownNameGivesATransparentPictureLoggedOnce)
{
    DynamicBackgroundRenderer renderer(std::nullopt, std::nullopt, {1920, 1080});
    renderer.wallpaperName = "no_such_wallpaper_7";
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(fullyTransparent(renderer.render(0.3 + i * 0.1, 10, 0.8)));
    const std::string log = daderuz::test::applicationLogText();
    EXPECT_EQ(daderuz::test::occurrences(log, "no wallpaper named \"no_such_wallpaper_7\""), 1u);
    for (const char* name : {"", "../localization/en", "custom_1.webp"}) {
        renderer.wallpaperName = name;
        EXPECT_TRUE(fullyTransparent(renderer.render(0.3, 10, 0.8))) << name;
    }
    renderer.wallpaperName = "custom_2";
    EXPECT_EQ(transparentPixels(renderer.render(0.3, 10, 0.8)), 0);
}

TEST(Wallpaper, TheFillCropStaysInsideThePictureForEverySize)
{
    // Source and target sizes whose exact crop test fails by a rounding
    // error, among many others; the crop is kept, clamped inside the source,
    // centred and of the target's aspect.
    int checked = 0;
    for (int sw = 1000; sw <= 4000; sw += 37)
        for (int sh = 700; sh <= 2400; sh += 53)
            for (double tw : {463.0, 607.5, 1080.0, 1670.76, 1671.0, 1920.0, 2560.0, 3840.0}) {
                const auto crop = WallpaperCache::fillCrop(QSizeF(sw, sh), QSizeF(tw, 1080));
                ASSERT_TRUE(crop) << sw << "x" << sh << " -> " << tw;
                EXPECT_GE(crop->left(), 0);
                EXPECT_GE(crop->top(), 0);
                EXPECT_LE(crop->right(), sw + 1e-9);
                EXPECT_LE(crop->bottom(), sh + 1e-9);
                EXPECT_NEAR(crop->width() / crop->height(), tw / 1080, 1e-6);
                EXPECT_NEAR(crop->center().x(), sw / 2.0, 1e-6);
                EXPECT_NEAR(crop->center().y(), sh / 2.0, 1e-6);
                ++checked;
            }
    EXPECT_GT(checked, 1000);
    EXPECT_FALSE(WallpaperCache::fillCrop(QSizeF(0, 100), QSizeF(16, 9)));
    EXPECT_FALSE(WallpaperCache::fillCrop(QSizeF(100, 100), QSizeF(std::nan(""), 9)));
}

TEST(Wallpaper, DecodesCropsScalesAndShowsWhiteThroughTransparentParts)
{
    // 40 x 20: left half transparent, right half opaque blue; the target is
    // square, so the fill keeps the middle 20 x 20 and scales it up to 60.
    std::vector<std::uint8_t> rgba(40 * 20 * 4, 0);
    for (int y = 0; y < 20; ++y)
        for (int x = 20; x < 40; ++x) {
            std::uint8_t* p = &rgba[static_cast<std::size_t>(y * 40 + x) * 4];
            p[2] = 255;
            p[3] = 255;
        }
    std::uint8_t* encoded = nullptr;
    const std::size_t size = WebPEncodeLosslessRGBA(rgba.data(), 40, 20, 40 * 4, &encoded);
    ASSERT_GT(size, 0u);
    const QByteArray webp(reinterpret_cast<const char*>(encoded), static_cast<qsizetype>(size));
    WebPFree(encoded);

    const auto picture = WallpaperCache::decodeFitted(webp, QSize(60, 60));
    ASSERT_TRUE(picture) << picture.error().describe();
    ASSERT_EQ(picture->size(), QSize(60, 60));
    expectNear(rgbAt(*picture, 5, 30), {255, 255, 255}, 2, "transparent part");
    expectNear(rgbAt(*picture, 55, 30), {0, 0, 255}, 2, "opaque part");
    EXPECT_EQ(transparentPixels(*picture), 0);

    const auto corrupt = WallpaperCache::decodeFitted(webp.left(webp.size() / 2), QSize(60, 60));
    ASSERT_FALSE(corrupt);
    EXPECT_EQ(corrupt.error().code, int(daderuz::scene::BackgroundError::unreadableWallpaper));
    EXPECT_FALSE(WallpaperCache::decodeFitted(QByteArray("RIFF....WEBPVP8 garbage"), QSize(60, 60)));
}

TEST(BackgroundPicture, ARepaintFollowsEveryChangedSetting)
{
    DynamicBackgroundRenderer renderer = colorRenderer("#FFFFFF", {1600, 900});
    const int w = renderer.bitmapSize().width();
    EXPECT_EQ(rgbAt(renderer.render(0, 0, 0.8), 3, 3).r, 255);
    renderer.solidColorName = "#102030";
    expectNear(rgbAt(renderer.render(0, 0, 0.8), 3, 3), {0x10, 0x20, 0x30}, 0, "new colour");
    renderer.backgroundType = BackgroundType::gradient;
    renderer.gradientStyle = gradientPresets()[0];
    expectNear(rgbAt(renderer.render(0, 0, 0.8), w / 2, 540), {239, 68, 68}, 3, "gradient");
    renderer.gradientStyle = gradientPresets()[24];
    // 434343 to 000000: half way at the centre.
    expectNear(rgbAt(renderer.render(0, 0, 0.8), w / 2, 540), {34, 34, 34}, 3, "other gradient");
    renderer.backgroundType = BackgroundType::color;
    expectNear(rgbAt(renderer.render(0, 0, 0.8), 3, 3), {0x10, 0x20, 0x30}, 0, "back to the colour");
}

TEST(Wallpaper, FittedPicturesAreKeptPerNameAndSizeUpToTheCapacity)
{
    WallpaperCache& cache = WallpaperCache::shared();
    cache.clear();
    const auto first = cache.picture("custom_4", QSize(320, 180));
    ASSERT_TRUE(first);
    EXPECT_EQ(cache.picture("custom_4", QSize(320, 180))->cacheKey(), first->cacheKey());
    EXPECT_NE(cache.picture("custom_4", QSize(320, 181))->cacheKey(), first->cacheKey());
    EXPECT_NE(cache.picture("custom_5", QSize(320, 180))->cacheKey(), first->cacheKey());
    // The oldest entry leaves once more than the capacity are kept.
    for (int i = 0; i < static_cast<int>(WallpaperCache::kCapacity); ++i)
        ASSERT_TRUE(cache.picture("custom_6", QSize(100 + i, 100)));
    const auto again = cache.picture("custom_4", QSize(320, 180));
    ASSERT_TRUE(again);
    EXPECT_NE(again->cacheKey(), first->cacheKey());
    EXPECT_EQ(*again, *first);
}
