/*
 * Adds up how much of each device pixel a set of rounded rectangles covers, then turns the sums
 * into one premultiplied image that a single drawImage paints. addRoundedRect works in 64ths of a
 * device pixel. A rectangle with square corners gets the exact area it shares with each pixel. A
 * rounded one copies an Alpha8 mask that ZoomTrackFaceMasks draws once per sub-pixel offset, size
 * and radius, and then keeps. The sums are clamped to 1 only in picture. The shared mask cache is
 * held by reference, so it must outlive every coverage object.
 */
#include "ui/timeline/ZoomTrackCoverage.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace daderuz::ui::timeline {

namespace {

// Qt's rasterizer takes coordinates in 64ths of a pixel.
constexpr int kUnit = 64;

// Rounds to the nearest 64th, e.g. 10.3 px becomes 659.2 and then 659.
int units(double pixels) { return static_cast<int>(std::lround(pixels * kUnit)); }

// The pixel holding the coordinate `u` (in units), also below 0.
int pixelOf(int u) { return u >= 0 ? u / kUnit : -((-u + kUnit - 1) / kUnit); }

// This is the length shared by the half-open ranges [a0,a1) and [b0,b1), or 0 when they are apart;
// e.g. [0,64) and [40,200) give 24.
int overlap(int a0, int a1, int b0, int b1) { return std::max(0, std::min(a1, b1) - std::max(a0, b0)); }

} // namespace

const QImage& ZoomTrackFaceMasks::mask(int left, int top, int right, int bottom, double radius)
{
    // The radius takes bits 48 to 63 of the key, so it is clamped to 16 bits. For example, 4.5 px
    // becomes 288.
    const int radiusUnits = std::clamp(units(radius), 0, 0xFFFF);
    // Left and top arrive already reduced into the first pixel (0 to 63), so one key stands for a
    // shape at any whole-pixel position.
    const auto key = static_cast<std::uint64_t>(left & 0x3F) | static_cast<std::uint64_t>(top & 0x3F) << 6
        | static_cast<std::uint64_t>((right - left) & 0xFFFFF) << 12
        | static_cast<std::uint64_t>((bottom - top) & 0xFFFF) << 32 | static_cast<std::uint64_t>(radiusUnits) << 48;
    if (const auto it = m_masks.find(key); it != m_masks.end())
        return it->second;
    if (m_masks.size() >= kMaxMasks)
        m_masks.clear(); // a zoom or a row of faces of every size: made again as they come
    // The mask is rounded up to the pixels the shape touches; e.g. right = 32 + 640 = 672 gives
    // (672 + 63) / 64 = 11 columns.
    QImage mask((right + kUnit - 1) / kUnit, (bottom + kUnit - 1) / kUnit, QImage::Format_Alpha8);
    mask.fill(0);
    QPainter p(&mask);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The radius is taken back from the clamped units, so the drawn shape matches its key rather
    // than the requested double.
    const double r = static_cast<double>(radiusUnits) / kUnit;
    path.addRoundedRect(QRectF(QPointF(double(left) / kUnit, double(top) / kUnit),
                               QPointF(double(right) / kUnit, double(bottom) / kUnit)),
                        r, r);
    p.fillPath(path, Qt::white);
    p.end();
    return m_masks.emplace(key, std::move(mask)).first->second;
}

ZoomTrackCoverage::ZoomTrackCoverage(const QRectF& area, double pixelRatio, ZoomTrackFaceMasks& masks)
    : m_ratio(pixelRatio), m_masks(masks)
{
    // The area is widened outward to whole device pixels. At ratio 2, a left of 10.3 and a right
    // of 50.2 give pixels 20 up to 101, 81 wide.
    const int left = static_cast<int>(std::floor(area.left() * pixelRatio));
    const int top = static_cast<int>(std::floor(area.top() * pixelRatio));
    const int right = static_cast<int>(std::ceil(area.right() * pixelRatio));
    const int bottom = static_cast<int>(std::ceil(area.bottom() * pixelRatio));
    m_pixels = QRect(left, top, std::max(0, right - left), std::max(0, bottom - top));
    m_sum.assign(static_cast<std::size_t>(m_pixels.width()) * static_cast<std::size_t>(m_pixels.height()), 0.0f);
}

