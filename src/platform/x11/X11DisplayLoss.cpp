#include "platform/DisplayLoss.h"

#include "base/Log.h"
#include "platform/x11/XcbConnection.h"

#include <QGuiApplication>
#include <QThread>
#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <atomic>
#include <mutex>
#include <unistd.h>

namespace daderuz::platform {

namespace {

std::function<void()> g_lastRites;
// Qt's connection while the application object lives; null when disarmed.
std::atomic<xcb_connection_t*> g_connection{nullptr};

bool onMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

[[noreturn]] void waitForTheEnd()
{
    for (;;)
        ::pause();
}

[[noreturn]] void displayLost()
{
    // Only the main thread finishes: it is the one Qt's exit comes from, and
    // finishing there means no static destructor runs beside the finishing.
    if (!onMainThread())
        waitForTheEnd();
    static std::once_flag once;
    std::call_once(once, [] {
        LOGE("The connection to the display was lost; finishing what is being recorded before quitting");
        if (g_lastRites)
            g_lastRites();
        LOGI("Quitting after the display was lost");
        base::log::flush(std::chrono::seconds(5));
        ::_exit(1);
    });
    waitForTheEnd(); // not reached: the first caller ends the process
}

void onExit()
{
    xcb_connection_t* connection = g_connection.load();
    if (connection && xcb_connection_has_error(connection) != 0)
        displayLost();
}

// Destroyed on the main thread at the very start of exit(), ahead of every
// exit handler and static destructor (thread-local objects go first).
struct ExitWatch {
    ExitWatch() = default;
    ExitWatch(const ExitWatch&) = delete;
    ExitWatch& operator=(const ExitWatch&) = delete;
    ~ExitWatch() { onExit(); }
};

void onXlibFatalError(Display*, void*)
{
    if (g_connection.load())
        displayLost();
    // Not armed any more: the process is ending anyway, as Xlib would end it.
    ::_exit(1);
}

} // namespace

void finishOnDisplayLoss(std::function<void()> lastRites)
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return;
    x11::keepALostServerFromEndingTheProcess(); // else a write may end us before the finish
    g_lastRites = std::move(lastRites);
    g_connection = x11->connection();
    // Qt's own fatal handler prints its message and returns to Xlib, which
    // then calls this in place of exit().
    if (Display* display = x11->display())
        XSetIOErrorExitHandler(display, onXlibFatalError, nullptr);
    static thread_local ExitWatch watch;
    (void)watch;
}

void disarmDisplayLoss() { g_connection = nullptr; }

} // namespace daderuz::platform
