/*
 * Passes each main-window request straight to an application-wide singleton: the window manager,
 * the update controller, the record engine, the auth service, the camera and audio managers, the
 * area devices, the screens and the display state. The methods are virtual, so a subclass can
 * replace any of them. shared() hands out one function-local instance. The update-check callbacks
 * ignore the check's result and only call the caller's `done`. Update observation is tied to the
 * owner's lifetime.
 */
#include "ui/recording/MainWindowServices.h"

#include "account/AuthService.h"
#include "account/AuthViewModel.h"
#include "base/NotificationCenter.h"
#include "base/NotificationNames.h"
#include "record/AudioManager.h"
#include "record/CameraManager.h"
#include "record/DisplayState.h"
#include "record/RecordEngine.h"
#include "record/RecordingStateManager.h"
#include "shell/UpdateController.h"
#include "shell/WindowIdentifiers.h"
#include "shell/WindowManager.h"
#include "ui/recording/AreaDevices.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

namespace daderuz::ui {

namespace {

// These helpers shorten the calls to the two singletons used most in this file.
shell::WindowManager& windows() { return shell::WindowManager::shared(); }
shell::UpdateController& updates() { return shell::UpdateController::shared(); }

} // namespace

MainWindowServices::~MainWindowServices() = default;

MainWindowServices& MainWindowServices::shared()
{
    // The instance is built on first use, with thread-safe static initialisation, and lives until
    // the program exits.
    static MainWindowServices services;
    return services;
}

// ---- windows

void MainWindowServices::closeWindow(const QString& identifier) { windows().closeWindow(identifier); }

bool MainWindowServices::hasWindow(const QString& identifier) const { return windows().window(identifier) != nullptr; }

bool MainWindowServices::showRecordingControlBar(platform::DisplayId display)
{
    // The bar starts with the currently formatted elapsed time. The result is true only when the
    // manager returns a window.
    return windows().showRecordingControlBar(record::RecordingStateManager::shared().formattedElapsedTime(), display) !=
           nullptr;
}

void MainWindowServices::showCameraPreview(const platform::CameraDevice& camera,
                                           const std::optional<platform::DisplayId>& display)
{
    windows().showCameraPreview(camera, display);
}

void MainWindowServices::stopPreviewSession() { windows().stopPreviewSession(); }

platform::DisplayId MainWindowServices::displayIDForWindow(const QString& identifier) const
{
    return windows().displayIDForWindow(identifier);
}

void MainWindowServices::moveMainWindow(platform::DisplayId display)
{
    // Nothing happens when no window is registered under the main identifier.
    if (QWidget* main = windows().window(QString::fromLatin1(shell::windows::kMain)))
        windows().updateWindowPosition(main, display);
}

void MainWindowServices::showAreaSelector(const platform::ScreenInfo& screen, double width, double height)
{
    windows().showAreaSelector(screen, width, height);
}

void MainWindowServices::openMainWindow() { windows().openMainWindow(); }

std::vector<platform::ScreenInfo> MainWindowServices::screens() const { return platform::Screens::shared().screens(); }

void MainWindowServices::after(int delayMs, QObject* context, Done step)
{
    // With a context object, Qt drops the call if `context` is destroyed before the delay ends,
    // and runs it in the context's thread.
    QTimer::singleShot(delayMs, context, std::move(step));
}

// ---- updates

bool MainWindowServices::isUpdateAvailable() const { return updates().isUpdateAvailable(); }

void MainWindowServices::observeUpdateAvailability(QObject* owner, Done changed)
{
    auto& published = updates().isUpdateAvailablePublished();
    // Two guards keep a dead owner from being called. The QPointer skips `changed` once the owner
    // is gone, and the destroyed connection below removes the observer.
    const auto observer = published.onChange([owner = QPointer(owner), changed = std::move(changed)] {
        if (owner)
            changed();
    });
    // `published` is captured by reference, which relies on the update controller's published
    // value living as long as the owner.
    QObject::connect(owner, &QObject::destroyed, [&published, observer] { published.removeObserver(observer); });
}

void MainWindowServices::setUpdateDisplayID(platform::DisplayId display) { updates().setDisplayID(display); }

void MainWindowServices::moveUpdateWindowToCenter(platform::DisplayId display) { updates().moveToCenter(display); }

void MainWindowServices::checkForUpdates(Done done)
{
    // The check result is dropped; an empty `done` is simply not called.
    updates().checkForUpdates([done = std::move(done)](const shell::UpdateController::UpdateCheckResult&) {
        if (done)
            done();
    });
}

void MainWindowServices::checkForUpdatesInBackground(Done done)
{
    updates().checkForUpdatesInBackground([done = std::move(done)](const shell::UpdateController::UpdateCheckResult&) {
        if (done)
            done();
    });
}

void MainWindowServices::closeUpdateWindow() { updates().closeWindow(); }

// ---- recording

void MainWindowServices::startRecording(const record::RecordingConfig& config, StartCompletion done)
{
    // Ownership of `done` passes to the engine, which calls it with the outcome.
    record::RecordEngine::shared().startRecordingAsync(config, std::move(done));
}

// ---- login

void MainWindowServices::validateLogin()
{
    // Nothing here waits for the verdict: the start does not need a login.
    account::AuthService::shared().validateToken([](bool valid) {
        // Both the auth service and the auth view model receive the same verdict whenever the
        // token check answers.
        account::AuthService::shared().setValid(valid);
        account::AuthViewModel::shared().setValid(valid);
    });
}

// ---- camera

std::optional<platform::CameraDevice> MainWindowServices::selectedCamera() const
{
    return record::CameraManager::shared().selectedCamera();
}

std::vector<platform::CameraDevice> MainWindowServices::availableCameras() const
{
    return record::CameraManager::shared().availableCameras();
}

void MainWindowServices::selectCamera(const std::optional<platform::CameraDevice>& camera)
{
    record::CameraManager::shared().selectCamera(camera);
}

// ---- audio

std::optional<record::AudioDevice> MainWindowServices::selectedMicrophone() const
{
    return record::AudioManager::shared().selectedMicrophone();
}

bool MainWindowServices::isSystemAudioEnabled() const { return record::AudioManager::shared().isSystemAudioEnabled(); }

std::vector<record::AudioDevice> MainWindowServices::availableMicrophones() const
{
    return record::AudioManager::shared().availableMicrophones();
}

void MainWindowServices::selectMicrophone(const std::optional<record::AudioDevice>& microphone)
{
    record::AudioManager::shared().selectMicrophone(microphone);
}

void MainWindowServices::setSystemAudioEnabled(bool enabled)
{
    record::AudioManager::shared().setSystemAudioEnabled(enabled);
}

std::optional<record::AudioDevice> MainWindowServices::recordingMicrophone() const
{
    // The one rule, shared with the area control bar.
    return AreaDevices::shared().recordingMicrophone();
}

// ---- displays

record::DisplayState& MainWindowServices::displayState() { return record::DisplayState::shared(); }

} // namespace daderuz::ui
