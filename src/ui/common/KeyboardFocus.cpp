#include "ui/common/KeyboardFocus.h"

#include "ui/common/SystemColors.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPen>
#include <QPointer>
#include <QWidget>

namespace daderuz::ui::keyboardFocus {

namespace {

constexpr const char* kShowsProperty = "daderuzShowsKeyboardFocus";
constexpr const char* kRadiusProperty = "daderuzKeyboardFocusRadius";
// The desktop style's buttons and fields are rounded about so much.
constexpr qreal kDefaultRadius = 3;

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
        if (control && !wantsFrame(control))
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
            p.setPen(QPen(colors::keyboardFocus(), colors::kKeyboardFocusWidth));
            p.setBrush(Qt::NoBrush);
            const qreal inset = colors::kKeyboardFocusWidth / 2.0;
            const QVariant radius = control->property(kRadiusProperty);
            const qreal r = radius.isValid() ? radius.toReal() : kDefaultRadius;
            p.drawRoundedRect(QRectF(control->rect()).adjusted(inset, inset, -inset, -inset), r, r);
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
