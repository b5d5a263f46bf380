// The software updater: finds a newer version of the application, downloads
// it, checks it and installs it, reporting every step to a user driver that
// shows it and answers with the user's choices.
//
// Lifecycle: the owner (shell::UpdateController) makes one updater with its
// driver, calls start() once, sets the automatic-check settings, and asks for
// checks with checkForUpdates(). A check runs one session: check began →
// update found (the driver replies install or dismiss) or no update found or
// an error; after "install": download started, expected length, data
// received..., extraction started/progress, ready to install (the driver
// replies install = swap in now and restart, dismiss = install at the next
// launch). A session ends with "no update found", an error, a dismissal or
// the restart; every failure is an error event with its reason, and the
// installed application stays untouched.
//
// Threading: main thread only. Events reach the driver one at a time on the
// main thread; replies may be given later (from the main thread). The driver
// must outlive the updater.
#pragma once

#include "base/Result.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace daderuz::platform {

// The user's answer to a prompt of the updater (a third, "skip this
// version", is never offered).
enum class UpdateChoice { install, dismiss };

// How far an offered update has come.
enum class UpdateStage {
    notDownloaded, // found in the feed, nothing fetched yet
    installing,    // downloaded, checked and unpacked: waits to be swapped in
};

struct UpdateItem {
    QString version;
    QString archiveUrl;
    std::uint64_t size = 0; // bytes of the archive
};

struct UpdateState {
    UpdateStage stage = UpdateStage::notDownloaded;
    bool userInitiated = true;
};

// What a session tells the user, one call per event.
class UpdaterUserDriver {
public:
    using Reply = std::function<void(UpdateChoice)>;
    using Callback = std::function<void()>;

    virtual ~UpdaterUserDriver();

    // Permission to check automatically; the updater goes on without a reply.
    virtual void permissionRequest(std::function<void(bool allowed)> reply) = 0;
    // A check began; `cancel` stops it (the session then ends with
    // dismissInstallation()).
    virtual void checkBegan(Callback cancel) = 0;
    virtual void releaseNotesDownloaded(const QByteArray& notes) = 0;
    virtual void releaseNotesFailed(const base::Error& error) = 0;
    // The session waits for `reply`.
    virtual void updateFound(const UpdateItem& item, const UpdateState& state, Reply reply) = 0;
    // `error` says why there is none; `acknowledge` ends the event.
    virtual void noUpdateFound(const base::Error& error, Callback acknowledge) = 0;
    virtual void updaterError(const base::Error& error, Callback acknowledge) = 0;
    virtual void downloadStarted(Callback cancel) = 0;
    virtual void expectedContentLength(std::uint64_t bytes) = 0;
    virtual void dataReceived(std::uint64_t bytes) = 0;
    virtual void extractionStarted() = 0;
    virtual void extractionProgress(double fraction) = 0;
    // The session waits for `reply`: install swaps the update in and
    // restarts now; dismiss leaves it for the next launch.
    virtual void readyToInstall(Reply reply) = 0;
    virtual void installing(bool applicationTerminated, Callback retryTerminating) = 0;
    // A check was asked for while a session with a found update runs.
    virtual void updateInFocus() = 0;
    // The session ended without an event of its own (a cancelled check).
    virtual void dismissInstallation() = 0;
    virtual void installedAndRelaunched(bool relaunched, Callback acknowledge) = 0;
};

class Updater {
public:
    // What a check request did.
    enum class CheckRequest {
        started,        // a new session began
        joined,         // a check runs already: its events answer this one too
        sessionRunning, // an update was found already and its session goes on
    };

    virtual ~Updater();

    // Fails when the updater cannot work at all (for example a feed that is
    // not HTTPS); checks may still be asked for and then end in an error.
    [[nodiscard]] virtual base::VoidResult start() = 0;
    virtual void setAutomaticallyChecksForUpdates(bool on) = 0;
    virtual void setAutomaticallyDownloadsUpdates(bool on) = 0;
    virtual void setUpdateCheckInterval(double seconds) = 0;
    // A check whose events reach the driver (the driver decides what it shows).
    virtual CheckRequest checkForUpdates() = 0;
};

} // namespace daderuz::platform
