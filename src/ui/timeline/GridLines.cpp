/*
 * Builds the grid outline from canvasSize alone, with each line drawn as its own moveTo and lineTo
 * subpath.
 */
#include "ui/timeline/GridLines.h"

namespace daderuz::ui::timeline {

QPainterPath GridLines::path(const QRectF&) const
{
    QPainterPath outline;
    const int n = gridDivisions;
    const double w = canvasSize.width();
    const double h = canvasSize.height();
    // With 4 divisions on a 400 × 200 canvas, the vertical lines fall at x 100, 200 and 300, and
    // the horizontal lines at y 50, 100 and 150.
    for (int i = 1; i < n; ++i) {
        outline.moveTo(i * w / n, 0);
        outline.lineTo(i * w / n, h);
    }
    for (int i = 1; i < n; ++i) {
        outline.moveTo(0, i * h / n);
        outline.lineTo(w, i * h / n);
    }
    return outline;
}

} // namespace daderuz::ui::timeline
