// The application object. Its one addition to QApplication routes the
// editing keys to the focused control, as the platform's edit menu would:
//
//   Ctrl+Shift+Z -> redo (when nothing takes it, the rows below are tried)
//   Ctrl+X -> cut, Ctrl+C -> copy, Ctrl+V -> paste, Ctrl+Z -> undo,
//   Ctrl+A -> select all
//
// (Ctrl stands for Command.) The key is the letter as typed: lower case, or
// upper case with Shift held, so Ctrl+Shift+X matches nothing. The action is
// offered to the focused widget, then to its parents up to the window; the
// first with a slot of that name (cut(), copy(), paste(), undo(), redo(),
// selectAll()) takes it and the key event is consumed. When none does, the
// event goes on as usual.
//
// Every window carries the application icon (resources/icons/daderuz.svg,
// the desktop entry's too).
//
// quitApplication() is the one quit routine (the status menu's quit, and the
// session ending): it leaves the event loop without asking the windows to
// close, so an editor asking to save, a dialog or a window refusing to close
// never holds the quit up; the termination that follows waits for a
// recording's files (AppDelegate::applicationWillTerminate).
//
// Losing the display ends the process at once, a recording's files finished
// first (finishRecordingOnDisplayLoss()).
//
// finishRecordingBeforeQuit() is the last step of every quit: it waits for a
// running recording's files. Should the wait run out, the recording engine's
// thread is still at work on objects that the process's exit would destroy
// under it; the process then ends at once, without running destructors, and
// the recording's journal leaves it to the next launch's recovery.
//
// Main thread only.
#pragma once

#include <QApplication>

#include <chrono>

class QKeyEvent;
class QSocketNotifier;

namespace daderuz::app {

class DaderuzApplication : public QApplication {
    Q_OBJECT

public:
    DaderuzApplication(int& argc, char** argv);
    ~DaderuzApplication() override;

    bool notify(QObject* receiver, QEvent* event) override;

    // Offers the slot `action` ("cut", "undo", ...) to the focused widget and
    // its parents; true when one took it.
    static bool sendAction(const char* action);

    // Quits from any state; see above.
    static void quitApplication();
    // SIGTERM, SIGINT and SIGHUP (the session ending, a terminal closing) run
    // quitApplication() on the main thread, so a recording's files are
    // finished as with the status menu's quit. Once per process, from main().
    void quitOnSignals();
    // The display lost (the X server ended) ends the process, as Qt cannot go
    // on without it; a running recording's files are finished first, as on
    // a quit. Once per process, from main().
    void finishRecordingOnDisplayLoss();
    // See above. Returns only when the recording's files are finished (or no
    // recording ran); otherwise ends the process with status 1.
    static void finishRecordingBeforeQuit(std::chrono::milliseconds limit);

private:
    static bool routeEditKey(const QKeyEvent& event);

    QSocketNotifier* m_signalNotifier = nullptr;
};

} // namespace daderuz::app
