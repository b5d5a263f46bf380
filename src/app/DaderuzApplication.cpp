/*
 * Adds process-level behaviour on top of QApplication. Edit shortcuts are routed to the focused
 * widget through notify(). Quit signals are turned into a main-thread quit through a self-pipe. A
 * final wait for the recording's files ends the process with _Exit when it times out. Signal setup
 * and display-loss handling are each armed once, from main().
 */
#include "app/DaderuzApplication.h"

#include "base/Log.h"
#include "platform/DisplayLoss.h"
#include "record/RecordEngine.h"

#include <QIcon>
#include <QSocketNotifier>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QWidget>

#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace daderuz::app {

DaderuzApplication::DaderuzApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    // Every window carries the application's icon, the desktop entry's.
    setWindowIcon(QIcon(QStringLiteral(":/icons/daderuz.svg")));
}

// Disarms the display-loss hook so it cannot fire while the application object is being torn down.
DaderuzApplication::~DaderuzApplication() { platform::disarmDisplayLoss(); }

void DaderuzApplication::finishRecordingOnDisplayLoss()
{
    platform::finishOnDisplayLoss([] {
        // The event loop is gone; the engine waits for nothing on the main thread.
        finishRecordingBeforeQuit(record::RecordEngine::kQuitTimeout);
    });
}

void DaderuzApplication::finishRecordingBeforeQuit(std::chrono::milliseconds limit)
{
    // On a timeout, the log gets up to five seconds to flush. _Exit then ends the process without
    // running destructors or atexit handlers, so nothing is destroyed under the engine thread.
    if (record::RecordEngine::shared().finishBeforeQuit(limit))
        return;
    LOGW("Quitting before the recording's files were finished");
    (void)base::log::flush(std::chrono::seconds(5));
    std::_Exit(EXIT_FAILURE);
}

bool DaderuzApplication::notify(QObject* receiver, QEvent* event)
{
    // Every key press in the process passes through routeEditKey first; when an action is taken,
    // the event is consumed and never reaches its receiver.
    if (event->type() == QEvent::KeyPress && routeEditKey(*static_cast<QKeyEvent*>(event)))
        return true;
    return QApplication::notify(receiver, event);
}

void DaderuzApplication::quitApplication()
{
    LOGI("Quitting");
    // QCoreApplication::quit() would first send every window a close event
    // and give up when one refuses (an editor with unsaved changes); exit()
    // leaves every event loop, nested ones included, as asked.
    QCoreApplication::exit(0);
}

namespace {

// The write end of the pipe the signal handler reports through (a handler
// may only do async-signal-safe things: one write).
int g_signalPipe[2] = {-1, -1};

void onQuitSignal(int signal)
{
    // errno is restored because the handler can interrupt any code that is about to read errno.
    const int saved = errno;
    // The signal number fits in one byte; the notifier reads it back only to log it.
    const auto byte = static_cast<char>(signal);
    (void)!::write(g_signalPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

void DaderuzApplication::quitOnSignals()
{
    // A second call, or a failing pipe2, returns without installing anything. O_NONBLOCK keeps the
    // handler's write from blocking on a full pipe and lets the read loop stop once the pipe is
    // drained.
    if (m_signalNotifier || ::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_signalNotifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, this);
    connect(m_signalNotifier, &QSocketNotifier::activated, this, [] {
        char byte = 0;
        // The loop drains every pending byte, so several signals arriving before the notifier
        // fires lead to one quit.
        while (::read(g_signalPipe[0], &byte, 1) == 1)
            LOGI("Quitting on signal {}", static_cast<int>(byte));
        quitApplication();
    });
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    // With SA_RESTART, system calls interrupted by the signal resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

bool DaderuzApplication::sendAction(const char* action)
{
    const QByteArray signature = QByteArray(action) + "()";
    // The walk stops after the first widget that is a window, since that widget's parent is never
    // visited.
    for (QWidget* w = QApplication::focusWidget(); w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        const QMetaObject* meta = w->metaObject();
        const int index = meta->indexOfMethod(signature.constData());
        if (index < 0 || !w->isEnabled())
            continue;
        const QMetaMethod method = meta->method(index);
        // Only slots and plain invokable methods are called; a signal with the same name is passed
        // over and the walk goes on to the parent.
        if (method.methodType() != QMetaMethod::Slot && method.methodType() != QMetaMethod::Method)
            continue;
        if (method.invoke(w, Qt::DirectConnection))
            return true;
    }
    return false;
}

bool DaderuzApplication::routeEditKey(const QKeyEvent& event)
{
    const Qt::KeyboardModifiers mods = event.modifiers();
    if (!(mods & Qt::ControlModifier))
        return false;
    const int key = event.key();
    if (key < Qt::Key_A || key > Qt::Key_Z)
        return false;
    const bool shift = mods & Qt::ShiftModifier;
    // Ctrl+Shift+Z gives 'A' + 25 = 'Z'; without Shift the same key gives 'z'.
    const char letter = static_cast<char>((shift ? 'A' : 'a') + (key - Qt::Key_A));

    if (shift && letter == 'Z' && sendAction("redo"))
        return true;
    switch (letter) {
    case 'x':
        return sendAction("cut");
    case 'c':
        return sendAction("copy");
    case 'v':
        return sendAction("paste");
    case 'z':
        return sendAction("undo");
    case 'a':
        return sendAction("selectAll");
    default:
        return false;
    }
}

} // namespace daderuz::app
