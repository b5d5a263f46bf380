// The application delegate: launch, the first window, archives handed to
// the application, the tray icon's "reopen", and termination.
//
// main() drives it in this order: applicationWillFinishLaunching()
// (registers the global shortcut handlers), openFile() for each archive the
// launch carries, applicationDidFinishLaunching() (the launch sequence), the
// event loop, and applicationWillTerminate() when the application quits.
//
// Launch sequence: start the application clock; look for another running
// instance and log it; begin the "No napping!" activity (idle sleep stays
// allowed; Linux naps no application, so this is only logged); accessory
// mode (the tray icon is the way in; nothing else to switch here); force the
// light appearance; register the default settings; build the tray icon; and,
// unless the launch came from opening an archive, run the start-up routing.
// Then, on a queue of its own, recordings that an earlier run left unstopped
// (the process was killed) are packed into the videos folder, with a
// notification saying where. A notice that is ready before the start-up
// routing has opened its window waits for it, so that it comes up above that
// window with the keyboard (the login window, which asks the user too, would
// otherwise come up over it and take the keyboard; without a window manager
// nothing but a click would give it back).
// A launch that only opens an archive still registers the defaults and
// builds the tray icon, so the user can reach the application after closing
// the editor.
//
// Closing the last window does not quit; only the tray menu's quit (or the
// session ending) does. Termination waits for archives being saved.
//
// Making the delegate wires the layers: the window registry gets the views
// of the ui library, the user manager restores the signed-in user from the
// sealed store, and the permission manager starts its checks.
//
// Main thread only.
#pragma once

#include "app/FileHandOver.h"
#include "app/InstanceRegistry.h"
#include "base/DispatchQueue.h"
#include "shell/GlobalShortcuts.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace daderuz::app {

class AppDelegate : public QObject {
    Q_OBJECT

public:
    // What the delegate asks of the recording engine (by default the shared
    // RecordEngine). The global shortcut handlers act only while
    // isRecording() answers true (a recording runs or its start is under way).
    struct RecordingControl {
        std::function<bool()> isRecording;
        std::function<void()> stopRecording;   // started, not waited for; errors are dropped
        std::function<void()> togglePause;     // runs at once
        std::function<void()> cancelRecording; // started, not waited for; errors are dropped
        // At termination: stops a running recording and waits, with a
        // time-out, until its files are finished. Without it termination
        // starts stopRecording and does not wait.
        std::function<void()> finishBeforeQuit;
    };
    // The shared recording engine's operations.
    [[nodiscard]] static RecordingControl engineControl();

    explicit AppDelegate(shell::GlobalShortcuts& shortcuts = shell::GlobalShortcuts::shared(),
                         QObject* parent = nullptr);
    ~AppDelegate() override;

    // The process's delegate (set by the constructor), or null.
    static AppDelegate* instance();

    void setRecordingControl(RecordingControl control) { m_recording = std::move(control); }

    // Checks the stored login and answers on the main thread; by default the
    // account service's validateToken.
    using TokenValidator = std::function<void(std::function<void(bool valid)> done)>;
    void setTokenValidator(TokenValidator validator) { m_validateToken = std::move(validator); }

    void applicationWillFinishLaunching();
    void applicationDidFinishLaunching();
    void applicationWillTerminate();

    // Opens a project archive: unpacked and checked off the main thread
    // (ArchiveOpening), then its editor opens on the main thread; a failure
    // is logged, shown and leaves nothing behind. True: the archive was taken.
    bool openFile(const QString& path);

    // Opens the login, main or permission window, as the stored login and the
    // permissions say. Asynchronous: returns before the window opens.
    void showStartWindow();

    // Logs "Found existing instance of the application" when another instance
    // of this user runs; true then.
    bool checkForExistingInstance();

    // The tray icon's primary click: with visible windows the first comes
    // forward; without, "create a new" is printed and the routing runs.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    [[nodiscard]] static bool hasVisibleWindows();

    [[nodiscard]] bool applicationShouldTerminateAfterLastWindowClosed() const { return false; }
    [[nodiscard]] bool isOpenedFromFile() const { return m_isOpenedFromFile; }

    // Receives the archives later launches hand over; false when another
    // instance receives them already.
    bool listenForFiles();

private:
    void registerShortcutHandlers();
    void openStartWindow(bool tokenValid);
    // Tells the user where a recovered recording went, once the start window is up.
    void tellRecoveredOnceStarted(const QString& where);
    void startWindowShown();
    static void connectServices();
    static void forceLightAppearance();

    shell::GlobalShortcuts& m_shortcuts;
    RecordingControl m_recording;
    TokenValidator m_validateToken;
    bool m_isOpenedFromFile = false;
    bool m_activity = false;
    // The start-up routing has opened its window (or has none to open), and
    // the recovered recordings' notices that waited for it.
    bool m_startWindowShown = false;
    QStringList m_waitingNotices;
    InstanceRegistry m_instances;
    FileHandOver m_fileHandOver;
    // Packs recordings an earlier run left unstopped, off the main thread;
    // true while it runs. The same queue removes the temporaries of saves
    // killed half way first.
    static constexpr std::chrono::minutes kRecoveryQuitLimit{10};
    std::atomic<bool> m_recovering{false};
    base::DispatchQueue m_recovery{"recovery"};
};

} // namespace daderuz::app
