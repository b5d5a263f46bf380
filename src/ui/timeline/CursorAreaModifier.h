// A chosen pointer shape over a view: the zoom blocks show an open hand (a
// closed one while pressed) and the blocks' edge handles the left-right
// resize arrows.
//
// The shape belongs to the view itself rather than to an overlay above it,
// so the view keeps receiving its own clicks and drags (an overlay that lets
// pointer events through would not show its shape here). Setting a new shape
// while the pointer is over the view changes the pointer at once, without
// the pointer having to move. Main thread only.
#pragma once

#include <QCursor>

class QWidget;

namespace daderuz::ui::timeline {

class CursorAreaModifier {
public:
    // The shapes the timeline uses.
    static const QCursor& openHandCursor();
    static const QCursor& closedHandCursor();
    static const QCursor& resizeLeftRightCursor();

    // Shows `cursor` while the pointer is over `view`.
    static void apply(QWidget& view, const QCursor& cursor);
};

} // namespace daderuz::ui::timeline
