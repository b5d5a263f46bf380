// Plain vertical wheel turns over the timeline scroll it sideways, so that a
// mouse without a horizontal wheel moves along the timeline.
//
// Installed on the timeline's scroll area, it watches the wheel events that
// reach the area's viewport (those its content left unhandled):
// - an event with any horizontal component (a trackpad swipe, a tilted
//   wheel) passes unchanged;
// - an event with Ctrl held passes unchanged (the timeline takes Ctrl + wheel
//   as its pinch zoom);
// - any other event is handed to the horizontal scroll bar with its vertical
//   deltas moved onto the horizontal axis, so a notch scrolls sideways as far
//   as it would have scrolled down, and the vertical scroll bar stays still.
// Clicks, drags and hovering are not touched. Unlike a view that grabs every
// wheel event, it never takes keyboard focus: a text field elsewhere in the
// window keeps it. Each time the area is put into a window it writes two
// diagnostic lines to standard output ("View moved to window: ..." and
// "Is first responder: false").
//
// Owned by the scroll area (its child). Main thread only.
#pragma once

#include <QObject>
#include <QPointer>

class QAbstractScrollArea;

namespace daderuz::ui::timeline {

class CaptureVerticalScrollWheelModifier : public QObject {
    Q_OBJECT
public:
    // Makes one for `area`, owned by it.
    static CaptureVerticalScrollWheelModifier* install(QAbstractScrollArea& area);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit CaptureVerticalScrollWheelModifier(QAbstractScrollArea& area);
    void reportWindow();

    QAbstractScrollArea& m_area;
    QPointer<QWidget> m_window; // the window last reported
    bool m_reported = false;
};

} // namespace daderuz::ui::timeline
