#include "scene/DynamicBackgroundRenderer.h"

#include "project/SceneSettingsTable.h"
#include "scene/BackgroundPresets.h"
#include "scene/ParallelRows.h"
#include "scene/ShadowBlur.h"
#include "scene/WallpaperCache.h"

#include <QColorSpace>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace daderuz::scene {

namespace {

// Wider bitmaps than this exceed what GL drivers take as one texture.
constexpr int kMaxBitmapWidth = 16384;
// The shadow's plane has one cell per this many pixels of blur sigma, and
// cells of at most this many pixels a side.
constexpr double kShadowCellsPerSigma = 4.0;
constexpr int kMaxShadowCell = 8;
// Steps of a gradient's colour table over its whole length (a step is well
// under a pixel of a 1080-line picture).
constexpr int kGradientSteps = 8192;
// Below this many pixels a share of work costs less than starting a thread.
constexpr int kMinPixelsPerShare = 65536;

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

int componentByte(double v)
{
    return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
}

QColor opaque(const RgbColor& c)
{
    return QColor(componentByte(c.red), componentByte(c.green), componentByte(c.blue));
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
    return withShadow(*painted, elevation, cornerRadius, scale);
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
        return failure(BackgroundError::unpaintableGradient,
                       "gradient \"" + gradientStyle.styleName() + "\" has fewer than two stops");
    const int width = m_bitmapSize.width();
    const int height = m_bitmapSize.height();
    const double theta = gradientStyle.angle * std::numbers::pi / 180.0;
    const double ux = std::cos(theta);
    const double uy = std::sin(theta);
    if (!std::isfinite(ux) || !std::isfinite(uy))
        return failure(BackgroundError::unpaintableGradient, "gradient angle is not finite");

    // Every piece runs along the same axis: in picture coordinates (y down) a
    // stop at t in [-1, 1] lies t half diagonals from the centre along
    // (cos, sin), so 45 degrees runs from the top left towards the bottom
    // right. A pixel's colour therefore depends only on its t, which never
    // leaves [-1, 1]: the colours are worked out once per step of t.
    //
    // Each piece between neighbouring stops is a linear gradient extended
    // beyond its ends (its first colour before, its last beyond); the pieces
    // are joined by keeping each channel's larger value, not blended.
    std::vector<std::array<double, 3>> table(kGradientSteps, {0.0, 0.0, 0.0});
    bool anyPiece = false;
    for (std::size_t p = 0; p + 1 < stops.size(); ++p) {
        const double t0 = stops[p].stop / 100.0 * 2.0 - 1.0;
        const double t1 = stops[p + 1].stop / 100.0 * 2.0 - 1.0;
        if (!std::isfinite(t0) || !std::isfinite(t1) || t0 == t1)
            continue; // a piece without a direction paints nothing
        const RgbColor& c0 = stops[p].color;
        const RgbColor& c1 = stops[p + 1].color;
        for (int k = 0; k < kGradientSteps; ++k) {
            const double t = -1.0 + 2.0 * k / (kGradientSteps - 1);
            const double f = std::clamp((t - t0) / (t1 - t0), 0.0, 1.0);
            const std::array<double, 3> piece{c0.red + (c1.red - c0.red) * f, c0.green + (c1.green - c0.green) * f,
                                              c0.blue + (c1.blue - c0.blue) * f};
            auto& entry = table[static_cast<std::size_t>(k)];
            for (std::size_t ch = 0; ch < 3; ++ch)
                entry[ch] = anyPiece ? std::max(entry[ch], piece[ch]) : piece[ch];
        }
        anyPiece = true;
    }
    if (!anyPiece)
        return failure(BackgroundError::unpaintableGradient,
                       "gradient \"" + gradientStyle.styleName() + "\" has no two stops apart");
    std::vector<QRgb> colors(table.size());
    for (std::size_t k = 0; k < table.size(); ++k)
        colors[k] = qRgb(componentByte(table[k][0]), componentByte(table[k][1]), componentByte(table[k][2]));

    QImage picture = newPicture(m_bitmapSize);
    uchar* const bits = picture.bits();
    const auto stride = static_cast<std::size_t>(picture.bytesPerLine());
    const double halfDiagonal = std::hypot(width, height) / 2.0;
    const double stepsPerT = (kGradientSteps - 1) / 2.0;
    parallelRows(height, 32, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            auto* line = reinterpret_cast<QRgb*>(bits + static_cast<std::size_t>(y) * stride);
            const double rowT = (y + 0.5 - height / 2.0) * uy / halfDiagonal;
            for (int x = 0; x < width; ++x) {
                const double t = rowT + (x + 0.5 - width / 2.0) * ux / halfDiagonal;
                const auto k = static_cast<int>((t + 1.0) * stepsPerT + 0.5);
                line[x] = colors[static_cast<std::size_t>(std::clamp(k, 0, kGradientSteps - 1))];
            }
        }
    });
    return picture;
}

