// The main window's set-up state and its start flow: the recording phase as
// the window sees it, the recording mode and screen-selection mode, the
// camera, microphone and system-audio choices mirrored from the device
// services, the capture-size setting, the screen-change toast and the update
// flags; what happens when the window is shown and when it goes away; the
// notification handlers; the start button's action with its update gate; and
// the choices the sections make (modes, display, devices, resolution).
//
// Choices flow one way: the sections ask the device services, which store
// and announce; the "CameraDidChange" and "AudioDidChange" handlers bring the
// announced values back into this state.
//
// The start closes "main" (and with it this model's view), opens the
// recording control bar on the selected display and asks the engine for a
// whole-display recording. The engine answers later, possibly after this
// model is gone: a refused start closes the bar it opened, opens "main" again
// (a new window, idle) and shows the engine's message there.
//
// Main thread only. changed() is emitted after every change of what the view
// shows.
#pragma once

#include "base/NotificationCenter.h"
#include "base/Result.h"
#include "platform/CameraCapture.h"
#include "platform/Screens.h"
#include "project/Resolution.h"
#include "record/AudioDevice.h"

#include <QObject>
#include <QString>

#include <optional>
#include <vector>

namespace daderuz::record {
struct DisplayInfo;
class DisplayState;
} // namespace daderuz::record

namespace daderuz::ui {

class MainWindowServices;

// The recording phase as the window sees it. Nothing enters preparingToStop or
// error yet (a refused start returns to idle); the button still has a look
// for them.
enum class RecordingUIState { idle, preparingToRecord, recording, preparingToStop, completed, error };

// Camera beside the screen, or the screen alone. Raw values are the stored
// texts, never shown.
enum class RecordingMode { portraitAndScreen, screenOnly };
// The whole display, or an area drawn on it.
enum class ScreenSelectionMode { fullScreen, customArea };

[[nodiscard]] QString rawValue(RecordingMode mode);
[[nodiscard]] QString rawValue(ScreenSelectionMode mode);
[[nodiscard]] std::optional<RecordingMode> recordingModeFromRawValue(const QString& raw);
[[nodiscard]] std::optional<ScreenSelectionMode> screenSelectionModeFromRawValue(const QString& raw);

class MainWindowViewModel : public QObject {
    Q_OBJECT
public:
    // What the start button shows, first match wins.
    enum class ButtonForm { checkingForUpdates, preparing, stopRecording, updateRequired, startRecording };

    static constexpr int kCameraPreviewDelayMs = 100;
    static constexpr int kAreaSelectorDelayMs = 100;
    static constexpr int kCompletedMs = 500;
    static constexpr int kToastMs = 3000;
    static constexpr double kAreaSelectionWidth = 600;
    static constexpr double kAreaSelectionHeight = 450;

    explicit MainWindowViewModel(MainWindowServices& services, QObject* parent = nullptr);
    ~MainWindowViewModel() override;

    // ---- state ----
    [[nodiscard]] RecordingUIState recordingState() const { return m_recordingState; }
    [[nodiscard]] const std::optional<record::AudioDevice>& selectedMicrophone() const { return m_selectedMicrophone; }
    [[nodiscard]] bool recordSystemAudio() const { return m_recordSystemAudio; }
    [[nodiscard]] bool showScreenChangeToast() const { return m_showScreenChangeToast; }
    [[nodiscard]] const QString& currentScreenName() const { return m_currentScreenName; }
    [[nodiscard]] RecordingMode recordingMode() const { return m_recordingMode; }
    [[nodiscard]] ScreenSelectionMode screenSelectionMode() const { return m_screenSelectionMode; }
    [[nodiscard]] project::Resolution selectedResolution() const;
    [[nodiscard]] const std::optional<platform::CameraDevice>& selectedCamera() const { return m_selectedCamera; }
    [[nodiscard]] const std::vector<platform::CameraDevice>& availableCameras() const { return m_availableCameras; }
    [[nodiscard]] bool isCheckingForUpdates() const { return m_isCheckingForUpdates; }
    [[nodiscard]] bool isUpdateAvailable() const;
    [[nodiscard]] record::DisplayState& displayState() const;
    [[nodiscard]] MainWindowServices& services() const { return m_services; }

