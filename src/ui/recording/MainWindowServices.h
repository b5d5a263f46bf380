// What the main window needs of the services around it: the window registry,
// the update controller, the recording engine, the login check, the camera and
// audio choices, the display list and delayed steps on the main queue.
//
// shared() is the application's, over the shared instances; tests derive from
// this class and replace what they watch or cannot have (a camera, a second
// display, the passing of time).
//
// Main thread only; completions run on the main thread.
#pragma once

#include "base/Result.h"
#include "platform/CameraCapture.h"
#include "platform/Screens.h"
#include "record/AudioDevice.h"
#include "record/RecordingConfig.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QObject;

namespace daderuz::record {
class DisplayState;
}

namespace daderuz::ui {

class MainWindowServices {
public:
    using Done = std::function<void()>;
    using StartCompletion = std::function<void(const base::VoidResult& outcome)>;

    virtual ~MainWindowServices();

    static MainWindowServices& shared();

    // ---- windows ----
    virtual void closeWindow(const QString& identifier);
    [[nodiscard]] virtual bool hasWindow(const QString& identifier) const;
    // Opens the recording control bar on the display, showing the elapsed
    // time; false (nothing opened) when one is open already.
    virtual bool showRecordingControlBar(platform::DisplayId display);
    virtual void showCameraPreview(const platform::CameraDevice& camera,
                                   const std::optional<platform::DisplayId>& display);
    virtual void stopPreviewSession();
    [[nodiscard]] virtual platform::DisplayId displayIDForWindow(const QString& identifier) const;
    // Centres the window "main", when open, on the display.
    virtual void moveMainWindow(platform::DisplayId display);
    virtual void showAreaSelector(const platform::ScreenInfo& screen, double width, double height);
    virtual void openMainWindow();
    [[nodiscard]] virtual std::vector<platform::ScreenInfo> screens() const;
    // Runs `step` on the main queue `delayMs` from now, unless `context` is gone by then.
    virtual void after(int delayMs, QObject* context, Done step);

    // ---- updates ----
    [[nodiscard]] virtual bool isUpdateAvailable() const;
    // Calls `changed` whenever isUpdateAvailable() changes, while `owner` lives.
    virtual void observeUpdateAvailability(QObject* owner, Done changed);
    virtual void setUpdateDisplayID(platform::DisplayId display);
    virtual void moveUpdateWindowToCenter(platform::DisplayId display);
    virtual void checkForUpdates(Done done);
    virtual void checkForUpdatesInBackground(Done done);
    virtual void closeUpdateWindow();

    // ---- recording ----
    virtual void startRecording(const record::RecordingConfig& config, StartCompletion done);

    // ---- login: checks the stored token and records the verdict ----
    virtual void validateLogin();

    // ---- camera ----
    [[nodiscard]] virtual std::optional<platform::CameraDevice> selectedCamera() const;
    [[nodiscard]] virtual std::vector<platform::CameraDevice> availableCameras() const;
    // Stores the choice (none: camera off) and posts "CameraDidChange".
    virtual void selectCamera(const std::optional<platform::CameraDevice>& camera);

    // ---- audio ----
    [[nodiscard]] virtual std::optional<record::AudioDevice> selectedMicrophone() const;
    [[nodiscard]] virtual bool isSystemAudioEnabled() const;
    [[nodiscard]] virtual std::vector<record::AudioDevice> availableMicrophones() const;
    // Stores the choice (none: microphone off) and posts "AudioDidChange".
    virtual void selectMicrophone(const std::optional<record::AudioDevice>& microphone);
    // Stores the switch, saves the audio settings and posts "AudioDidChange".
    virtual void setSystemAudioEnabled(bool enabled);
    // The microphone a recording takes: with a microphone selected, the
    // device stored under "micDeviceID"; none otherwise. Asks no sound
    // server (main thread): the start looks it up and records it when it
    // answers, or says why it cannot.
    [[nodiscard]] virtual std::optional<record::AudioDevice> recordingMicrophone() const;

    // ---- displays ----
    [[nodiscard]] virtual record::DisplayState& displayState();
};

} // namespace daderuz::ui