QImage DynamicBackgroundRenderer::withShadow(const QImage& background, double elevation, double cornerRadius,
                                             double scale) const
{
    // Within the shadow slider's range, whoever asks: the blur's reach, and
    // with it the plane below, grows with the elevation.
    elevation = project::withinSettingRange<project::SceneSetting::elevation>(elevation);
    const double alpha = elevation > 0 ? std::min(1.0, (elevation * 0.5 + 1.0) * 0.5) : 0.0;
    if (!(alpha > 0) || !(scale > 0) || !std::isfinite(scale))
        return background;
    const int width = background.width();
    const int height = background.height();
    const double sigma = (1.0 + 3.0 * elevation) * 0.02 * std::min(m_imageSize.width(), m_imageSize.height());
    if (!std::isfinite(sigma))
        return background;

    const double halfW = scale * width / 2.0;
    const double halfH = scale * height / 2.0;
    const double radius = std::isfinite(cornerRadius) ? std::clamp(cornerRadius, 0.0, std::min(halfW, halfH)) : 0.0;

    // The blurred shadow has no detail finer than its sigma, so it is worked
    // out on a plane of one cell per `cell` x `cell` pixels (sigma stays at
    // least 4 cells) and read back with bilinear interpolation; the error
    // against a full-size blur is far below one level of 255.
    const int cell = std::clamp(static_cast<int>(sigma / kShadowCellsPerSigma), 1, kMaxShadowCell);
    const double cellSigma = sigma / cell;

    // The blur runs on a plane that is zero beyond its border. Where the
    // frame comes within the blur's reach of the picture's border (or
    // reaches beyond it, at a scale above 1), what the blur spreads past the
    // border must still be there for its later passes to spread it back, so
    // the plane is extended by up to the reach (and one cell to interpolate)
    // on those sides.
    const int reach = ShadowBlur::reach(cellSigma) + 1;
    auto padding = [reach, cell](double frameMargin) {
        return static_cast<int>(std::clamp(std::ceil(reach - frameMargin / cell), 1.0, static_cast<double>(reach)));
    };
    const int padX = padding(width / 2.0 - halfW);
    const int padY = padding(height / 2.0 - halfH);
    const int planeW = (width + cell - 1) / cell + 2 * padX;
    const int planeH = (height + cell - 1) / cell + 2 * padY;

    // The mask: per cell, the frame's coverage from the signed distance of
    // the cell's centre to the rounded outline, ramped over one cell.
    std::vector<float> plane(static_cast<std::size_t>(planeW) * static_cast<std::size_t>(planeH), 0.0F);
    const double cx = width / 2.0;
    const double cy = height / 2.0;
    const double straightW = halfW - radius;
    const double straightH = halfH - radius;
    const auto shadowAlpha = static_cast<float>(alpha);
    parallelRows(planeH, kMinPixelsPerShare / planeW + 1, [&](int begin, int end) {
        for (int j = begin; j < end; ++j) {
            const double dy = std::abs((j - padY + 0.5) * cell - cy) - straightH;
            if (dy - radius > cell)
                continue;
            float* row = plane.data() + static_cast<std::size_t>(j) * static_cast<std::size_t>(planeW);
            for (int i = 0; i < planeW; ++i) {
                const double dx = std::abs((i - padX + 0.5) * cell - cx) - straightW;
                const double distance =
                    (dx > 0 && dy > 0 ? std::sqrt(dx * dx + dy * dy) : std::max(dx, dy)) - radius;
                const double coverage = std::clamp(0.5 - distance / cell, 0.0, 1.0);
                row[i] = shadowAlpha * static_cast<float>(coverage);
            }
        }
    });

    ShadowBlur::blur(plane, planeW, planeH, cellSigma);

    // Where each picture column reads the plane: its left cell and weight.
    std::vector<int> column(static_cast<std::size_t>(width));
    std::vector<float> columnWeight(static_cast<std::size_t>(width));
    for (int x = 0; x < width; ++x) {
        const double u = std::clamp((x + 0.5) / cell - 0.5 + padX, 0.0, planeW - 1.0);
        const int i = std::min(static_cast<int>(u), planeW - 2);
        column[static_cast<std::size_t>(x)] = i;
        columnWeight[static_cast<std::size_t>(x)] = static_cast<float>(u - i);
    }

    // Black at the blurred alpha over the background (premultiplied), into a
    // new picture: every channel keeps (1 - alpha) of itself, and alpha grows
    // towards opaque.
    QImage picture = newPicture(background.size());
    uchar* const bits = picture.bits();
    const auto stride = static_cast<std::size_t>(picture.bytesPerLine());
    const uchar* const source = background.constBits();
    const auto sourceStride = static_cast<std::size_t>(background.bytesPerLine());
    parallelRows(height, 32, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            const double v = std::clamp((y + 0.5) / cell - 0.5 + padY, 0.0, planeH - 1.0);
            const int j = std::min(static_cast<int>(v), planeH - 2);
            const auto wy = static_cast<float>(v - j);
            const float* top = plane.data() + static_cast<std::size_t>(j) * static_cast<std::size_t>(planeW);
            const float* bottom = top + planeW;
            const auto* in =
                reinterpret_cast<const std::uint32_t*>(source + static_cast<std::size_t>(y) * sourceStride);
            auto* out = reinterpret_cast<std::uint32_t*>(bits + static_cast<std::size_t>(y) * stride);
            for (int x = 0; x < width; ++x) {
                const int i = column[static_cast<std::size_t>(x)];
                const float wx = columnWeight[static_cast<std::size_t>(x)];
                const float upper = top[i] + (top[i + 1] - top[i]) * wx;
                const float lower = bottom[i] + (bottom[i + 1] - bottom[i]) * wx;
                const float a = std::clamp(upper + (lower - upper) * wy, 0.0F, 1.0F);
                const auto keep = static_cast<std::uint32_t>((1.0F - a) * 65536.0F + 0.5F);
                const std::uint32_t p = in[x];
                if (keep >= 65536) {
                    out[x] = p;
                    continue;
                }
                auto scaled = [keep](std::uint32_t c) { return (c * keep + 32768) >> 16; };
                const std::uint32_t alphaOut = 255 - scaled(255 - (p >> 24));
                out[x] = (alphaOut << 24) | (scaled((p >> 16) & 0xFF) << 16) | (scaled((p >> 8) & 0xFF) << 8) |
                         scaled(p & 0xFF);
            }
        }
    });
    return picture;
}

} // namespace daderuz::scene