    // ---- derived, for the view ----
    [[nodiscard]] ButtonForm startButtonForm() const;
    [[nodiscard]] bool isStartButtonEnabled() const;
    [[nodiscard]] bool areDevicePickersLocked() const { return areDevicePickersLocked(m_recordingState); }

    // The rules behind them.
    [[nodiscard]] static ButtonForm startButtonForm(bool isCheckingForUpdates, RecordingUIState state,
                                                    bool isUpdateAvailable);
    [[nodiscard]] static bool isStartButtonEnabled(bool hasSelectedDisplay, RecordingUIState state);
    // The camera, microphone and system-audio pickers take no choice.
    [[nodiscard]] static bool areDevicePickersLocked(RecordingUIState state) { return state != RecordingUIState::idle; }
    // The toast's text: the screen-change message, or a notice.
    [[nodiscard]] QString toastMessage() const;
    // "Screen<n>": n is the 1-based place of the display in the list, 1
    // when it is absent or none is given.
    [[nodiscard]] QString screenLabel(const std::optional<record::DisplayInfo>& display) const;

    // ---- the window's life ----
    void appear();
    void disappear();
    // The window now stands on another display.
    void handleScreenChange(const platform::ScreenInfo& screen);

    // ---- actions ----
    void recordButtonTapped();
    void selectRecordingMode(RecordingMode mode);
    void selectScreenSelectionMode(ScreenSelectionMode mode);
    void selectDisplay(const record::DisplayInfo& display);
    void setSelectedResolution(project::Resolution resolution);
    void changeCamera(const std::optional<platform::CameraDevice>& camera);
    void changeMicrophone(const std::optional<record::AudioDevice>& microphone);
    void changeSystemAudio(bool enabled);

    // ---- notification handlers (public for the tests that post nothing) ----
    void handleCameraDidChange(const base::Notification& n);
    void handleCameraDevicesDidChange(const base::Notification& n);
    void handleAudioDidChange(const base::Notification& n);
    void handleRecordingCanceled(const base::Notification& n);
    void handleVideoEditWindowOpened(const base::Notification& n);

    // A message the next main window shows in its toast when it appears
    // (a refused start, whose window is gone by then).
    static void setPendingNotice(const QString& notice);

signals:
    void changed();

private:
    void setupCamera();
    void observeRecordingEvents();
    void scheduleUpdateCheck();
    void runUpdateCheck(bool userInitiated);
    void toggleRecording();
    void startRecording();
    void setRecordingState(RecordingUIState state);
    void showToast();
    [[nodiscard]] std::optional<platform::DisplayId> selectedDisplayId() const;

    MainWindowServices& m_services;
    RecordingUIState m_recordingState = RecordingUIState::idle;
    std::optional<record::AudioDevice> m_selectedMicrophone;
    bool m_recordSystemAudio = false;
    bool m_showScreenChangeToast = false;
    QString m_currentScreenName;
    QString m_notice; // shown in the toast in place of the screen message
    RecordingMode m_recordingMode = RecordingMode::screenOnly;
    ScreenSelectionMode m_screenSelectionMode = ScreenSelectionMode::fullScreen;
    std::optional<platform::CameraDevice> m_selectedCamera;
    std::vector<platform::CameraDevice> m_availableCameras;
    bool m_isCheckingForUpdates = false;

    base::NotificationCenter::Token m_cameraDidChangeNotification;
    base::NotificationCenter::Token m_cameraDevicesDidChangeNotification;
    base::NotificationCenter::Token m_audioDidChangeNotification;
    base::NotificationCenter::Token m_recordingCanceled;
    base::NotificationCenter::Token m_videoEditWindowOpened;
};

} // namespace daderuz::ui
