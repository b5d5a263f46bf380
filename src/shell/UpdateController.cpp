/*
 * Wraps a feed-based updater. The constructor builds it through a factory, around a user driver
 * whose callbacks pass every check outcome to deliver. Requests made through begin share one
 * pending check. deliver runs all queued completions with the outcome and, once
 * startAutomaticChecks has supplied a wall clock, stores the check time and arms a single-shot
 * timer for the next daily check. That timer is armed for at most an hour at a time until the due
 * time is reached.
 */
#include "shell/UpdateController.h"

#include "base/Log.h"
#include "base/SettingsKeys.h"
#include "base/UserDefaults.h"
#include "platform/update/FeedUpdater.h"
#include "project/ProjectArchive.h"
#include "shell/Relauncher.h"
#include "shell/UpdateBuildSettings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace daderuz::shell {

namespace {

constexpr int kBackgroundCheckDelayMs = 2000;
constexpr double kCheckIntervalSec = 86400;

// The program's folder is the installed application folder.
QFileInfo program() { return QFileInfo(currentExecutable()); }

// Fills the updater's options: the feed address and decoded public key from the build settings,
// and the running executable's folder and file name as the install target. quit is queued so that
// it runs from the event loop.
platform::update::FeedUpdater::Options buildOptions()
{
    platform::update::FeedUpdater::Options options;
    options.feedUrl = QUrl(QString::fromUtf8(build::kUpdateFeedUrl));
    options.publicKey = QByteArray::fromBase64(QByteArray(build::kUpdatePublicKey));
    options.currentVersion = UpdateController::currentVersion();
    const QFileInfo self = program();
    options.installFolder = QFile::encodeName(self.absolutePath()).toStdString();
    options.executable = self.fileName();
    options.unpack = [](const std::filesystem::path& archive, const std::filesystem::path& folder) {
        return project::ProjectArchive::unpack(archive, folder);
    };
    options.relaunch = [](const QString& executable, const QStringList& arguments) {
        return relaunch(executable, arguments);
    };
    options.quit = [] { QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection); };
    return options;
}

} // namespace

UpdateController& UpdateController::shared()
{
    static auto* controller = new UpdateController([](CustomUserDriver& driver) {
        return std::make_unique<platform::update::FeedUpdater>(buildOptions(), driver);
    }); // lives as long as the process
    return *controller;
}

UpdateController::UpdateController(const UpdaterFactory& makeUpdater, QObject* parent)
    : QObject(parent), m_userDriver(std::make_unique<CustomUserDriver>())
{
    m_updater = makeUpdater(*m_userDriver);
    // If the updater fails to start, automatic checks stay off and startAutomaticChecks returns
    // without doing anything.
    if (auto started = m_updater->start(); !started) {
        LOGE("Failed to start updater: {}", started.error().message);
    } else {
        m_automaticChecksOn = true;
        m_updater->setAutomaticallyChecksForUpdates(true);
        m_updater->setAutomaticallyDownloadsUpdates(false);
        m_updater->setUpdateCheckInterval(kCheckIntervalSec);
    }

    // Each callback holds a QPointer, so an outcome reported after the controller is destroyed is
    // dropped.
    QPointer<UpdateController> self(this);
    CustomUserDriver::Callbacks callbacks;
    callbacks.onUpdateFound = [self] {
        if (!self)
            return;
        self->m_isUpdateAvailable.set(true);
        self->deliver(UpdateCheckResult::updateAvailable());
    };
    callbacks.onNoUpdateFound = [self] {
        if (self)
            self->deliver(UpdateCheckResult::noUpdateAvailable());
    };
    callbacks.onUpdateError = [self](const base::Error& error) {
        if (self)
            self->deliver(UpdateCheckResult::failed(error));
    };
    m_userDriver->setCallbacks(std::move(callbacks));
}

UpdateController::~UpdateController()
{
    // The updater talks to the driver until it goes.
    m_updater.reset();
}

void UpdateController::setRecordingTest(std::function<bool()> isRecording)
{
    m_userDriver->setRecordingTest(std::move(isRecording));
}

void UpdateController::checkForUpdates(Completion done) { begin(false, std::move(done)); }

void UpdateController::checkForUpdatesInBackground(Completion done)
{
    QPointer<UpdateController> self(this);
    // The check starts 2 s later. If the controller is gone by then, a given completion still
    // runs, with a failure, so the caller is not left waiting.
    QTimer::singleShot(kBackgroundCheckDelayMs, qApp, [self, done = std::move(done)]() mutable {
        if (!self) {
            if (done)
                done(UpdateCheckResult::failed(base::Error{"", -1, ""}));
            return;
        }
        self->begin(true, std::move(done));
    });
}

