#include "scene/DynamicBackgroundRenderer.h"

#include "scene/BackgroundPresets.h"
#include "scene/ParallelRows.h"
#include "scene/ShadowBlur.h"
#include "scene/WallpaperCache.h"

#include <QColorSpace>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace daderuz::scene {

namespace {

// Wider bitmaps than this exceed what GL drivers take as one texture.
constexpr int kMaxBitmapWidth = 16384;

std::unexpected<base::Error> failure(BackgroundError code, std::string message)
{
    return base::fail(kBackgroundDomain, static_cast<int>(code), std::move(message));
}

QImage newPicture(QSize size)
{
    QImage picture(size, QImage::Format_ARGB32_Premultiplied);
    picture.setColorSpace(QColorSpace::SRgb);
    return picture;
}

QColor opaque(const RgbColor& c)
{
    auto byte = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
    return QColor(byte(c.red), byte(c.green), byte(c.blue));
}

// Coverage of the pixel whose centre is (px, py) by a rounded rectangle of
// centre (cx, cy), half sizes (hw, hh) and corner radius r: the signed
// distance to its outline turned into a one-pixel ramp.
float roundedRectCoverage(double px, double py, double cx, double cy, double hw, double hh, double r)
{
    const double qx = std::abs(px - cx) - (hw - r);
    const double qy = std::abs(py - cy) - (hh - r);
    const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
    const double inside = std::min(std::max(qx, qy), 0.0);
    const double distance = outside + inside - r;
    return static_cast<float>(std::clamp(0.5 - distance, 0.0, 1.0));
}

} // namespace

DynamicBackgroundRenderer::DynamicBackgroundRenderer(std::optional<GradientStyle> style, std::optional<int> index,
                                                     QSizeF size, base::ProjectLogSinkPtr logger)
    : m_logger(std::move(logger))
{
    double aspect = size.width() / size.height();
    if (!std::isfinite(aspect) || aspect <= 0) {
        PLOGW(m_logger, "Background picture size {}x{} has no aspect ratio; painting 16:9", size.width(),
              size.height());
        aspect = 16.0 / 9.0;
    }
    m_imageSize = QSizeF(kPictureHeight * aspect, kPictureHeight);
    const double roundedWidth = std::clamp(std::round(m_imageSize.width()), 1.0, double(kMaxBitmapWidth));
    m_bitmapSize = QSize(static_cast<int>(roundedWidth), static_cast<int>(kPictureHeight));

    const auto& presets = gradientPresets();
    m_gradientIndex = index.value_or(kDefaultGradientIndex);
    if (m_gradientIndex < 0 || m_gradientIndex >= static_cast<int>(presets.size()))
        m_gradientIndex = kDefaultGradientIndex;
    gradientStyle = style ? std::move(*style) : presets[static_cast<std::size_t>(m_gradientIndex)];
}

QImage DynamicBackgroundRenderer::render(double elevation, double cornerRadius, double scale)
{
    m_scale = scale;
    auto painted = background();
    if (!painted) {
        const BackgroundKey key = currentKey();
        if (m_loggedFailure != key) {
            PLOGW(m_logger, "Background could not be painted, showing none: {}", painted.error().describe());
            m_loggedFailure = key;
        }
        return transparentPicture();
    }
    m_loggedFailure.reset();
    QImage picture = *painted;
    paintShadow(picture, elevation, cornerRadius, scale);
    return picture;
}

DynamicBackgroundRenderer::BackgroundKey DynamicBackgroundRenderer::currentKey() const
{
    switch (backgroundType) {
    case project::BackgroundType::wallpaper:
        return {backgroundType, wallpaperName, {}};
    case project::BackgroundType::color:
        return {backgroundType, solidColorName, {}};
    case project::BackgroundType::gradient:
        break;
    }
    return {backgroundType, {}, gradientStyle};
}

base::Result<QImage> DynamicBackgroundRenderer::background()
{
    BackgroundKey key = currentKey();
    if (m_paintedKey == key)
        return m_painted;
    m_paintedKey.reset();
    base::Result<QImage> painted = backgroundType == project::BackgroundType::wallpaper ? wallpaperImage()
                                   : backgroundType == project::BackgroundType::color   ? solidColorImage()
                                                                                         : gradientImage();
    if (painted) {
        m_painted = *painted;
        m_paintedKey = std::move(key);
    }
    return painted;
}

QImage DynamicBackgroundRenderer::transparentPicture() const
{
    QImage picture = newPicture(m_bitmapSize);
    picture.fill(Qt::transparent);
    return picture;
}

base::Result<QImage> DynamicBackgroundRenderer::solidColorImage() const
{
    QImage picture = newPicture(m_bitmapSize);
    picture.fill(opaque(parseSolidColorName(solidColorName)));
    return picture;
}

base::Result<QImage> DynamicBackgroundRenderer::wallpaperImage() const
{
    auto picture = WallpaperCache::shared().picture(wallpaperName, m_bitmapSize);
    if (picture)
        picture->setColorSpace(QColorSpace::SRgb);
    return picture;
}

