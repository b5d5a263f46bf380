// Shows the updater's events in the update window and answers the updater
// with the user's choices.
//
// A background check (isBackgroundCheck) shows neither the checking nor the
// up-to-date state; an update found or an error is shown either way. While a
// recording runs an update found is answered with "dismiss" and nothing is
// shown, yet it is still reported (onUpdateFound). The window is made on the
// first event that needs it and kept; it is forgotten when an update is
// dismissed during a recording and when the main window leaves the screen
// (forgetWindow()).
//
// Install modes: 1 installs now ("Restart Now" replies install), 2 on the
// next launch (the download happens now, "Restart Now" replies dismiss).
//
// Main thread only: the updater delivers its events there, one at a time.
#pragma once

#include "platform/Screens.h"
#include "platform/Updater.h"
#include "shell/UpdateWindow.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace daderuz::shell {

// True while the check in progress was started in the background; read by
// the driver. Set by UpdateController before each check; keeps its value
// after the check.
extern std::atomic<bool> isBackgroundCheck;

class CustomUserDriver final : public QObject, public platform::UpdaterUserDriver {
    Q_OBJECT

public:
    using WindowFactory = std::function<std::unique_ptr<UpdateWindow>()>;

    // The maker of update windows (the application's, at start-up). Without
    // one the driver shows nothing and answers prompts with dismiss.
    static void setWindowFactory(WindowFactory factory);

    explicit CustomUserDriver(QObject* parent = nullptr);
    ~CustomUserDriver() override;

    // What the controller hears of a check's outcome.
    struct Callbacks {
        std::function<void()> onUpdateFound;
        std::function<void()> onNoUpdateFound;
        std::function<void(const base::Error&)> onUpdateError;
    };
    void setCallbacks(Callbacks callbacks) { m_callbacks = std::move(callbacks); }
    // Whether a recording runs (default: none ever does).
    void setRecordingTest(std::function<bool()> isRecording) { m_isRecording = std::move(isRecording); }

    // The display the main window reported; a new window is centred on it.
    [[nodiscard]] platform::DisplayId displayID() const { return m_displayID; }
    void setDisplayID(platform::DisplayId displayID) { m_displayID = displayID; }
    // The install mode of the last answer: 1 now, 2 at the next launch, 0 none yet.
    [[nodiscard]] int installType() const { return m_installType; }

    [[nodiscard]] UpdateWindow* notificationWindow() const { return m_window.get(); }
    // Closes the window and forgets it (the main window leaving the screen).
    // A prompt or ready step still open is answered with dismiss, so the
    // updater does not wait for a window that is gone.
    void forgetWindow();

    // ---- UpdaterUserDriver ----
    void permissionRequest(std::function<void(bool)> reply) override;
    void checkBegan(Callback cancel) override;
    void releaseNotesDownloaded(const QByteArray& notes) override;
    void releaseNotesFailed(const base::Error& error) override;
    void updateFound(const platform::UpdateItem& item, const platform::UpdateState& state, Reply reply) override;
    void noUpdateFound(const base::Error& error, Callback acknowledge) override;
    void updaterError(const base::Error& error, Callback acknowledge) override;
    void downloadStarted(Callback cancel) override;
    void expectedContentLength(std::uint64_t bytes) override;
    void dataReceived(std::uint64_t bytes) override;
    void extractionStarted() override;
    void extractionProgress(double fraction) override;
    void readyToInstall(Reply reply) override;
    void installing(bool applicationTerminated, Callback retryTerminating) override;
    void updateInFocus() override;
    void dismissInstallation() override;
    void installedAndRelaunched(bool relaunched, Callback acknowledge) override;

private:
    // The window, made when absent; null without a factory.
    UpdateWindow* window();

    std::uint64_t m_downloadSize = 0;    // expected bytes; 0 until the updater reports them
    std::uint64_t m_currentProgress = 0; // bytes received so far
    int m_installType = 0;
    platform::DisplayId m_displayID;
    Callbacks m_callbacks;
    std::function<bool()> m_isRecording;
    std::unique_ptr<UpdateWindow> m_window;
    Reply m_pendingReply; // the updater's step that waits for the user's answer
};

} // namespace daderuz::shell