void ZoomTrackCoverage::add(int x, int y, float coverage)
{
    // Zero coverage is skipped, so m_empty stays true when nothing visible lands in the area.
    if (coverage <= 0 || !m_pixels.contains(x, y))
        return;
    m_sum[static_cast<std::size_t>(y - m_pixels.top()) * static_cast<std::size_t>(m_pixels.width())
          + static_cast<std::size_t>(x - m_pixels.left())] += coverage;
    m_empty = false;
}

void ZoomTrackCoverage::addRoundedRect(const QRectF& rect, double radius)
{
    const int l = units(rect.left() * m_ratio);
    const int r = units(rect.right() * m_ratio);
    const int t = units(rect.top() * m_ratio);
    const int b = units(rect.bottom() * m_ratio);
    const int x0 = pixelOf(l);
    const int y0 = pixelOf(t);
    // x1 is exclusive. With r = 1280, the last unit 1279 is in pixel 19, so x1 = 20 and no empty
    // column is added.
    const int x1 = pixelOf(r - 1) + 1;
    const int y1 = pixelOf(b - 1) + 1;
    // QRect::right() is inclusive, hence x0 > right rather than >=.
    if (r <= l || b <= t || x1 <= m_pixels.left() || x0 > m_pixels.right() || y1 <= m_pixels.top()
        || y0 > m_pixels.bottom())
        return;
    if (radius <= 0) {
        // Straight edges along the pixels: the part of each pixel inside.
        for (int y = y0; y < y1; ++y) {
            const int dy = overlap(y * kUnit, (y + 1) * kUnit, t, b);
            for (int x = std::max(x0, m_pixels.left()); x < std::min(x1, m_pixels.left() + m_pixels.width()); ++x)
                add(x, y, static_cast<float>(overlap(x * kUnit, (x + 1) * kUnit, l, r) * dy) / (kUnit * kUnit));
        }
        return;
    }
    // The offsets are relative to pixel (x0, y0), which keeps left and top in 0 to 63. The radius
    // is converted into device pixels.
    const QImage& mask = m_masks.mask(l - x0 * kUnit, t - y0 * kUnit, r - x0 * kUnit, b - y0 * kUnit, radius * m_ratio);
    for (int y = 0; y < mask.height(); ++y) {
        const uchar* line = mask.constScanLine(y);
        for (int x = 0; x < mask.width(); ++x)
            add(x0 + x, y0 + y, static_cast<float>(line[x]) / 255);
    }
}

QImage ZoomTrackCoverage::picture(const QColor& color) const
{
    QImage image(m_pixels.size(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(m_ratio);
    // Scaling all four premultiplied channels by the same coverage keeps each colour at or below
    // its alpha.
    const QRgb premultiplied = qPremultiply(color.rgba());
    // As a fill blends its colour at a coverage of 0 to 255.
    const auto times = [](unsigned channel, unsigned coverage) { return (channel * coverage + 127) / 255; };
    for (int y = 0; y < m_pixels.height(); ++y) {
        const float* sums = m_sum.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(m_pixels.width());
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < m_pixels.width(); ++x) {
            // Overlapping faces can sum past 1; a sum of 1.4 is clamped to 255.
            const auto coverage = static_cast<unsigned>(std::lround(std::min(1.0f, sums[x]) * 255));
            out[x] = qRgba(static_cast<int>(times(qRed(premultiplied), coverage)),
                           static_cast<int>(times(qGreen(premultiplied), coverage)),
                           static_cast<int>(times(qBlue(premultiplied), coverage)),
                           static_cast<int>(times(qAlpha(premultiplied), coverage)));
        }
    }
    return image;
}

void ZoomTrackCoverage::draw(QPainter& painter, const QColor& color) const
{
    if (m_empty)
        return;
    // The top-left is mapped back to points, e.g. pixel 20 at ratio 2 lands at 10.
    painter.drawImage(QPointF(m_pixels.topLeft()) / m_ratio, picture(color));
}

} // namespace daderuz::ui::timeline
