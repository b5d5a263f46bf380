#include "ui/timeline/CursorAreaModifier.h"

#include <QWidget>

namespace daderuz::ui::timeline {

const QCursor& CursorAreaModifier::openHandCursor()
{
    static const QCursor cursor(Qt::OpenHandCursor);
    return cursor;
}

const QCursor& CursorAreaModifier::closedHandCursor()
{
    static const QCursor cursor(Qt::ClosedHandCursor);
    return cursor;
}

const QCursor& CursorAreaModifier::resizeLeftRightCursor()
{
    static const QCursor cursor(Qt::SizeHorCursor);
    return cursor;
}

void CursorAreaModifier::apply(QWidget& view, const QCursor& cursor)
{
    // Qt sets the shape under the pointer on the spot when it changes.
    if (!view.testAttribute(Qt::WA_SetCursor) || view.cursor().shape() != cursor.shape() ||
        cursor.shape() == Qt::BitmapCursor)
        view.setCursor(cursor);
}

} // namespace daderuz::ui::timeline
