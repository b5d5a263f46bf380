/*
 * Holds the main window's state and flow. That state covers the recording mode, the
 * screen-selection mode, the camera, microphone and system-audio choices, the recording UI state,
 * the update check in progress, and the screen-change toast; display and resolution state are read
 * from the services and the settings. appear() subscribes to camera, audio and recording
 * notifications, snapshots the device choices, refreshes the displays and queues a background
 * update check; disappear() releases those subscriptions. A start runs recordButtonTapped() →
 * toggleRecording() → startRecording() on a later turn of the event loop, and the engine's
 * completion sets the state to recording or back to idle. Every change is announced through the
 * one changed signal, which the views read back. Delayed work goes through services.after(), tied
 * to this object.
 */
#include "ui/recording/MainWindowViewModel.h"

#include "base/Log.h"
#include "base/NotificationNames.h"
#include "base/SettingsKeys.h"
#include "project/LanguageManager.h"
#include "project/StreamType.h"
#include "record/DisplayState.h"
#include "record/RecordEngine.h"
#include "record/RecordingConfig.h"
#include "shell/WindowIdentifiers.h"
#include "ui/recording/MainWindowServices.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace daderuz::ui {

namespace ids = shell::windows;
namespace names = base::notifications;
using Delivery = base::NotificationCenter::Delivery;

namespace {

// This single static outlives any one model. The start-failure path fills it, and the next
// appear() takes it and clears it.
QString& pendingNotice()
{
    static QString notice;
    return notice;
}

QString id(const char* identifier) { return QString::fromLatin1(identifier); }

// Lines the window writes for whoever watches the program's output.
void printLine(const QString& line)
{
    // Each line is flushed at once, so someone reading the output sees it without waiting for the
    // buffer.
    std::fputs((line.toStdString() + '\n').c_str(), stdout);
    std::fflush(stdout);
}

template <class T>
std::optional<T> payload(const base::Notification& n, const char* key)
{
    const auto it = n.userInfo.constFind(QString::fromLatin1(key));
    // The key must be present and its stored type must be exactly T; for example, an int under a
    // bool key gives nullopt, with no conversion.
    if (it == n.userInfo.cend() || it->metaType() != QMetaType::fromType<T>())
        return std::nullopt;
    return it->value<T>();
}

} // namespace

QString rawValue(RecordingMode mode)
{
    // Any mode other than portraitAndScreen gets the screen-only text.
    return mode == RecordingMode::portraitAndScreen ? QStringLiteral("人像+屏幕") : QStringLiteral("仅屏幕");
}

QString rawValue(ScreenSelectionMode mode)
{
    return mode == ScreenSelectionMode::fullScreen ? QStringLiteral("全屏幕") : QStringLiteral("自定义区域");
}

std::optional<RecordingMode> recordingModeFromRawValue(const QString& raw)
{
    // The inverse lookup compares against rawValue(), so each mode round-trips; unknown text gives
    // nullopt.
    for (RecordingMode m : {RecordingMode::portraitAndScreen, RecordingMode::screenOnly})
        if (rawValue(m) == raw)
            return m;
    return std::nullopt;
}

std::optional<ScreenSelectionMode> screenSelectionModeFromRawValue(const QString& raw)
{
    for (ScreenSelectionMode m : {ScreenSelectionMode::fullScreen, ScreenSelectionMode::customArea})
        if (rawValue(m) == raw)
            return m;
    return std::nullopt;
}

// These subscriptions last for the model's whole life. The update observer is removed when the
// model is destroyed, and the Qt connections use this object as the receiver.
MainWindowViewModel::MainWindowViewModel(MainWindowServices& services, QObject* parent)
    : QObject(parent), m_services(services)
{
    m_services.observeUpdateAvailability(this, [this] { emit changed(); });
    connect(&displayState(), &record::DisplayState::selectedDisplayChanged, this, &MainWindowViewModel::changed);
    connect(&displayState(), &record::DisplayState::availableDisplaysChanged, this, &MainWindowViewModel::changed);
}

MainWindowViewModel::~MainWindowViewModel() = default;

void MainWindowViewModel::setPendingNotice(const QString& notice) { pendingNotice() = notice; }

// ---------------------------------------------------------------- state

project::Resolution MainWindowViewModel::selectedResolution() const { return project::resolutionSetting(); }

// The services are asked each time; nothing is cached.
bool MainWindowViewModel::isUpdateAvailable() const { return m_services.isUpdateAvailable(); }

record::DisplayState& MainWindowViewModel::displayState() const { return m_services.displayState(); }

