// The camera choice of the recording controls: the attached cameras (kept up
// to date as cameras are plugged in and out), the chosen one and whether the
// camera is recorded, remembered in the settings ("selectedCameraID",
// "isCameraEnabled"), with the floating preview shown while a camera is
// chosen. Every change is announced (on the main thread):
//   "CameraDidChange" {"camera": platform::CameraDevice, or an invalid
//     QVariant when none; "isEnabled": bool}
//   "CameraDevicesDidChange" {"availableDevices", "addedDevices",
//     "removedDevices": QList<platform::CameraDevice>}
//
// Creation lists the cameras (announcing those present as added), then reads
// the stored choice back (a stored camera that is not attached is not
// chosen); it opens no preview. The preview and the recording share the one
// open device (CameraCapture.h). The manager shows nothing itself: it asks
// its CameraPreviewHost (the application's, app/) to show and close the
// preview; without one no preview appears.
//
// Main thread only. One manager watches the devices at a time.
#pragma once

#include "base/UserDefaults.h"
#include "platform/CameraCapture.h"
#include "platform/CameraDevices.h"

#include <QObject>

#include <optional>
#include <vector>

#include <memory>

namespace daderuz::record {

// Where the floating preview of the chosen camera is shown. Main thread only.
class CameraPreviewHost {
public:
    virtual ~CameraPreviewHost() = default;
    // Shows the preview of `device` (the application: on the main window's display).
    virtual void showCameraPreview(const platform::CameraDevice& device) = 0;
    // Closes a shown preview and stops its session.
    virtual void closeCameraPreview() = 0;
};

class CameraManager : public QObject {
    Q_OBJECT
public:
    static constexpr int kPreviewDelayMs = 100;

    static CameraManager& shared();

    // `devices` null: platform::CameraDevices::shared(); `preview` null: the installed host.
    CameraManager(base::UserDefaults& ud, platform::CameraDevices* devices = nullptr,
                  CameraPreviewHost* preview = nullptr, QObject* parent = nullptr);

    // The preview host of every manager made without one (main thread, at start-up).
    static void setPreviewHost(std::shared_ptr<CameraPreviewHost> host);
    ~CameraManager() override;

    [[nodiscard]] const std::optional<platform::CameraDevice>& selectedCamera() const { return m_selectedCamera; }
    [[nodiscard]] bool isCameraEnabled() const { return m_isCameraEnabled; }
    [[nodiscard]] const std::vector<platform::CameraDevice>& availableCameras() const { return m_availableCameras; }

    // Chooses a camera (its preview opens 0.1 s later on the main window's
    // display) or none (camera off). The preview shown before closes first.
    void selectCamera(const std::optional<platform::CameraDevice>& device);
    // Turns the camera off and keeps the choice remembered.
    void switchCameraOff();
    void refreshDevices();
    void setupDeviceObservers();
    void removeDeviceObservers();
    void postCameraDidChange();
    void postCameraDevicesDidChange(const std::vector<platform::CameraDevice>& added,
                                    const std::vector<platform::CameraDevice>& removed);
    void saveSettings();
    // Returns the resulting isCameraEnabled.
    bool loadSettings();

private:
    [[nodiscard]] platform::CameraDevices& devices() const;
    [[nodiscard]] CameraPreviewHost* preview() const;
    void closePreview();

    base::UserDefaults& m_ud;
    platform::CameraDevices* const m_devices;
    CameraPreviewHost* const m_preview;
    std::optional<platform::CameraDevice> m_selectedCamera;
    bool m_isCameraEnabled = false;
    std::vector<platform::CameraDevice> m_availableCameras;
    bool m_observing = false;
};

} // namespace daderuz::record
