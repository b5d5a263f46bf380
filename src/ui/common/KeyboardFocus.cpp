#include "ui/common/KeyboardFocus.h"

#include "ui/common/SystemColors.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPen>
#include <QPointer>
#include <QWidget>

#include <algorithm>

namespace daderuz::ui::keyboardFocus {

namespace {

constexpr const char* kShowsProperty = "daderuzShowsKeyboardFocus";
constexpr const char* kRadiusProperty = "daderuzKeyboardFocusRadius";
// The desktop style's buttons and fields are rounded about so much.
constexpr qreal kDefaultRadius = 3;
const QColor kInnerLine(255, 255, 255, 230);

bool wantsFrame(const QWidget* w)
{
    for (; w; w = w->parentWidget())
        if (w->property(kShowsProperty).toBool())
            return true;
    return false;
}

// Follows the application's focus and draws the frame over the one control
// that has it, after the control's own painting: the paint event reaches the
// control through this filter, which lets it paint and then adds the frame.
class FocusFramer final : public QObject {
public:
    // Made with the first window that asks, owned by the application.
    static FocusFramer& shared()
    {
        static QPointer<FocusFramer> framer;
        if (!framer)
            framer = new FocusFramer;
        return *framer;
    }

    // Frames `control` when it wants the frame (none: no control).
    void mark(QWidget* control)
    {
        // A control, never a window that holds the focus itself.
        if (control && (control->isWindow() || !wantsFrame(control)))
            control = nullptr;
        if (control == m_marked)
            return;
        if (QWidget* old = m_marked.data()) {
            old->removeEventFilter(this);
            old->update();
        }
        m_marked = control;
        if (control) {
            control->installEventFilter(this);
            control->update();
        }
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint || watched != m_marked.data())
            return false;
        auto* control = static_cast<QWidget*>(watched);
        // The control's own painting first (QObject::event is public and
        // dispatches to its paintEvent); the frame on top of it.
        static_cast<QObject*>(control)->event(event);
        if (control->hasFocus()) {
            QPainter p(control);
            p.setRenderHint(QPainter::Antialiasing);
            p.setBrush(Qt::NoBrush);
            const QVariant radius = control->property(kRadiusProperty);
            const qreal r = radius.isValid() ? radius.toReal() : kDefaultRadius;
            const qreal width = colors::kKeyboardFocusWidth;
            // The frame in the focus colour along the edge, and a light line
            // inside it, so that it shows on a face of the focus colour too.
            p.setPen(QPen(colors::keyboardFocus(), width));
            p.drawRoundedRect(QRectF(control->rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2), r, r);
            p.setPen(QPen(kInnerLine, 1));
            const qreal inner = width + 0.5;
            p.drawRoundedRect(QRectF(control->rect()).adjusted(inner, inner, -inner, -inner), std::max(0.0, r - width),
                              std::max(0.0, r - width));
        }
        return true;
    }

private:
    FocusFramer() : QObject(qApp)
    {
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { mark(now); });
    }

    QPointer<QWidget> m_marked;
};

} // namespace

void showWithin(QWidget* root)
{
    if (!root || root->property(kShowsProperty).toBool())
        return;
    root->setProperty(kShowsProperty, true);
    FocusFramer::shared().mark(QApplication::focusWidget());
}

void setFrameRadius(QWidget* control, qreal radius) { control->setProperty(kRadiusProperty, radius); }

} // namespace daderuz::ui::keyboardFocus