void UpdateController::begin(bool background, Completion done)
{
    // An empty completion becomes a no-op, so a non-empty list keeps meaning that a check is
    // pending.
    if (!done)
        done = [](const UpdateCheckResult&) {};
    const bool checkWaiting = !m_updateCheckContinuations.empty();
    m_updateCheckContinuations.push_back(std::move(done));
    // For example, a background check is waiting when the user asks. Both completions are queued,
    // the check becomes a foreground one and the updater is asked once more.
    if (checkWaiting) {
        // Joins the check that waits; a user joining a background check sees the rest of it.
        if (!background && isBackgroundCheck) {
            isBackgroundCheck = false;
            m_updater->checkForUpdates();
        }
        return;
    }
    isBackgroundCheck = background;
    // When the updater reports a session already running, the check is answered at once as an
    // available update instead of waiting for a callback.
    if (m_updater->checkForUpdates() == platform::Updater::CheckRequest::sessionRunning)
        deliver(UpdateCheckResult::updateAvailable());
}

void UpdateController::startAutomaticChecks(WallClock clock)
{
    if (!m_automaticChecksOn)
        return; // the updater did not start
    m_wallClock = clock ? std::move(clock)
                        : WallClock([] { return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0; });
    if (!m_automaticTimer) {
        m_automaticTimer = new QTimer(this);
        m_automaticTimer->setSingleShot(true);
        connect(m_automaticTimer, &QTimer::timeout, this, &UpdateController::runDueAutomaticCheck);
    }
    scheduleAutomaticCheck();
}

void UpdateController::scheduleAutomaticCheck()
{
    if (!m_wallClock)
        return;
    // Example: a last check at 1000 s with now at 50000 s gives due 87400 and a timer of
    // min(37400000, 3600000) ms, which is one hour. With no stored time, last is -86400, due
    // clamps up to now and the timer fires at once.
    const double now = m_wallClock();
    double last = base::UserDefaults::standard().doubleValue(QString::fromLatin1(base::settings::kLastUpdateCheckTime),
                                                             -kCheckIntervalSec);
    if (!std::isfinite(last)) // a stored "nan" or "inf" reads as never checked
        last = -kCheckIntervalSec;
    // A last check "in the future" (the clock was set back) counts as now.
    const double due = std::clamp(last + kCheckIntervalSec, now, now + kCheckIntervalSec);
    m_nextAutomaticCheck = due;
    // Timers stretch over sleep; the handler checks the clock again.
    m_automaticTimer->start(static_cast<int>(std::min((due - now) * 1000.0, 3600.0 * 1000.0)));
}

void UpdateController::runDueAutomaticCheck()
{
    if (!m_wallClock || !m_nextAutomaticCheck)
        return;
    // A timer capped at an hour fires before the due time, so the remaining time is armed again
    // under the same cap.
    if (m_wallClock() < *m_nextAutomaticCheck) {
        m_automaticTimer->start(static_cast<int>(std::min((*m_nextAutomaticCheck - m_wallClock()) * 1000.0, 3600.0 * 1000.0)));
        return;
    }
    LOGI("Automatic update check");
    // The check's completion stores its time and arms the next one.
    begin(true, {});
}

void UpdateController::deliver(const UpdateCheckResult& result)
{
    // Every outcome, a failure included, counts as a check: its time is stored and the next
    // automatic check is counted from it.
    if (m_wallClock) {
        base::UserDefaults::standard().setValue(QString::fromLatin1(base::settings::kLastUpdateCheckTime), m_wallClock());
        scheduleAutomaticCheck();
    }
    // The list is swapped out before the calls, so a completion that starts a new check begins a
    // fresh round instead of joining this one.
    std::vector<Completion> waiting;
    waiting.swap(m_updateCheckContinuations);
    for (Completion& done : waiting)
        done(result);
}

void UpdateController::setDisplayID(platform::DisplayId displayID)
{
    LOGV("setDisplayID:::: {}", displayID);
    m_userDriver->setDisplayID(displayID);
}

void UpdateController::moveToCenter(platform::DisplayId displayID)
{
    LOGV("moveToCenter:::: {}", displayID);
    if (UpdateWindow* window = m_userDriver->notificationWindow())
        window->moveToCenter(displayID);
}

void UpdateController::closeWindow() { m_userDriver->forgetWindow(); }

QString UpdateController::currentVersion() { return QString::fromLatin1(build::kVersion); }

std::optional<QString> UpdateController::installPendingUpdate()
{
    if (!*build::kUpdateFeedUrl)
        return std::nullopt;
    const QFileInfo self = program();
    const QString path = self.absoluteFilePath();
    const auto installed = platform::update::installPendingUpdate(QFile::encodeName(self.absolutePath()).toStdString(),
                                                                  self.fileName(), currentVersion());
    // The path is returned only when installing succeeded and reported an installed update. An
    // error, or no pending update, gives none.
    if (installed && *installed)
        return path;
    return std::nullopt;
}

} // namespace daderuz::shell
