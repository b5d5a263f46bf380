// Drawing long rounded bars along the timeline at a cost that does not grow
// with their length: only the part near the rectangle being painted is
// drawn, cut so that its false ends (and their rounded corners) fall outside
// that rectangle, which leaves the picture unchanged.
#pragma once

#include <QRectF>

#include <algorithm>

namespace daderuz::ui::timeline {

// The part of `bar` worth drawing for a repaint of `exposed`, with corners
// of `cornerRadius` and outlines up to `lineWidth` wide. Empty when none.
[[nodiscard]] inline QRectF barPartNear(const QRectF& bar, const QRectF& exposed, double cornerRadius,
                                        double lineWidth = 0)
{
    const double reach = 2 * cornerRadius + lineWidth + 1;
    QRectF part = bar;
    part.setLeft(std::max(bar.left(), exposed.left() - reach));
    part.setRight(std::min(bar.right(), exposed.right() + reach));
    return part.width() > 0 ? part : QRectF();
}

} // namespace daderuz::ui::timeline