std::optional<platform::DisplayId> MainWindowViewModel::selectedDisplayId() const
{
    const auto& selected = displayState().selectedDisplay();
    return selected ? std::optional<platform::DisplayId>(selected->id) : std::nullopt;
}

// Priority runs: a running update check, then preparing (to record or to stop), then stop, then
// update required, then start. For example, checking while recording gives checkingForUpdates.
MainWindowViewModel::ButtonForm MainWindowViewModel::startButtonForm(bool isCheckingForUpdates,
                                                                     RecordingUIState state, bool isUpdateAvailable)
{
    if (isCheckingForUpdates)
        return ButtonForm::checkingForUpdates;
    if (state == RecordingUIState::preparingToRecord || state == RecordingUIState::preparingToStop)
        return ButtonForm::preparing;
    if (state == RecordingUIState::recording)
        return ButtonForm::stopRecording;
    if (isUpdateAvailable)
        return ButtonForm::updateRequired;
    return ButtonForm::startRecording;
}

bool MainWindowViewModel::isStartButtonEnabled(bool hasSelectedDisplay, RecordingUIState state)
{
    // The button stays enabled while preparing to record or while recording. It is disabled only
    // without a selected display, or while preparing to stop.
    return hasSelectedDisplay && state != RecordingUIState::preparingToStop;
}

MainWindowViewModel::ButtonForm MainWindowViewModel::startButtonForm() const
{
    return startButtonForm(m_isCheckingForUpdates, m_recordingState, isUpdateAvailable());
}

bool MainWindowViewModel::isStartButtonEnabled() const
{
    return isStartButtonEnabled(displayState().selectedDisplay().has_value(), m_recordingState);
}

QString MainWindowViewModel::toastMessage() const
{
    // A pending notice beats the screen message. The "%@" is replaced by the current screen name,
    // which stays empty until the first handleScreenChange().
    if (!m_notice.isEmpty())
        return m_notice;
    QString text = project::localized(QStringLiteral("recording_screen_message"));
    text.replace(QStringLiteral("%@"), m_currentScreenName);
    return text;
}

QString MainWindowViewModel::screenLabel(const std::optional<record::DisplayInfo>& display) const
{
    // The number is the display's 1-based position in availableDisplays, or 1 when there is no
    // display or it is not listed. For example, the second entry gives the localized "screen" text
    // followed by 2.
    int number = 1;
    if (display) {
        const auto& list = displayState().availableDisplays();
        const auto found = std::find_if(list.begin(), list.end(), [&](const auto& d) { return d.id == display->id; });
        if (found != list.end())
            number = static_cast<int>(found - list.begin()) + 1;
    }
    return project::localized(QStringLiteral("screen")) + QString::number(number);
}

// ---------------------------------------------------------------- life

void MainWindowViewModel::appear()
{
    m_services.validateLogin();
    // The main window is back, so any recording control bar left open is closed.
    m_services.closeWindow(id(ids::kRecordingControlBar));
    setupCamera();
    // These snapshots are what startRecording() uses; later changes arrive through the audio
    // notification.
    m_selectedMicrophone = m_services.selectedMicrophone();
    m_recordSystemAudio = m_services.isSystemAudioEnabled();
    displayState().refreshDisplays();
    observeRecordingEvents();
    auto& center = base::NotificationCenter::defaultCenter();
    // Each observer holds a QPointer to the model and keeps its token in a member, which
    // disappear() resets.
    m_cameraDidChangeNotification =
        center.addObserver(id(names::kCameraDidChange), Delivery::MainThread,
                           [self = QPointer(this)](const base::Notification& n) {
                               if (self)
                                   self->handleCameraDidChange(n);
                           });
    m_cameraDevicesDidChangeNotification =
        center.addObserver(id(names::kCameraDevicesDidChange), Delivery::MainThread,
                           [self = QPointer(this)](const base::Notification& n) {
                               if (self)
                                   self->handleCameraDevicesDidChange(n);
                           });
    m_audioDidChangeNotification = center.addObserver(id(names::kAudioDidChange), Delivery::MainThread,
                                                      [self = QPointer(this)](const base::Notification& n) {
                                                          if (self)
                                                              self->handleAudioDidChange(n);
                                                      });
    // std::exchange empties the shared notice, so it is shown once only, through the toast timer.
    if (const QString notice = std::exchange(pendingNotice(), QString()); !notice.isEmpty()) {
        m_notice = notice;
        showToast();
    }
    // Deferred to the event loop, so appear() returns and the changed signal below goes out before
    // the check begins.
    QTimer::singleShot(0, this, &MainWindowViewModel::scheduleUpdateCheck);
    emit changed();
}

