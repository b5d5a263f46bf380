/*
 * Lets a delegate decide a window's closing without subclassing the window. A hidden child object,
 * found again by its object name, filters the window's close events. It reaches the delegate
 * through a guarded pointer, so a deleted delegate simply stops being asked.
 */
#include "shell/WindowDelegate.h"

#include <QCloseEvent>
#include <QPointer>
#include <QWidget>

namespace daderuz::shell {

namespace {

// Lives as a child of the window and routes its close events to the delegate.
class CloseWatcher : public QObject {
public:
    explicit CloseWatcher(QWidget* window) : QObject(window), m_window(window)
    {
        setObjectName(QStringLiteral("daderuzCloseWatcher"));
        window->installEventFilter(this);
    }

    QPointer<WindowDelegate> delegate;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only close events of the watched window reach the delegate, and with no delegate set the
        // close goes on unchanged.
        if (watched != m_window || event->type() != QEvent::Close || !delegate)
            return false;
        if (!delegate->windowShouldClose(m_window)) {
            // Ignoring and consuming the event keeps the window open and keeps its closeEvent()
            // from running.
            event->ignore();
            return true;
        }
        delegate->windowWillClose(m_window);
        return false;
    }

private:
    QWidget* m_window;
};

CloseWatcher* watcherOf(const QWidget* window)
{
    return window->findChild<CloseWatcher*>(QStringLiteral("daderuzCloseWatcher"), Qt::FindDirectChildrenOnly);
}

} // namespace

void WindowDelegate::setDelegate(QWidget* window, WindowDelegate* delegate)
{
    CloseWatcher* watcher = watcherOf(window);
    // A second call reuses the existing watcher, so a window never holds two filters.
    if (!watcher)
        watcher = new CloseWatcher(window);
    watcher->delegate = delegate;
}

WindowDelegate* WindowDelegate::delegate(const QWidget* window)
{
    const CloseWatcher* watcher = watcherOf(window);
    return watcher ? watcher->delegate.data() : nullptr;
}

bool WindowDelegate::windowShouldClose(QWidget*) { return true; }

void WindowDelegate::windowWillClose(QWidget*) {}

void WindowDelegate::prepareForcedClose() {}

} // namespace daderuz::shell
