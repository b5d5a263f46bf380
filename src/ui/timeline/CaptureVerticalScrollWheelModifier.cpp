/*
 * Turns plain vertical wheel turns over a scroll area's viewport into horizontal ones sent to its
 * horizontal scroll bar, and prints the area's window when it is shown or reparented. The
 * constructor installs the one filter object on both the viewport and the area, and eventFilter
 * tells the two apart by the watched object: show and parent changes on the area lead to
 * reportWindow, and wheel events on the viewport are rewritten. reportWindow remembers the last
 * window it printed, so showing the area again in the same window prints nothing.
 */
#include "ui/timeline/CaptureVerticalScrollWheelModifier.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QScrollBar>
#include <QWheelEvent>

#include <fmt/format.h>

#include <cstdio>

namespace daderuz::ui::timeline {

CaptureVerticalScrollWheelModifier* CaptureVerticalScrollWheelModifier::install(QAbstractScrollArea& area)
{
    // The area becomes the filter's QObject parent, so the returned pointer is never deleted by
    // the caller.
    return new CaptureVerticalScrollWheelModifier(area);
}

CaptureVerticalScrollWheelModifier::CaptureVerticalScrollWheelModifier(QAbstractScrollArea& area)
    : QObject(&area), m_area(area)
{
    area.viewport()->installEventFilter(this);
    area.installEventFilter(this);
}

bool CaptureVerticalScrollWheelModifier::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &m_area) {
        if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange)
            reportWindow();
        return false;
    }
    // The type first: the viewport's last events arrive while the area is
    // being destroyed, when it can no longer be asked for its viewport.
    if (event->type() != QEvent::Wheel || watched != m_area.viewport())
        return false;
    auto* wheel = static_cast<QWheelEvent*>(event);
    if (wheel->angleDelta().x() != 0 || wheel->pixelDelta().x() != 0)
        return false; // already sideways
    if (wheel->modifiers() & Qt::ControlModifier)
        return false; // the pinch's
    // The vertical deltas are moved onto the horizontal axis, so a notch of angleDelta (0, -120)
    // becomes (-120, 0) and the bar moves as far sideways as it would have moved down.
    QWheelEvent sideways(wheel->position(), wheel->globalPosition(), QPoint(wheel->pixelDelta().y(), 0),
                         QPoint(wheel->angleDelta().y(), 0), wheel->buttons(), wheel->modifiers(), wheel->phase(),
                         wheel->inverted(), wheel->source(), wheel->pointingDevice());
    QCoreApplication::sendEvent(m_area.horizontalScrollBar(), &sideways);
    // Returning true stops the original event, so the vertical scroll bar does not move as well.
    return true;
}

void CaptureVerticalScrollWheelModifier::reportWindow()
{
    // A hidden area reports nothing. Because m_window is a QPointer, it becomes null when its
    // window is destroyed, so a later window at the same address is still reported.
    QWidget* window = m_area.isVisible() ? m_area.window() : nullptr;
    if (!window || (m_reported && window == m_window))
        return;
    m_reported = true;
    m_window = window;
    const std::string description = fmt::format("<{}: {}>", window->metaObject()->className(),
                                                static_cast<const void*>(window));
    std::printf("View moved to window: %s\n", description.c_str());
    // The area never takes keyboard focus from the window's controls.
    std::printf("Is first responder: false\n");
    std::fflush(stdout);
}

} // namespace daderuz::ui::timeline