void MainWindowViewModel::setupCamera()
{
    // Any old preview is stopped and closed before a new one is shown. With no camera the mode is
    // screen-only; otherwise the preview opens after kCameraPreviewDelayMs on the display selected
    // at that moment.
    m_selectedCamera = m_services.selectedCamera();
    m_services.stopPreviewSession();
    m_services.closeWindow(id(ids::kCameraPreview));
    if (!m_selectedCamera) {
        m_recordingMode = RecordingMode::screenOnly;
        return;
    }
    m_recordingMode = RecordingMode::portraitAndScreen;
    m_services.after(kCameraPreviewDelayMs, this, [this, camera = *m_selectedCamera] {
        m_services.showCameraPreview(camera, selectedDisplayId());
    });
}

void MainWindowViewModel::observeRecordingEvents()
{
    auto& center = base::NotificationCenter::defaultCenter();
    // These use the same QPointer pattern as the device observers.
    m_recordingCanceled = center.addObserver(id(names::kRecordingCanceled), Delivery::MainThread,
                                             [self = QPointer(this)](const base::Notification& n) {
                                                 if (self)
                                                     self->handleRecordingCanceled(n);
                                             });
    m_videoEditWindowOpened = center.addObserver(id(names::kVideoEditWindowOpened), Delivery::MainThread,
                                                 [self = QPointer(this)](const base::Notification& n) {
                                                     if (self)
                                                         self->handleVideoEditWindowOpened(n);
                                                 });
}

void MainWindowViewModel::scheduleUpdateCheck()
{
    runUpdateCheck(false);
}

// The update windows appear on the main window's display; the button shows
// the check until it has answered.
void MainWindowViewModel::runUpdateCheck(bool userInitiated)
{
    // The update window is placed on the display that holds the main window, before the check
    // starts.
    const platform::DisplayId display = m_services.displayIDForWindow(id(ids::kMain));
    m_services.setUpdateDisplayID(display);
    m_services.moveUpdateWindowToCenter(display);
    m_isCheckingForUpdates = true;
    emit changed();
    // The guard matters because the update controller may answer after the model is gone; the flag
    // is cleared and changed is emitted only while the model still lives.
    auto done = [self = QPointer(this)] {
        if (!self)
            return;
        self->m_isCheckingForUpdates = false;
        emit self->changed();
    };
    if (userInitiated)
        m_services.checkForUpdates(std::move(done));
    else
        m_services.checkForUpdatesInBackground(std::move(done));
}

// Only the update window and the notification handles are released; the recording state, the
// choices and the constructor's subscriptions stay as they are.
void MainWindowViewModel::disappear()
{
    m_services.closeUpdateWindow();
    m_cameraDidChangeNotification.reset();
    m_cameraDevicesDidChangeNotification.reset();
    m_audioDidChangeNotification.reset();
    m_recordingCanceled.reset();
    m_videoEditWindowOpened.reset();
}

void MainWindowViewModel::handleScreenChange(const platform::ScreenInfo& screen)
{
    printLine(QStringLiteral("窗口移动到屏幕: ") + screen.name);
    m_currentScreenName = screen.name;
    // Clearing the notice makes the toast show the screen message. showToast() does not restart a
    // toast that is already running.
    m_notice.clear();
    showToast();
    emit changed();
    // After the refresh, the display with the same id is selected if it is listed; otherwise the
    // selection is left as it was.
    displayState().refreshDisplays([self = QPointer(this), displayId = screen.displayId] {
        if (!self)
            return;
        record::DisplayState& state = self->displayState();
        const auto& list = state.availableDisplays();
        const auto found = std::find_if(list.begin(), list.end(), [&](const auto& d) { return d.id == displayId; });
        if (found != list.end())
            state.setSelectedDisplay(*found);
    });
}

void MainWindowViewModel::showToast()
{
    // For example, a change at time 0 and another at half of kToastMs both disappear at kToastMs,
    // with the later text showing.
    if (m_showScreenChangeToast)
        return; // the toast already shown keeps its time
    m_showScreenChangeToast = true;
    // Expiry also clears the notice, so the next toast falls back to the screen message.
    m_services.after(kToastMs, this, [this] {
        m_showScreenChangeToast = false;
        m_notice.clear();
        emit changed();
    });
}

// ---------------------------------------------------------------- start

void MainWindowViewModel::recordButtonTapped()
{
    // A press while recording does nothing here.
    if (m_recordingState == RecordingUIState::recording)
        return;
    // When an update is available, a press starts a user-initiated check instead of a recording.
    if (isUpdateAvailable()) {
        runUpdateCheck(true);
        return;
    }
    toggleRecording();
}

