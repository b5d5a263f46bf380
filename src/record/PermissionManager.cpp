/*
 * Polls the probe on a timer owned as a Qt child and mirrors the three answers into flags whose
 * setters emit only on change. After each check that finds both required permissions, it queues a
 * call to the process-wide host. The host lives in one function-local static shared by setHost()
 * and reportGranted().
 */
#include "record/PermissionManager.h"

#include "base/Log.h"
#include "platform/PermissionProbe.h"

namespace daderuz::record {

namespace {

std::shared_ptr<PermissionHost>& installedHost()
{
    // Empty until setHost() is called; while empty, reportGranted() tells nobody.
    static std::shared_ptr<PermissionHost> host;
    return host;
}

} // namespace

PermissionManager& PermissionManager::shared()
{
    // Allocated and never deleted, so the manager is not destroyed during static teardown at exit.
    static auto* instance = new PermissionManager(platform::PermissionProbe::shared());
    return *instance;
}

void PermissionManager::setHost(std::shared_ptr<PermissionHost> host) { installedHost() = std::move(host); }

PermissionManager::PermissionManager(platform::PermissionProbe& probe, QObject* parent)
    : QObject(parent), m_probe(probe)
{
    // The first check runs before the timer exists, so the flags are right at construction. Its
    // signals reach no receiver, because nothing can connect before the constructor returns.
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
        QMetaObject::invokeMethod(this, &PermissionManager::reportGranted, Qt::QueuedConnection);
}

void PermissionManager::reportGranted()
{
    // Takes a copy of the pointer, so the host stays alive for the call even if setHost() replaces
    // it.
    if (const std::shared_ptr<PermissionHost> host = installedHost())
        host->requiredPermissionsGranted();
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
