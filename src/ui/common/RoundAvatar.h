// Paints a user's avatar as the views show it: clipped to the circle inside
// `bounds`, the picture filling it (cut at its longer side), or, without a
// picture, the person symbol in `placeholder`.
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

class QPainter;

namespace daderuz::ui {

void paintRoundAvatar(QPainter& p, const QRect& bounds, const QImage& picture, const QColor& placeholder,
                      qreal devicePixelRatio);

} // namespace daderuz::ui
