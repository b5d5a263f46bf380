// The permissions recording needs, checked once a second: accessibility (to
// follow the pointer and the caret), screen recording and input monitoring.
// As soon as screen recording and accessibility are both granted, a shown
// permission window is closed and the user moves on to the main window
// ("ShowMainWindow" is posted when there is none yet).
//
// On Linux the answers come from platform::PermissionProbe: granted on an X11
// session where capture and XInput2 work, not granted on a Wayland session.
// There is nothing to ask the user for: the two request operations check
// again.
//
// Each flag is written only when its value changes, so its NOTIFY signal
// means a real change. Main thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

namespace daderuz::platform {
class PermissionProbe;
}
namespace daderuz::shell {
class WindowManager;
}

namespace daderuz::record {

class PermissionManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool accessibilityGranted READ accessibilityGranted NOTIFY accessibilityGrantedChanged)
    Q_PROPERTY(bool screenRecordingGranted READ screenRecordingGranted NOTIFY screenRecordingGrantedChanged)
    Q_PROPERTY(bool inputMonitoringGranted READ inputMonitoringGranted NOTIFY inputMonitoringGrantedChanged)
public:
    static constexpr int kCheckIntervalMs = 1000;

    // The application's manager, on the shared probe and window registry.
    static PermissionManager& shared();

    // Checks at once, then every kCheckIntervalMs.
    PermissionManager(platform::PermissionProbe& probe, shell::WindowManager& windows, QObject* parent = nullptr);
    ~PermissionManager() override;

    [[nodiscard]] bool accessibilityGranted() const { return m_accessibilityGranted; }
    [[nodiscard]] bool screenRecordingGranted() const { return m_screenRecordingGranted; }
    [[nodiscard]] bool inputMonitoringGranted() const { return m_inputMonitoringGranted; }
    [[nodiscard]] const QTimer* permissionCheckTimer() const { return m_permissionCheckTimer; }

    void checkPermissions();
    void requestAccessibilityPermission();
    void requestScreenRecordingPermission();

signals:
    void accessibilityGrantedChanged(bool granted);
    void screenRecordingGrantedChanged(bool granted);
    void inputMonitoringGrantedChanged(bool granted);

private:
    void setAccessibilityGranted(bool granted);
    void setScreenRecordingGranted(bool granted);
    void setInputMonitoringGranted(bool granted);
    // Leaves the permission window for the main window.
    void moveOnFromPermissionWindow();

    platform::PermissionProbe& m_probe;
    shell::WindowManager& m_windows;
    bool m_accessibilityGranted = false;
    bool m_screenRecordingGranted = false;
    bool m_inputMonitoringGranted = false;
    QPointer<QTimer> m_permissionCheckTimer;
};

} // namespace daderuz::record
