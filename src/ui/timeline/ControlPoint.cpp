/*
 * Measures and draws the focus point: two white crosshair bars first, then the blue disc over
 * them, then a white ring stroked on the disc's edge.
 */
#include "ui/timeline/ControlPoint.h"

#include "ui/common/SystemColors.h"

#include <QPainter>

#include <algorithm>

namespace daderuz::ui::timeline {

QRectF ControlPoint::bounds() const
{
    // The ring's stroke is centred on the disc edge, so half of its width reaches outside. With
    // the defaults, max(12, 8 + 1) = 12, which gives a 24-point square.
    const double half = std::max(crosshairLength, size / 2 + kRingWidth / 2);
    return {position.x() - half, position.y() - half, 2 * half, 2 * half};
}

void ControlPoint::paint(QPainter& painter) const
{
    // The painter's state is saved and restored, so the canvas's pen, brush and hints are left as
    // they were.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double x = position.x();
    const double y = position.y();
    const double t = kCrosshairThickness;
    painter.fillRect(QRectF(x - t / 2, y - crosshairLength, t, 2 * crosshairLength), Qt::white);
    painter.fillRect(QRectF(x - crosshairLength, y - t / 2, 2 * crosshairLength, t), Qt::white);
    const QRectF disc(x - size / 2, y - size / 2, size, size);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors::systemBlue());
    painter.drawEllipse(disc);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::white, kRingWidth));
    painter.drawEllipse(disc);
    painter.restore();
}

} // namespace daderuz::ui::timeline
