#include "record/PermissionManager.h"

#include "base/Log.h"
#include "base/NotificationCenter.h"
#include "base/NotificationNames.h"
#include "platform/PermissionProbe.h"
#include "shell/WindowIdentifiers.h"
#include "shell/WindowManager.h"

#include <QWidget>

namespace daderuz::record {

PermissionManager& PermissionManager::shared()
{
    static auto* instance = new PermissionManager(platform::PermissionProbe::shared(), shell::WindowManager::shared());
    return *instance;
}

PermissionManager::PermissionManager(platform::PermissionProbe& probe, shell::WindowManager& windows, QObject* parent)
    : QObject(parent), m_probe(probe), m_windows(windows)
{
    checkPermissions();
    m_permissionCheckTimer = new QTimer(this);
    m_permissionCheckTimer->setInterval(kCheckIntervalMs);
    connect(m_permissionCheckTimer, &QTimer::timeout, this, &PermissionManager::checkPermissions);
    m_permissionCheckTimer->start();
}

PermissionManager::~PermissionManager() = default;

void PermissionManager::checkPermissions()
{
    const bool accessibility = m_probe.accessibilityTrusted();
    const bool screenRecording = m_probe.screenCaptureAllowed();
    const bool inputMonitoring = m_probe.inputListeningAllowed();
    setAccessibilityGranted(accessibility);
    setScreenRecordingGranted(screenRecording);
    setInputMonitoringGranted(inputMonitoring);
    if (m_screenRecordingGranted && m_accessibilityGranted)
        QMetaObject::invokeMethod(this, &PermissionManager::moveOnFromPermissionWindow, Qt::QueuedConnection);
}

void PermissionManager::moveOnFromPermissionWindow()
{
    QWidget* permission = m_windows.window(shell::windows::kPermission);
    if (!permission || !permission->isVisible())
        return;
    permission->close();
    if (QWidget* main = m_windows.window(shell::windows::kMain)) {
        if (!main->isVisible()) {
            main->show();
            main->raise();
            main->activateWindow();
        }
        return;
    }
    base::NotificationCenter::defaultCenter().post(base::notifications::kShowMainWindow);
}

void PermissionManager::requestAccessibilityPermission()
{
    // No prompt exists on this desktop: the request is a fresh check.
    if (m_probe.accessibilityTrusted())
        setAccessibilityGranted(m_probe.accessibilityTrusted());
    else
        LOGE("Accessibility permissions are not granted");
}

void PermissionManager::requestScreenRecordingPermission()
{
    setScreenRecordingGranted(m_probe.screenCaptureAllowed());
}

void PermissionManager::setAccessibilityGranted(bool granted)
{
    if (granted == m_accessibilityGranted)
        return;
    m_accessibilityGranted = granted;
    emit accessibilityGrantedChanged(granted);
}

void PermissionManager::setScreenRecordingGranted(bool granted)
{
    if (granted == m_screenRecordingGranted)
        return;
    m_screenRecordingGranted = granted;
    emit screenRecordingGrantedChanged(granted);
}

void PermissionManager::setInputMonitoringGranted(bool granted)
{
    if (granted == m_inputMonitoringGranted)
        return;
    m_inputMonitoringGranted = granted;
    emit inputMonitoringGrantedChanged(granted);
}

} // namespace daderuz::record
