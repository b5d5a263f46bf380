// The application's side of updating: owns the updater and its driver, turns
// a check into a result delivered to the caller, and publishes whether an
// update waits.
//
// Checks start in three places: the status menu's "Check for Updates..."
// (checkForUpdates(), the progress and outcome shown in the update window),
// the main window when it comes on screen (setDisplayID(), moveToCenter(),
// then checkForUpdatesInBackground(): the same check 2.0 s later, without
// the checking and up-to-date states), and the main window's start button
// while isUpdateAvailable() is true (checkForUpdates()). When the main window
// leaves the screen it calls closeWindow().
//
// A check started while another still waits joins it: every waiting caller
// gets the same result, once. A user check joining a background one makes the
// rest of it visible. A check asked for while an update found earlier is still
// being answered, downloaded or installed gets `updateAvailable` at once. A
// cancelled check ends with `error` (domain "Updater", code kCancelled).
//
// Automatic checks (startAutomaticChecks(), once at launch): a background
// check runs once the check interval (one day) has passed since the last
// check of any kind, whose time is kept in the settings across launches, and
// then every interval while the application runs. An update found this way
// goes through the driver's steps like any other.
//
// isUpdateAvailable() goes from false to true on the main thread when an
// update is found (also one dismissed during a recording) and never back.
//
// Main thread only; completions run on the main thread.
#pragma once

#include "base/Published.h"
#include "base/Result.h"
#include "platform/Screens.h"
#include "platform/Updater.h"
#include "shell/CustomUserDriver.h"

#include <QObject>

class QTimer;

#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace daderuz::shell {

class UpdateController : public QObject {
    Q_OBJECT

public:
    struct UpdateCheckResult {
        enum class Kind { error, updateAvailable, noUpdateAvailable };
        Kind kind = Kind::noUpdateAvailable;
        base::Error error; // for Kind::error

        [[nodiscard]] static UpdateCheckResult updateAvailable() { return {Kind::updateAvailable, {}}; }
        [[nodiscard]] static UpdateCheckResult noUpdateAvailable() { return {Kind::noUpdateAvailable, {}}; }
        [[nodiscard]] static UpdateCheckResult failed(base::Error e) { return {Kind::error, std::move(e)}; }
    };
    using Completion = std::function<void(const UpdateCheckResult&)>;
    using UpdaterFactory = std::function<std::unique_ptr<platform::Updater>(CustomUserDriver& driver)>;

    // The application's controller, with the updater of the build's feed
    // (none by default: every check reports no update).
    static UpdateController& shared();

    // A controller whose updater `makeUpdater` makes around its driver.
    explicit UpdateController(const UpdaterFactory& makeUpdater, QObject* parent = nullptr);
    ~UpdateController() override;

    void checkForUpdates(Completion done = {});
    void checkForUpdatesInBackground(Completion done = {});

    // Seconds since the epoch (the wall clock: the last check's time
    // outlives the process).
    using WallClock = std::function<double()>;
    // Arms the automatic schedule on `clock` (the real one by default).
    void startAutomaticChecks(WallClock clock = {});
    // When the next automatic check is due (seconds since the epoch); none
    // before startAutomaticChecks().
    [[nodiscard]] std::optional<double> nextAutomaticCheckTime() const { return m_nextAutomaticCheck; }
    // The schedule's timer handler: runs the check when it is due on the
    // clock, else waits for the rest.
    void runDueAutomaticCheck();

    void setDisplayID(platform::DisplayId displayID);
    void moveToCenter(platform::DisplayId displayID);
    // Closes the update window and forgets it.
    void closeWindow();

    [[nodiscard]] bool isUpdateAvailable() const { return m_isUpdateAvailable.get(); }
    [[nodiscard]] base::Published<bool>& isUpdateAvailablePublished() { return m_isUpdateAvailable; }

    // Whether a recording runs (the application's engine, at start-up):
    // an update found then is dismissed without a window.
    void setRecordingTest(std::function<bool()> isRecording);

    [[nodiscard]] CustomUserDriver& userDriver() { return *m_userDriver; }
    [[nodiscard]] platform::Updater& updater() { return *m_updater; }

    // The version this program is (the build's project version).
    [[nodiscard]] static QString currentVersion();
    // At launch, before anything else: swaps in an update left for this
    // launch. The program to restart when it did (its path is known only
    // before the swap); none otherwise.
    [[nodiscard]] static std::optional<QString> installPendingUpdate();

private:
    void begin(bool background, Completion done);
    void deliver(const UpdateCheckResult& result);
    void scheduleAutomaticCheck();

    bool m_automaticChecksOn = false;
    WallClock m_wallClock;
    std::optional<double> m_nextAutomaticCheck;
    QTimer* m_automaticTimer = nullptr;

    std::unique_ptr<CustomUserDriver> m_userDriver;
    std::unique_ptr<platform::Updater> m_updater;
    base::Published<bool> m_isUpdateAvailable{false};
    std::vector<Completion> m_updateCheckContinuations; // the callers waiting for the check
};

} // namespace daderuz::shell
