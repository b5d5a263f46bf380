// The permissions recording needs, checked once a second: accessibility (to
// follow the pointer and the caret), screen recording and input monitoring.
// As soon as screen recording and accessibility are both granted, the
// manager tells its PermissionHost, which leaves a shown permission window
// for the main window (the application's host, app/; "ShowMainWindow" is
// posted when there is no main window yet). The manager shows nothing itself.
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
#include <memory>

namespace daderuz::record {

// What the permission checks report. Main thread only.
class PermissionHost {
public:
    virtual ~PermissionHost() = default;
    // Screen recording and accessibility are both granted: said after every
    // check that finds them so (queued), whether or not anything changed.
    virtual void requiredPermissionsGranted() = 0;
};

class PermissionManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool accessibilityGranted READ accessibilityGranted NOTIFY accessibilityGrantedChanged)
    Q_PROPERTY(bool screenRecordingGranted READ screenRecordingGranted NOTIFY screenRecordingGrantedChanged)
    Q_PROPERTY(bool inputMonitoringGranted READ inputMonitoringGranted NOTIFY inputMonitoringGrantedChanged)
public:
    static constexpr int kCheckIntervalMs = 1000;

    // The application's manager, on the shared probe.
    static PermissionManager& shared();
    // The host every manager reports to (main thread, at start-up); none: nobody is told.
    static void setHost(std::shared_ptr<PermissionHost> host);

    // Checks at once, then every kCheckIntervalMs.
    explicit PermissionManager(platform::PermissionProbe& probe, QObject* parent = nullptr);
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
    // Tells the host that everything needed is granted.
    void reportGranted();

    platform::PermissionProbe& m_probe;
    bool m_accessibilityGranted = false;
    bool m_screenRecordingGranted = false;
    bool m_inputMonitoringGranted = false;
    QPointer<QTimer> m_permissionCheckTimer;
};

} // namespace daderuz::record
