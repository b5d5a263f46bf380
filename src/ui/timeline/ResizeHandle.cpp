/*
 * Turns horizontal pointer motion on a handle into a clamped edge time. PointerDrag holds the
 * press and drag state for the handle: press records a position, move reports none, started or
 * moved, and release clears both flags. placeAt keeps the handle's exact, fractional top-left
 * corner while the widget itself sits on whole pixels. ownPosition and paintEvent both measure
 * from that exact corner, so drag distances and the grip keep their sub-pixel place. setValues
 * supplies the time and bounds that each move uses.
 */
#include "ui/timeline/ResizeHandle.h"

#include "ui/timeline/CursorAreaModifier.h"
#include "ui/timeline/TimelineGeometry.h"
#include "ui/timeline/TimelineViewModel.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace daderuz::ui::timeline {

double resizedEdgeTime(double currentTime, double dx, double scale, double minTime, double maxTime)
{
    const double t = currentTime + timeForX(dx, scale);
    // The upper bound is applied before the lower one, so with minTime 3 and maxTime 2 any drag
    // yields 3.
    return std::max(minTime, std::min(t, maxTime));
}

PointerDrag::Step PointerDrag::move(QPointF at)
{
    // With no press held, nothing happens even if a button is down.
    if (!m_isPressed)
        return Step::none;
    if (m_isDragging)
        return Step::moved;
    const QPointF moved = at - m_pressLocation;
    if (std::hypot(moved.x(), moved.y()) < m_minimumDistance)
        return Step::none;
    // The drag's start is the press point, not this move's point, so the first report already
    // includes the threshold distance travelled.
    m_startLocation = m_pressLocation;
    m_isDragging = true;
    return Step::started;
}

bool PointerDrag::release()
{
    const bool wasDragging = m_isDragging;
    // Both flags are cleared whatever the state, so a second release returns false.
    m_isPressed = false;
    m_isDragging = false;
    return wasDragging;
}

ResizeHandle::ResizeHandle(TimelineViewModel& viewModel, bool isLeft, QWidget* parent)
    : QWidget(parent), m_viewModel(viewModel), m_isLeft(isLeft)
{
    CursorAreaModifier::apply(*this, CursorAreaModifier::resizeLeftRightCursor());
}

void ResizeHandle::setValues(double currentTime, double height, double minTime, double maxTime, std::ptrdiff_t index)
{
    m_currentTime = currentTime;
    m_minTime = minTime;
    m_maxTime = maxTime;
    m_index = index;
    // Only the height affects painting among these values, so only a change in it repaints.
    if (height != m_height) {
        m_height = height;
        update();
    }
}

void ResizeHandle::placeAt(double centerX, double centerY)
{
    // For example, centre (100.3, 50) with height 20 gives an exact top-left of (94.3, 40): left
    // is 94, top is 40 and bottom is 60.
    m_exactTopLeft = QPointF(centerX - kWidth / 2.0, centerY - m_height / 2);
    const int left = static_cast<int>(std::floor(m_exactTopLeft.x()));
    const int top = static_cast<int>(std::floor(m_exactTopLeft.y()));
    const int bottom = static_cast<int>(std::ceil(m_exactTopLeft.y() + m_height));
    // A fractional x adds one pixel to the width, so the exact 12-point area from 94.3 to 106.3
    // fits inside 94..107.
    setGeometry(left, top, kWidth + (m_exactTopLeft.x() > left ? 1 : 0), std::max(0, bottom - top));
}

void ResizeHandle::setHovered(bool hovered)
{
    if (hovered == m_isHovered)
        return;
    m_isHovered = hovered;
    update();
}

QPointF ResizeHandle::ownPosition(const QMouseEvent* event) const
{
    // The event position is relative to the whole-pixel pos(). With pos 94, exact left 94.3 and
    // the pointer at 5, the result is 4.7.
    return event->position() + QPointF(pos()) - m_exactTopLeft;
}

void ResizeHandle::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Offset is the fraction that the whole-pixel position dropped, from 0 up to 1.
    const QPointF offset = m_exactTopLeft - QPointF(pos());
    // The hit area is all but invisible; it is the widget itself.
    const QRectF area(offset, QSizeF(kWidth, m_height));
    p.fillRect(area, QColor::fromRgbF(1, 1, 1, 0.001f));
    const double gripHeight = m_height * 0.5;
    const QRectF grip(area.center().x() - kGripWidth / 2, area.center().y() - gripHeight / 2, kGripWidth, gripHeight);
    p.fillRect(grip, m_isHovered ? QColor(Qt::white) : QColor::fromRgbF(1, 1, 1, 0.5f));
}

void ResizeHandle::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_drag.press(ownPosition(event));
}

void ResizeHandle::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_drag.isPressed() || !(event->buttons() & Qt::LeftButton)) {
        event->ignore();
        return;
    }
    const QPointF location = ownPosition(event);
    const PointerDrag::Step step = m_drag.move(location);
    if (step == PointerDrag::Step::none)
        return;
    // The block is selected only on the move that starts the drag.
    if (step == PointerDrag::Step::started)
        m_viewModel.selectZoomGroup(m_index);
    // dx is measured from the drag's start; the time comes from the latest currentTime the owner
    // passed.
    const double time = resizedEdgeTime(m_currentTime, location.x() - m_drag.startLocation().x(), m_viewModel.scale(),
                                        m_minTime, m_maxTime);
    if (onTimeUpdate)
        onTimeUpdate(time);
}

void ResizeHandle::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // Whether a drag happened is ignored, because a release reports no time.
    m_drag.release();
}

// Ending the press here keeps a later move from continuing a drag on a handle that was hidden.
void ResizeHandle::hideEvent(QHideEvent*) { m_drag.release(); }

} // namespace daderuz::ui::timeline
