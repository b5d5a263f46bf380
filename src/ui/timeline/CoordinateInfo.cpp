/*
 * Builds, measures and draws the focus readout. texts() turns the normalised point into video
 * pixels. rect() sizes a box from the wider of the two lines, two line heights, the spacing and
 * the padding. paint() fills that box and draws the lines top-down inside it. font() builds a new
 * font on each call, so rect() and paint() measure with the same one.
 */
#include "ui/timeline/CoordinateInfo.h"

#include "ui/common/Fonts.h"
#include "ui/timeline/ZoomFocusGeometry.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace daderuz::ui::timeline {

std::array<QString, 2> CoordinateInfo::texts() const
{
    const QPointF px = focusInVideoPixels(controlPoint, videoConfig ? videoConfig->inputWidth() : 0,
                                          videoConfig ? videoConfig->inputHeight() : 0);
    return {printfText("X: %.0f", px.x()), printfText("Y: %.0f", px.y())};
}

QFont CoordinateInfo::font()
{
    QFont f = pixelFont(10);
    f.setFamily(QStringLiteral("monospace"));
    f.setStyleHint(QFont::Monospace);
    f.setFixedPitch(true);
    return f;
}

QRectF CoordinateInfo::rect(QPointF centre) const
{
    const QFontMetricsF metrics(font());
    const auto lines = texts();
    const double textWidth =
        std::max(metrics.horizontalAdvance(lines[0]), metrics.horizontalAdvance(lines[1]));
    const QSizeF size(textWidth + 2 * kPadding, 2 * metrics.height() + kLineSpacing + 2 * kPadding);
    return {centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height()};
}

void CoordinateInfo::paint(QPainter& painter, QPointF centre) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect(centre);
    QPainterPath shape;
    shape.addRoundedRect(box, kCornerRadius, kCornerRadius);
    // An alpha of 153 out of 255 is the 60 % black.
    painter.fillPath(shape, QColor(0, 0, 0, 153));
    const QFont f = font();
    const QFontMetricsF metrics(f);
    painter.setFont(f);
    painter.setPen(Qt::white);
    const auto lines = texts();
    double top = box.top() + kPadding;
    for (const QString& line : lines) {
        painter.drawText(QRectF(box.left() + kPadding, top, box.width() - 2 * kPadding, metrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, line);
        // Each line gets one metric height, and the next line starts after the 4-point gap.
        top += metrics.height() + kLineSpacing;
    }
    painter.restore();
}

} // namespace daderuz::ui::timeline
