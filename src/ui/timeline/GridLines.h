// The focus canvas's grid as a shape: the lines that cut a canvas into
// `gridDivisions` equal parts each way. The outline ignores the rectangle it
// is asked to fill and uses `canvasSize`: first the inner vertical lines left
// to right, then the inner horizontal lines top to bottom, none along the
// border; empty for one division (fewer are not allowed; the canvas passes 4).
// Plain value; any thread.
#pragma once

#include <QPainterPath>
#include <QRectF>
#include <QSizeF>

namespace daderuz::ui::timeline {

struct GridLines {
    QSizeF canvasSize;
    int gridDivisions = 1;

    [[nodiscard]] QPainterPath path(const QRectF& rect = {}) const;
};

} // namespace daderuz::ui::timeline