base::Result<QImage> DynamicBackgroundRenderer::gradientImage() const
{
    const auto& stops = gradientStyle.colors;
    if (stops.size() < 2)
        return failure(BackgroundError::tooFewGradientStops,
                       "gradient \"" + gradientStyle.styleName() + "\" has fewer than two stops");
    const double w = m_bitmapSize.width();
    const double h = m_bitmapSize.height();
    const double theta = gradientStyle.angle * std::numbers::pi / 180.0;
    const double halfDiagonal = std::hypot(w, h) / 2.0;
    // In picture coordinates (y down): a stop at t in [-1, 1] lies t half
    // diagonals from the centre along (cos, sin), so 45 degrees runs from the
    // top left towards the bottom right.
    auto point = [&](double stopPercent) {
        const double t = stopPercent / 100.0 * 2.0 - 1.0;
        return QPointF(w / 2.0 + std::cos(theta) * halfDiagonal * t, h / 2.0 + std::sin(theta) * halfDiagonal * t);
    };

    QImage picture = newPicture(m_bitmapSize);
    QPainter painter(&picture);
    // The pieces between neighbouring stops, each extended beyond its ends,
    // are joined by keeping each channel's larger value, not blended.
    bool first = true;
    for (std::size_t i = 0; i + 1 < stops.size(); ++i) {
        const QPointF p0 = point(stops[i].stop);
        const QPointF p1 = point(stops[i + 1].stop);
        if (!std::isfinite(p0.x()) || !std::isfinite(p0.y()) || !std::isfinite(p1.x()) || !std::isfinite(p1.y()) ||
            p0 == p1)
            continue; // a piece without a direction paints nothing
        QLinearGradient piece(p0, p1);
        piece.setSpread(QGradient::PadSpread);
        piece.setColorAt(0, opaque(stops[i].color));
        piece.setColorAt(1, opaque(stops[i + 1].color));
        painter.setCompositionMode(first ? QPainter::CompositionMode_Source : QPainter::CompositionMode_Lighten);
        painter.fillRect(picture.rect(), piece);
        first = false;
    }
    painter.end();
    if (first)
        return failure(BackgroundError::tooFewGradientStops,
                       "gradient \"" + gradientStyle.styleName() + "\" has no two stops apart");
    return picture;
}

void DynamicBackgroundRenderer::paintShadow(QImage& picture, double elevation, double cornerRadius,
                                            double scale) const
{
    const double alpha = elevation > 0 ? std::min(1.0, (elevation * 0.5 + 1.0) * 0.5) : 0.0;
    if (!(alpha > 0) || !(scale > 0) || !std::isfinite(scale))
        return;
    const int width = picture.width();
    const int height = picture.height();
    const double sigma = (1.0 + 3.0 * elevation) * 0.02 * std::min(m_imageSize.width(), m_imageSize.height());

    const double halfW = scale * width / 2.0;
    const double halfH = scale * height / 2.0;
    const double radius = std::isfinite(cornerRadius) ? std::clamp(cornerRadius, 0.0, std::min(halfW, halfH)) : 0.0;

    // The blur runs on a plane that is zero beyond its border. Where the
    // frame comes within the blur's reach of the picture's border (or
    // reaches beyond it, at a scale above 1), what the blur spreads past the
    // border must still be there for its later passes to spread it back, so
    // the plane is extended by up to the reach on those sides.
    const int reach = ShadowBlur::reach(sigma);
    auto padding = [reach](double frameMargin) {
        return static_cast<int>(std::clamp(std::ceil(reach - frameMargin), 0.0, static_cast<double>(reach)));
    };
    const int padX = padding(width / 2.0 - halfW);
    const int padY = padding(height / 2.0 - halfH);
    const int planeW = width + 2 * padX;
    const int planeH = height + 2 * padY;
    const double cx = planeW / 2.0;
    const double cy = planeH / 2.0;

    std::vector<float> plane(static_cast<std::size_t>(planeW) * static_cast<std::size_t>(planeH), 0.0F);
    const int y0 = std::max(0, static_cast<int>(std::floor(cy - halfH)) - 1);
    const int y1 = std::min(planeH, static_cast<int>(std::ceil(cy + halfH)) + 1);
    const int x0 = std::max(0, static_cast<int>(std::floor(cx - halfW)) - 1);
    const int x1 = std::min(planeW, static_cast<int>(std::ceil(cx + halfW)) + 1);
    parallelRows(y1 - y0, 64, [&](int begin, int end) {
        for (int y = y0 + begin; y < y0 + end; ++y) {
            float* row = plane.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(planeW);
            for (int x = x0; x < x1; ++x)
                row[x] = static_cast<float>(alpha) *
                         roundedRectCoverage(x + 0.5, y + 0.5, cx, cy, halfW, halfH, radius);
        }
    });

    ShadowBlur::blur(plane, planeW, planeH, sigma);

    // Black at the blurred alpha over the picture (premultiplied): every
    // channel keeps (1 - alpha) of itself, and alpha grows towards opaque.
    // bits() detaches the picture here, once, before the rows are shared out.
    uchar* const bits = picture.bits();
    const auto stride = static_cast<std::size_t>(picture.bytesPerLine());
    parallelRows(height, 64, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            const float* shade = plane.data() + static_cast<std::size_t>(y + padY) * static_cast<std::size_t>(planeW) +
                                 padX;
            auto* line = reinterpret_cast<std::uint32_t*>(bits + static_cast<std::size_t>(y) * stride);
            for (int x = 0; x < width; ++x) {
                const float a = std::clamp(shade[x], 0.0F, 1.0F);
                const auto keep = static_cast<std::uint32_t>(std::lround((1.0F - a) * 65536.0F));
                if (keep >= 65536)
                    continue;
                const std::uint32_t p = line[x];
                auto scaled = [keep](std::uint32_t c) { return (c * keep + 32768) >> 16; };
                const std::uint32_t alphaOut = 255 - scaled(255 - (p >> 24));
                line[x] = (alphaOut << 24) | (scaled((p >> 16) & 0xFF) << 16) | (scaled((p >> 8) & 0xFF) << 8) |
                          scaled(p & 0xFF);
            }
        }
    });
}

} // namespace daderuz::scene
