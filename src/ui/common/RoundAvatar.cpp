/*
 * Paints an avatar on the caller's painter inside a circular clip, either the picture scaled to
 * cover the circle or a placeholder symbol from SymbolImage tinted in the given colour.
 */
#include "ui/common/RoundAvatar.h"

#include "ui/common/SymbolImage.h"

#include <QPainter>
#include <QPainterPath>

namespace daderuz::ui {

void paintRoundAvatar(QPainter& p, const QRect& bounds, const QImage& picture, const QColor& placeholder,
                      qreal devicePixelRatio)
{
    // Saved and restored so the clip and render hints do not stay on the caller's painter.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(QRectF(bounds));
    p.setClipPath(circle);
    if (picture.isNull()) {
        p.drawPixmap(bounds, symbolImage(QString::fromLatin1(symbols::kPersonCircleFill), bounds.width(), placeholder,
                                         devicePixelRatio));
    } else {
        // The picture covers the bounds and the overflow is cut: a 200×100 picture in 40×40 bounds
        // is drawn 80×40, starting 20 pixels left of them.
        const QSizeF drawn = QSizeF(picture.size()).scaled(QSizeF(bounds.size()), Qt::KeepAspectRatioByExpanding);
        const QPointF corner = QRectF(bounds).center() - QPointF(drawn.width() / 2, drawn.height() / 2);
        p.drawImage(QRectF(corner, drawn), picture);
    }
    p.restore();
}

} // namespace daderuz::ui