void MainWindowViewModel::toggleRecording()
{
    // Only an idle state can start, so repeated presses while preparing are ignored.
    if (m_recordingState != RecordingUIState::idle)
        return;
    setRecordingState(RecordingUIState::preparingToRecord);
    // The preparing state is announced and the press handler returns before the windows close and
    // the engine is called.
    QTimer::singleShot(0, this, &MainWindowViewModel::startRecording);
}

void MainWindowViewModel::startRecording()
{
    const auto& selected = displayState().selectedDisplay();
    if (!selected) {
        // The selection went away after the press: nothing was closed, so
        // the window can take another press.
        setRecordingState(RecordingUIState::idle);
        return;
    }
    const platform::DisplayId display = selected->id;
    // The order is: close the main window, open the bar on the selected display, then start the
    // engine. barOpened records whether this call opened the bar.
    m_services.closeWindow(id(ids::kMain));
    const bool barOpened = m_services.showRecordingControlBar(display);

    record::RecordingConfig config;
    config.streamType = project::StreamType::screen;
    // What the window shows is what is recorded: a microphone shown as off is
    // never taken, whatever the services hold by now.
    config.microphone = m_selectedMicrophone ? m_services.recordingMicrophone() : std::nullopt;
    // The camera and the system-audio flag are the values the window holds, not fresh reads from
    // the services.
    config.camera = m_selectedCamera;
    config.recordSystemAudio = m_recordSystemAudio;

    MainWindowServices* services = &m_services;
    // The completion holds a QPointer, so the state is updated only if the model still exists.
    m_services.startRecording(config, [self = QPointer(this), services, barOpened](const base::VoidResult& outcome) {
        if (outcome) {
            if (self)
                self->setRecordingState(RecordingUIState::recording);
            return;
        }
        const base::Error& error = outcome.error();
        LOGE("Recording did not start: {}", error.message);
        // "Already recording" means another recording runs, so its bar and windows are left alone
        // and only this model returns to idle.
        const bool anotherRuns = error.domain == record::kRecordEngineErrorDomain &&
                                 error.code == static_cast<int>(record::RecordEngineError::alreadyRecording);
        if (!anotherRuns) {
            // Never a control bar ticking over nothing: the window that
            // started comes back, with the engine's word.
            if (barOpened)
                services->closeWindow(id(ids::kRecordingControlBar));
            // The notice goes into the shared static because the main window is reopened next, and
            // the next appear() there shows it as a toast.
            setPendingNotice(project::localized(QStringLiteral("recording_start_failed")) + QLatin1Char('\n') +
                             QString::fromStdString(error.message));
            services->openMainWindow();
        }
        if (self)
            self->setRecordingState(RecordingUIState::idle);
    });
}

void MainWindowViewModel::setRecordingState(RecordingUIState state)
{
    // Setting the same state again sends no signal.
    if (m_recordingState == state)
        return;
    m_recordingState = state;
    emit changed();
}

// ---------------------------------------------------------------- handlers

void MainWindowViewModel::handleCameraDidChange(const base::Notification& n)
{
    printLine(QStringLiteral("cameraDidChangeNotification"));
    // The camera payload sets the choice and isEnabled == false clears it; when both are present,
    // the clear wins.
    if (const auto camera = payload<platform::CameraDevice>(n, "camera"))
        m_selectedCamera = camera;
    if (const auto enabled = payload<bool>(n, "isEnabled"); enabled && !*enabled)
        m_selectedCamera.reset();
    emit changed();
}

void MainWindowViewModel::handleCameraDevicesDidChange(const base::Notification& n)
{
    // Without a list of that exact type, nothing changes and no signal is sent.
    if (const auto list = payload<QList<platform::CameraDevice>>(n, "availableDevices")) {
        m_availableCameras.assign(list->begin(), list->end());
        emit changed();
    }
}

void MainWindowViewModel::handleAudioDidChange(const base::Notification& n)
{
    // Same order as for the camera: the device is set, then isMicrophoneEnabled == false clears
    // it, then the system-audio flag is applied if present.
    if (const auto microphone = payload<record::AudioDevice>(n, "microphone"))
        m_selectedMicrophone = microphone;
    if (const auto enabled = payload<bool>(n, "isMicrophoneEnabled"); enabled && !*enabled)
        m_selectedMicrophone.reset();
    if (const auto system = payload<bool>(n, "isSystemAudioEnabled"))
        m_recordSystemAudio = *system;
    emit changed();
}

void MainWindowViewModel::handleRecordingCanceled(const base::Notification&)
{
    // Cancelling returns to idle, which re-enables a start.
    setRecordingState(RecordingUIState::idle);
}

