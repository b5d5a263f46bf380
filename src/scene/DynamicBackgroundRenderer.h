// Paints the scene's background picture: a wallpaper, a linear gradient or a
// solid colour, with a soft dark shadow around a centred rounded rectangle
// the size of the scaled screen video. The scene puts the picture on its
// background plane and asks for a new one only when a background setting
// changed (kind, wallpaper, gradient, colour, corner radius, elevation,
// scale), never per frame.
//
// Size: the picture is 1080 pixels high with the recording's aspect ratio, so
// its width is usually fractional (3456 x 2234 gives 1670.76 x 1080);
// imageSize() keeps that size. The bitmap is that width rounded to the
// nearest whole pixel (1671 x 1080), at least 1, and everything is painted to
// the bitmap's own size, so no column is left half painted.
//
// Colour: sRGB throughout, as Format_ARGB32_Premultiplied (B, G, R, A bytes
// in memory: upload as GL_BGRA / GL_UNSIGNED_BYTE into an sRGB texture),
// tagged with the sRGB colour space; the painters' own blending and
// gradients work on the sRGB values.
//
// The shadow: black, its alpha the rounded-rectangle mask times
// a = 0.5 + 0.25 * elevation (0 when the elevation is not above 0), blurred
// with a Gaussian of standard deviation (1 + 3 * elevation) * 0.02 *
// min(width, height) and centred on the picture; it is laid over the
// background. Being that smooth, it is worked out on a coarser plane (a cell
// per quarter sigma, at most 8 pixels) and interpolated, so a repaint costs
// about the same whatever the elevation. The elevation is taken within the
// shadow slider's range (0 to 1.5), so the plane is never larger than the
// picture plus the widest blur's reach.
//
// Failures (a wallpaper that is missing, unreadable or cannot be fitted, a
// gradient with fewer than two usable stops) give a fully transparent
// picture of the bitmap size; each failing background is logged once. The
// renderer keeps its state and the next call starts afresh.
//
// The scene owns one renderer and writes backgroundType, solidColorName,
// wallpaperName and gradientStyle directly before it calls render(). The
// painted background (before the shadow) is kept until one of those
// changes, so dragging a shadow slider repaints only the shadow.
//
// Used by one thread at a time (the editor's on the main thread, an export's
// on its own); nothing is locked here. Wallpapers come through the shared,
// locked WallpaperCache.
#pragma once

#include "base/Log.h"
#include "base/Result.h"
#include "project/BackgroundType.h"
#include "scene/GradientStyle.h"

#include <QImage>
#include <QSize>
#include <QSizeF>

#include <optional>
#include <string>
#include <vector>

namespace daderuz::scene {

class DynamicBackgroundRenderer {
public:
    static constexpr double kPictureHeight = 1080;
    static constexpr int kDefaultGradientIndex = 5;

    // `size`: any width and height with the recording's aspect ratio (the
    // scene passes half its input size). Without `gradientStyle` the
    // gradient is the preset row `gradientIndex` (row 5 when none is given or
    // it is out of range). A size with no usable aspect ratio (zero, negative
    // or not finite) is taken as 16:9. `logger` receives the failure lines;
    // null logs application-wide.
    DynamicBackgroundRenderer(std::optional<GradientStyle> gradientStyle, std::optional<int> gradientIndex,
                              QSizeF size, base::ProjectLogSinkPtr logger = {});

    // The picture for the given elevation, corner radius (pixels of the
    // picture) and scale of the screen video; never a null image.
    [[nodiscard]] QImage render(double elevation, double cornerRadius, double scale);

    // The background alone, without shadow, at the bitmap size; an error
    // saying why there is none.
    [[nodiscard]] base::Result<QImage> solidColorImage() const;
    [[nodiscard]] base::Result<QImage> wallpaperImage() const;
    [[nodiscard]] base::Result<QImage> gradientImage() const;

    [[nodiscard]] QSizeF imageSize() const { return m_imageSize; }
    [[nodiscard]] QSize bitmapSize() const { return m_bitmapSize; }
    // The scale of the last render() (0.8 until the first).
    [[nodiscard]] double scale() const { return m_scale; }
    [[nodiscard]] int gradientIndex() const { return m_gradientIndex; }

    // Written by the scene, read at the next render().
    project::BackgroundType backgroundType = project::BackgroundType::wallpaper;
    std::string solidColorName = "#FFD966";
    std::string wallpaperName = "custom_1";
    GradientStyle gradientStyle;

private:
    struct BackgroundKey {
        project::BackgroundType type;
        std::string name;          // colour or wallpaper name
        GradientStyle gradient;    // gradient only
        friend bool operator==(const BackgroundKey&, const BackgroundKey&) = default;
    };

    [[nodiscard]] BackgroundKey currentKey() const;
    [[nodiscard]] base::Result<QImage> background();
    // A new picture: the shadow over `background` (which is returned as it is
    // when there is no shadow).
    [[nodiscard]] QImage withShadow(const QImage& background, double elevation, double cornerRadius,
                                    double scale) const;
    [[nodiscard]] QImage transparentPicture() const;

    QSizeF m_imageSize;
    QSize m_bitmapSize;
    double m_scale = 0.8;
    int m_gradientIndex = kDefaultGradientIndex;
    base::ProjectLogSinkPtr m_logger;

    // The last painted background and what it was painted from.
    std::optional<BackgroundKey> m_paintedKey;
    QImage m_painted;
    // The last background that failed and was logged, so it is logged once.
    std::optional<BackgroundKey> m_loggedFailure;
};

} // namespace daderuz::scene
