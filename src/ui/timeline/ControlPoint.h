// The focus point on the zoom focus canvas: a blue disc of diameter `size`
// with a white ring, over a white crosshair whose arms reach
// `crosshairLength` from the centre (1 point thick), all centred on
// `position` (canvas points). With a 16-point disc and 12-point arms each arm
// shows 4 points beyond the disc.
// Plain value drawn by the canvas; main thread (it paints).
#pragma once

#include <QPointF>
#include <QRectF>

class QPainter;

namespace daderuz::ui::timeline {

struct ControlPoint {
    static constexpr double kRingWidth = 2;
    static constexpr double kCrosshairThickness = 1;

    QPointF position;
    double size = 16;
    double crosshairLength = 12;

    // What the drawing covers.
    [[nodiscard]] QRectF bounds() const;
    void paint(QPainter& painter) const;
};

} // namespace daderuz::ui::timeline
