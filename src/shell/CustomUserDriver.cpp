/*
 * Handles the updater's driver events on the main thread. It maps each event onto the lazily made
 * UpdateWindow and forwards check outcomes to the controller's Callbacks. Steps that wait for the
 * user keep the updater's Reply in m_pendingReply until the window's callback answers, and
 * forgetWindow() answers any reply still held with dismiss. Download progress is counted in bytes
 * and shown as a percentage once the expected length is known. The window factory is one
 * process-wide static set through setWindowFactory().
 */
#include "shell/CustomUserDriver.h"

#include "base/Log.h"
#include "platform/update/UpdateFiles.h"

#include <QMetaObject>
#include <QPointer>

namespace daderuz::shell {

std::atomic<bool> isBackgroundCheck{false};

namespace {

CustomUserDriver::WindowFactory& windowFactory()
{
    // One factory serves every driver; it stays empty until setWindowFactory is called.
    static CustomUserDriver::WindowFactory factory;
    return factory;
}

} // namespace

UpdateWindow::~UpdateWindow() = default;

void CustomUserDriver::setWindowFactory(WindowFactory factory) { windowFactory() = std::move(factory); }

CustomUserDriver::CustomUserDriver(QObject* parent)
    : QObject(parent), m_displayID(platform::Screens::shared().mainDisplayId())
{
}

CustomUserDriver::~CustomUserDriver() = default;

UpdateWindow* CustomUserDriver::window()
{
    // If the factory returns null, m_window stays empty and the next call asks the factory again.
    if (!m_window && windowFactory()) {
        m_window = windowFactory()();
        if (m_window)
            m_window->moveToCenter(m_displayID); // on the main window's display
    }
    return m_window.get();
}

void CustomUserDriver::forgetWindow()
{
    if (m_window)
        m_window->closeWindow();
    m_window.reset();
    // std::exchange clears the member before the reply runs, so this path answers the held step
    // only once.
    if (Reply pending = std::exchange(m_pendingReply, nullptr))
        pending(platform::UpdateChoice::dismiss);
}

void CustomUserDriver::permissionRequest(std::function<void(bool)>)
{
    // Automatic checking is set when the controller is made: nothing to ask.
    LOGV("show:::: ");
}

void CustomUserDriver::checkBegan(Callback cancel)
{
    if (isBackgroundCheck)
        return;
    if (UpdateWindow* w = window())
        w->showChecking(std::move(cancel));
}

void CustomUserDriver::releaseNotesDownloaded(const QByteArray&) {}

void CustomUserDriver::releaseNotesFailed(const base::Error&) {}

void CustomUserDriver::updateFound(const platform::UpdateItem&, const platform::UpdateState& state, Reply reply)
{
    // installerReady is true only when the updater reports the installing stage.
    const bool installerReady = state.stage == platform::UpdateStage::installing;
    // The steps wait for the user's answer without holding up the event that
    // brought them; the answer goes to the updater's reply.
    QPointer<CustomUserDriver> self(this);
    // The queued call runs the lambda later on this object's thread. The QPointer turns it into a
    // no-op if the driver is destroyed before then.
    QMetaObject::invokeMethod(
        this,
        [self, installerReady, reply = std::move(reply)]() mutable {
            if (!self)
                return;
            if (self->m_callbacks.onUpdateFound)
                self->m_callbacks.onUpdateFound(); // sets isUpdateAvailable and answers a waiting check
            if (self->m_isRecording && self->m_isRecording()) {
                // The user sees nothing while a recording runs.
                self->forgetWindow();
                reply(platform::UpdateChoice::dismiss);
                return;
            }
            UpdateWindow* w = self->window();
            if (!w) {
                reply(platform::UpdateChoice::dismiss);
                return;
            }
            // A copy of the reply is held so forgetWindow() can answer it with dismiss if the
            // window goes away first; the window's callback clears the copy when the user answers.
            self->m_pendingReply = reply;
            w->showUpdateAvailable(installerReady, [self, reply](platform::UpdateChoice choice, int installMode) {
                if (self) {
                    // The mode chosen here decides later, in readyToInstall, whether "Restart Now"
                    // means install.
                    self->m_installType = installMode;
                    self->m_pendingReply = nullptr;
                }
                reply(choice);
            });
        },
        Qt::QueuedConnection);
}

void CustomUserDriver::noUpdateFound(const base::Error& error, Callback acknowledge)
{
    LOGV("showUpdateNotFoundWithError: {}", error.message);
    if (m_callbacks.onNoUpdateFound)
        m_callbacks.onNoUpdateFound();
    // In a background check the window is closed instead of showing the up-to-date state; window()
    // makes one first if none exists.
    if (isBackgroundCheck) {
        if (UpdateWindow* w = window())
            w->closeWindow();
    } else if (UpdateWindow* w = window()) {
        w->showUpToDate();
    }
    if (acknowledge)
        acknowledge();
}

void CustomUserDriver::updaterError(const base::Error& error, Callback acknowledge)
{
    if (m_callbacks.onUpdateError)
        m_callbacks.onUpdateError(error);
    // Errors are shown whether or not the check runs in the background.
    if (UpdateWindow* w = window())
        w->showError(QString::fromStdString(error.message));
    if (acknowledge)
        acknowledge();
}

void CustomUserDriver::downloadStarted(Callback)
{
    // The counters start from zero for each download.
    m_currentProgress = 0;
    m_downloadSize = 0;
    if (UpdateWindow* w = window())
        w->showDownloading(0);
}

void CustomUserDriver::expectedContentLength(std::uint64_t bytes) { m_downloadSize = bytes; }

void CustomUserDriver::dataReceived(std::uint64_t bytes)
{
    m_currentProgress += bytes;
    // Without an expected length nothing is shown. Example: 25,000,000 of 100,000,000 bytes gives
    // 25.
    if (m_downloadSize == 0)
        return;
    if (UpdateWindow* w = window())
        w->showDownloading(static_cast<double>(m_currentProgress) / static_cast<double>(m_downloadSize) * 100.0);
}

void CustomUserDriver::extractionStarted() {}

void CustomUserDriver::extractionProgress(double fraction)
{
    // The extraction fraction from 0 to 1 reuses the download display as a percentage.
    if (UpdateWindow* w = window())
        w->showDownloading(fraction * 100.0);
}

void CustomUserDriver::readyToInstall(Reply reply)
{
    UpdateWindow* w = window();
    if (!w) {
        reply(platform::UpdateChoice::dismiss);
        return;
    }
    QPointer<CustomUserDriver> self(this);
    m_pendingReply = reply;
    w->showReadyToInstall([self, reply] {
        // Only install mode 1 replies install. Mode 2, no answer yet, or a driver already gone all
        // reply dismiss.
        const bool now = self && self->m_installType == 1;
        if (self)
            self->m_pendingReply = nullptr;
        reply(now ? platform::UpdateChoice::install : platform::UpdateChoice::dismiss);
    });
}

void CustomUserDriver::installing(bool, Callback) {}

void CustomUserDriver::updateInFocus() {}

void CustomUserDriver::dismissInstallation()
{
    // A cancelled check: a caller still waiting gets its answer.
    if (m_callbacks.onUpdateError)
        m_callbacks.onUpdateError(base::Error{platform::update::kDomain, platform::update::kCancelled,
                                  "The update check was cancelled"});
}

void CustomUserDriver::installedAndRelaunched(bool, Callback) {}

} // namespace daderuz::shell
