// A window's delegate: asked whether the window may close, and told that it
// closes. Every way of closing a window asks (its close button, the window
// manager, QWidget::close()), except the registry's own closing of an editor,
// which first calls prepareForcedClose().
//
// A window has at most one delegate; the window does not own it. The
// question is asked before the window's own closeEvent(), so a window whose
// closing is decided by a delegate must not refuse a close itself.
//
// Main thread only.
#pragma once

#include <QObject>

class QWidget;

namespace daderuz::shell {

class WindowDelegate : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Installs `delegate` on `window`, replacing any other; null removes it.
    static void setDelegate(QWidget* window, WindowDelegate* delegate);
    [[nodiscard]] static WindowDelegate* delegate(const QWidget* window);

    // False keeps the window open.
    virtual bool windowShouldClose(QWidget* window);
    // The window closes: called once the close has been allowed.
    virtual void windowWillClose(QWidget* window);
    // The registry is about to close the window itself: close without asking.
    virtual void prepareForcedClose();
};

} // namespace daderuz::shell