void MainWindowViewModel::handleVideoEditWindowOpened(const base::Notification&)
{
    // The completed state lasts kCompletedMs; the timer then sets idle whatever state was set in
    // between.
    setRecordingState(RecordingUIState::completed);
    m_services.after(kCompletedMs, this, [this] { setRecordingState(RecordingUIState::idle); });
}

// ---------------------------------------------------------------- choices

void MainWindowViewModel::selectRecordingMode(RecordingMode mode)
{
    // The mode is set and announced before any service call.
    m_recordingMode = mode;
    emit changed();
    // Screen-only turns the camera off through the services only when one is selected.
    // m_selectedCamera itself follows when the camera notification arrives.
    if (mode == RecordingMode::screenOnly) {
        if (!m_selectedCamera)
            return;
        m_services.selectCamera(std::nullopt);
        m_services.stopPreviewSession();
        m_services.closeWindow(id(ids::kCameraPreview));
        return;
    }
    const auto cameras = m_services.availableCameras();
    // With no cameras, the mode still changes but no camera is chosen; an existing choice is kept.
    if (cameras.empty() || m_selectedCamera)
        return;
    const platform::CameraDevice first = cameras.front();
    m_services.stopPreviewSession();
    m_services.closeWindow(id(ids::kCameraPreview));
    m_services.selectCamera(first);
    m_services.showCameraPreview(first, selectedDisplayId());
}

void MainWindowViewModel::selectScreenSelectionMode(ScreenSelectionMode mode)
{
    m_screenSelectionMode = mode;
    emit changed();
    // Full screen needs nothing more.
    if (mode == ScreenSelectionMode::fullScreen)
        return;
    const auto display = selectedDisplayId();
    if (!display)
        return;
    // The ScreenInfo for the selected display is looked up. After kAreaSelectorDelayMs, the area
    // selector opens at its fixed size and the main window closes; without a matching screen,
    // nothing is shown.
    const auto screens = m_services.screens();
    const auto screen =
        std::find_if(screens.begin(), screens.end(), [&](const auto& s) { return s.displayId == *display; });
    if (screen == screens.end())
        return;
    m_services.after(kAreaSelectorDelayMs, this, [this, s = *screen] {
        m_services.showAreaSelector(s, kAreaSelectionWidth, kAreaSelectionHeight);
        m_services.closeWindow(id(ids::kMain));
    });
}

void MainWindowViewModel::selectDisplay(const record::DisplayInfo& display)
{
    // The main window follows the new display only if it is open.
    displayState().setSelectedDisplay(display);
    if (m_services.hasWindow(id(ids::kMain)))
        m_services.moveMainWindow(display.id);
    // The preview is reopened on the new display, after the delay, only when a camera is chosen
    // and its preview window is open.
    if (!m_selectedCamera || !m_services.hasWindow(id(ids::kCameraPreview)))
        return;
    m_services.stopPreviewSession();
    m_services.closeWindow(id(ids::kCameraPreview));
    if (m_selectedCamera) {
        m_services.after(kCameraPreviewDelayMs, this, [this, camera = *m_selectedCamera, displayId = display.id] {
            m_services.showCameraPreview(camera, displayId);
        });
    }
}

void MainWindowViewModel::setSelectedResolution(project::Resolution resolution)
{
    // The resolution is stored in the settings, where selectedResolution() reads it back.
    base::Defaults::setResolutionRawValue(project::rawValue(resolution));
    emit changed();
}

void MainWindowViewModel::changeCamera(const std::optional<platform::CameraDevice>& camera)
{
    // The mode is updated locally and announced before the services store the camera.
    m_services.stopPreviewSession();
    m_services.closeWindow(id(ids::kCameraPreview));
    if (camera) {
        m_recordingMode = RecordingMode::portraitAndScreen;
        m_services.after(kCameraPreviewDelayMs, this,
                         [this, c = *camera] { m_services.showCameraPreview(c, selectedDisplayId()); });
    } else {
        m_recordingMode = RecordingMode::screenOnly;
    }
    emit changed();
    m_services.selectCamera(camera);
}

void MainWindowViewModel::changeMicrophone(const std::optional<record::AudioDevice>& microphone)
{
    // Only forwarded: m_selectedMicrophone changes when the audio notification arrives.
    m_services.selectMicrophone(microphone);
}

// Likewise, m_recordSystemAudio follows the audio notification.
void MainWindowViewModel::changeSystemAudio(bool enabled) { m_services.setSystemAudioEnabled(enabled); }

} // namespace daderuz::ui
