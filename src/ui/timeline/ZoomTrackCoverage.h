// The plain faces a crowded zoom row paints itself, drawn as one picture.
//
// A fill of Qt's raster engine rasterizes its outline and hands the spans to
// a thread pool, a round trip per fill, and an outline holding many faces
// costs more per face: a crowd of hundreds of faces in view cost tens of
// milliseconds a repaint. Here each face adds the part of every device pixel
// it covers to a sum, as one fill of all the faces would (non-zero winding:
// overlapping faces add, and a pixel is at most covered whole), and the sums
// become one picture drawn at once.
//
// The coverage is Qt's own: the rasterizer takes coordinates in 64ths of a
// pixel, so a face covers the same parts of its pixels wherever it stands
// whole pixels away. ZoomTrackFaceMasks keeps the coverage of each rounded
// face by its size and its place within a pixel, drawn once by Qt; a
// rectangle's (its edges straight along the pixels) is computed. A repaint
// then costs copying the faces' coverage, however many there are.
//
// Shapes are given in the painter's coordinates (points); the sums are kept
// in device pixels of the rectangle being painted, so the painter must map
// points to device pixels by the device's pixel ratio and a whole-pixel
// translation, as a widget's painter does.
//
// Main thread only (they draw).
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QRectF>

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

class QPainter;

namespace daderuz::ui::timeline {

// The coverage Qt's antialiased fill gives a rounded rectangle (as
// QPainterPath::addRoundedRect makes it) whose edges lie at the given 64ths
// of a pixel, left and top within the first pixel; made when first asked for
// and kept, at most kMaxMasks of them.
class ZoomTrackFaceMasks {
public:
    static constexpr std::size_t kMaxMasks = 4096;

    // A mask (Format_Alpha8) as large as the pixels the rectangle touches.
    const QImage& mask(int left, int top, int right, int bottom, double radius);

private:
    std::unordered_map<std::uint64_t, QImage> m_masks;
};

class ZoomTrackCoverage {
public:
    // Sums over `area` (points) of a device with `pixelRatio` pixels a point.
    ZoomTrackCoverage(const QRectF& area, double pixelRatio, ZoomTrackFaceMasks& masks);

    // A rectangle rounded as QPainterPath::addRoundedRect rounds it (each
    // radius at most half its side); a radius of 0 gives the rectangle.
    void addRoundedRect(const QRectF& rect, double radius);
    [[nodiscard]] bool isEmpty() const { return m_empty; }

    // The faces in `color`, premultiplied, as large as the area in device pixels.
    [[nodiscard]] QImage picture(const QColor& color) const;
    // Draws the picture over what the painter holds.
    void draw(QPainter& painter, const QColor& color) const;

private:
    // Adds `coverage` (0 to 1) at the device pixel (x, y) when it lies in the area.
    void add(int x, int y, float coverage);

    QRect m_pixels; // device pixels
    double m_ratio;
    ZoomTrackFaceMasks& m_masks;
    std::vector<float> m_sum; // row by row
    bool m_empty = true;
};

} // namespace daderuz::ui::timeline
