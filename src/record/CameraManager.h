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
// open device (CameraCapture.h).
//
// Main thread only. One manager watches the devices at a time.
#pragma once

#include "base/UserDefaults.h"
#include "platform/CameraCapture.h"
#include "platform/CameraDevices.h"

#include <QObject>

#include <optional>
#include <vector>

namespace daderuz::shell {
class WindowManager;
}

namespace daderuz::record {

class CameraManager : public QObject {
    Q_OBJECT
public:
    static constexpr int kPreviewDelayMs = 100;

    static CameraManager& shared();

    // `devices` null: platform::CameraDevices::shared(); `windows` null: the shared registry.
    CameraManager(base::UserDefaults& ud, platform::CameraDevices* devices = nullptr,
                  shell::WindowManager* windows = nullptr, QObject* parent = nullptr);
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
    [[nodiscard]] shell::WindowManager& windows() const;
    void closePreview();

    base::UserDefaults& m_ud;
    platform::CameraDevices* const m_devices;
    shell::WindowManager* const m_windows;
    std::optional<platform::CameraDevice> m_selectedCamera;
    bool m_isCameraEnabled = false;
    std::vector<platform::CameraDevice> m_availableCameras;
    bool m_observing = false;
};

} // namespace daderuz::record
