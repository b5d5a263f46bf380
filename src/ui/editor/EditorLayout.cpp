/*
 * Works out the editor's rectangles from a view size and a recording aspect ratio. compute lays
 * out the fixed frame of padding, top row, side panel, rate row and timeline, then sizes the
 * preview through previewBox and shrinks it into the frame if it does not fit. Both public
 * functions first pass the ratio through usableAspectRatio.
 */
#include "ui/editor/EditorLayout.h"

#include <algorithm>
#include <cmath>

namespace daderuz::ui {

double EditorLayout::usableAspectRatio(double aspectRatio)
{
    // NaN, infinities, zero and negative ratios all fall back to 16:9.
    return std::isfinite(aspectRatio) && aspectRatio > 0 ? aspectRatio : 16.0 / 9.0;
}

QSizeF EditorLayout::previewBox(QSizeF size, double aspectRatio)
{
    const double r = usableAspectRatio(aspectRatio);
    // The usable width leaves room for the side panel plus two row spacings. For an 1280×800 view
    // this gives 896, and the usable height is 568.
    const double w = std::max(0.0, size.width() - 2 * kPadding - (kSidebarWidth + 2 * kRowSpacing));
    const double h = std::max(0.0, size.height() - 2 * kPadding - kTimelineHeight);
    // There are two candidates: one limited by width (w1, h1) and one limited by height (w2, h2),
    // and the larger area wins. At 16:9 with 896×568, both come out as 896×504.
    const double w1 = std::min(w, h * r);
    const double h1 = w1 / r;
    const double h2 = std::min(h, w / r);
    const double w2 = r * h2;
    return w1 * h1 >= w2 * h2 ? QSizeF(w1, h1) : QSizeF(w2, h2);
}

EditorLayout EditorLayout::compute(QSizeF size, double aspectRatio)
{
    const double r = usableAspectRatio(aspectRatio);
    EditorLayout l;
    const double innerWidth = std::max(0.0, size.width() - 2 * kPadding);
    const double topHeight = std::max(0.0, size.height() - kTimelineHeight - 2 * kPadding - kRowSpacing);
    l.topRow = QRectF(kPadding, kPadding, innerWidth, topHeight);
    l.timeline = QRectF(kPadding, l.topRow.bottom() + kRowSpacing, innerWidth, kTimelineHeight);
    l.sidePanel = QRectF(l.topRow.right() - kSidebarWidth, kPadding, kSidebarWidth, topHeight);
    l.previewColumn = QRectF(kPadding, kPadding, std::max(0.0, innerWidth - kSidebarWidth - kRowSpacing), topHeight);
    l.rateRow = QRectF(l.previewColumn.left(), l.previewColumn.top(), l.previewColumn.width(), kDropdownHeight);
    const double frameTop = l.rateRow.bottom() + kColumnSpacing;
    l.previewFrame = QRectF(l.previewColumn.left(), frameTop, l.previewColumn.width(),
                            std::max(0.0, l.previewColumn.bottom() - frameTop));

    // The preview takes the box's height less the rate row. In the 1280×800 example this is 504 −
    // 20 = 484 high and about 860 wide, inside a 912×524 frame, so nothing shrinks.
    double height = std::max(0.0, previewBox(size, r).height() - kDropdownHeight);
    double width = height * r;
    if (height > l.previewFrame.height() || width > l.previewFrame.width()) {
        // fit is the smaller of the two frame-to-preview ratios, so both sides land inside the
        // frame and the aspect ratio holds.
        const double fit = std::min(l.previewFrame.height() / std::max(height, 1e-9),
                                    l.previewFrame.width() / std::max(width, 1e-9));
        height *= fit;
        width *= fit;
    }
    // The preview is centred on the frame in both directions.
    l.preview = QRectF(l.previewFrame.center().x() - width / 2, l.previewFrame.center().y() - height / 2, width,
                       height);
    return l;
}

} // namespace daderuz::ui
