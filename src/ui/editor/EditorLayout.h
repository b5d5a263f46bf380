// Where the editor window puts its parts, in points of the editor view.
//
// Outside in: a padding of 16 on every edge; the top row (the preview column
// and the 320-point side panel, 16 apart) above the 200-point timeline band,
// 16 apart. The preview column holds the 20-point preview-rate row and, 8
// below, the preview's frame, in whose middle the preview sits.
//
// The preview's size comes from the preview box: the largest box of the
// recording's aspect ratio within the width left beside the side panel and
// the height above the timeline; the preview is that box's height less the
// rate row's 20 points, at the aspect ratio. Where that preview would still
// be taller than its frame (a window that is wide for its height), it
// shrinks to the frame, keeping the aspect ratio, instead of running over
// the rate row and the timeline.
//
// Pure functions; any thread.
#pragma once

#include <QRectF>
#include <QSize>
#include <QSizeF>

namespace daderuz::ui {

struct EditorLayout {
    static constexpr double kTimelineHeight = 200;
    static constexpr double kPadding = 16;
    static constexpr double kSidebarWidth = 320;
    static constexpr double kDropdownHeight = 20;
    static constexpr double kRowSpacing = 16;    // between the top row and the timeline; between its columns
    static constexpr double kColumnSpacing = 8;  // between the rate row and the preview's frame
    static constexpr double kMenuWidth = 100;    // the preview-rate menu
    static constexpr QSize kMinimumSize{900, 600};

    QRectF topRow;
    QRectF previewColumn;
    QRectF rateRow; // the whole width of the column, kDropdownHeight high
    QRectF previewFrame;
    QRectF preview;
    QRectF sidePanel;
    QRectF timeline;

    // The parts for a view of `size` showing a recording of width ÷ height
    // `aspectRatio` (a ratio that is not a positive number counts as 16:9).
    [[nodiscard]] static EditorLayout compute(QSizeF size, double aspectRatio);
    // The preview box for a view of `size`.
    [[nodiscard]] static QSizeF previewBox(QSizeF size, double aspectRatio);
    [[nodiscard]] static double usableAspectRatio(double aspectRatio);
};

} // namespace daderuz::ui
