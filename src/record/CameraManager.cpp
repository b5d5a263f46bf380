/*
 * Keeps the recording's camera choice: the attached cameras, the chosen one and whether it is
 * enabled. The platform device list's change handler drives refreshDevices(), which diffs the old
 * and new lists, announces the difference and drops a chosen camera that vanished. Every change of
 * choice goes through the same steps: close any preview, update the two fields, write them to the
 * settings and post CameraDidChange. Construction must list the devices before loadSettings(),
 * because a stored camera is only restored when it is found among m_availableCameras.
 */
#include "record/CameraManager.h"

#include "base/NotificationCenter.h"
#include "base/NotificationNames.h"
#include "base/SettingsKeys.h"

#include <QSet>
#include <QTimer>

namespace daderuz::record {

namespace {

namespace keys = base::settings;
namespace names = base::notifications;
using platform::CameraDevice;

QString key(const char* k) { return QString::fromLatin1(k); }

// One process-wide slot that owns the host installed by setPreviewHost(); preview() hands out only
// a raw pointer into it, so a host replaced here is no longer reachable by any manager made
// without its own.
std::shared_ptr<CameraPreviewHost>& installedPreviewHost()
{
    static std::shared_ptr<CameraPreviewHost> host;
    return host;
}

QVariant deviceList(const std::vector<CameraDevice>& devices)
{
    return QVariant::fromValue(QList<CameraDevice>(devices.begin(), devices.end()));
}

} // namespace

CameraManager& CameraManager::shared()
{
    // Allocated once and never deleted, so the destructor and its removeDeviceObservers() never
    // run for the shared manager.
    static auto* manager = new CameraManager(base::UserDefaults::standard());
    return *manager;
}

void CameraManager::setPreviewHost(std::shared_ptr<CameraPreviewHost> host) { installedPreviewHost() = std::move(host); }

CameraManager::CameraManager(base::UserDefaults& ud, platform::CameraDevices* devices, CameraPreviewHost* preview,
                             QObject* parent)
    : QObject(parent), m_ud(ud), m_devices(devices), m_preview(preview)
{
    // The observer goes in before the first listing, so a change that arrives from here on
    // triggers another refreshDevices(). The first refreshDevices() starts from an empty list, so
    // every camera present is announced as added; with no cameras nothing is posted.
    setupDeviceObservers();
    refreshDevices();
    loadSettings();
}

CameraManager::~CameraManager() { removeDeviceObservers(); }

platform::CameraDevices& CameraManager::devices() const
{
    // A null m_devices means the manager follows the platform's shared device list.
    return m_devices ? *m_devices : platform::CameraDevices::shared();
}

// A host given at construction wins over the installed one; with neither, preview calls are
// skipped.
CameraPreviewHost* CameraManager::preview() const { return m_preview ? m_preview : installedPreviewHost().get(); }

void CameraManager::closePreview()
{
    if (CameraPreviewHost* host = preview())
        host->closeCameraPreview();
}

void CameraManager::selectCamera(const std::optional<CameraDevice>& device)
{
    closePreview();
    m_selectedCamera = device;
    m_isCameraEnabled = device.has_value();
    if (device) {
        // The device is captured by value, so the check inside compares against the camera chosen
        // at the time of the call. If another camera is chosen, or the camera is switched off
        // within kPreviewDelayMs, m_selectedCamera or m_isCameraEnabled no longer match and no
        // preview opens.
        QTimer::singleShot(kPreviewDelayMs, this, [this, device = *device] {
            // Only for the choice still standing.
            if (!m_isCameraEnabled || m_selectedCamera != device)
                return;
            if (CameraPreviewHost* host = preview())
                host->showCameraPreview(device);
        });
    }
    saveSettings();
    postCameraDidChange();
}

// The chosen camera is kept, so saveSettings() still writes its ID and a later loadSettings() can
// restore it as chosen but disabled. A preview still waiting in selectCamera's timer sees
// m_isCameraEnabled false and does nothing.
void CameraManager::switchCameraOff()
{
    m_isCameraEnabled = false;
    saveSettings();
    postCameraDidChange();
}

void CameraManager::refreshDevices()
{
    const QSet<CameraDevice> before(m_availableCameras.begin(), m_availableCameras.end());
    m_availableCameras = devices().devices();
    const QSet<CameraDevice> after(m_availableCameras.begin(), m_availableCameras.end());
    // Set differences give both directions of change. For example, before {A, B} and after {B, C}
    // gives added {C} and removed {A}. When both are empty, the call returns without posting
    // anything.
    const QSet<CameraDevice> added = after - before;
    const QSet<CameraDevice> removed = before - after;
    if (added.isEmpty() && removed.isEmpty())
        return;
    postCameraDevicesDidChange({added.begin(), added.end()}, {removed.begin(), removed.end()});
    // Only a removal of the chosen camera changes the choice. The manager then behaves as if none
    // were chosen, and the saved ID is removed.
    if (m_selectedCamera && removed.contains(*m_selectedCamera)) {
        closePreview();
        m_selectedCamera.reset();
        m_isCameraEnabled = false;
        saveSettings();
        postCameraDidChange();
    }
}

void CameraManager::setupDeviceObservers()
{
    // The guard keeps the handler from being installed twice. The handler is a single slot on the
    // device list, so the last manager to install one is the only one called.
    if (m_observing)
        return;
    m_observing = true;
    devices().setChangeHandler([this] { refreshDevices(); });
}

void CameraManager::removeDeviceObservers()
{
    if (!m_observing)
        return;
    m_observing = false;
    // The slot is cleared so the device list stops calling into this manager after it is
    // destroyed.
    devices().setChangeHandler({});
}

void CameraManager::postCameraDidChange()
{
    QVariantMap info;
    info.insert(QStringLiteral("camera"), m_selectedCamera ? QVariant::fromValue(*m_selectedCamera) : QVariant());
    info.insert(QStringLiteral("isEnabled"), m_isCameraEnabled);
    base::NotificationCenter::defaultCenter().post(key(names::kCameraDidChange), info);
}

void CameraManager::postCameraDevicesDidChange(const std::vector<CameraDevice>& added,
                                               const std::vector<CameraDevice>& removed)
{
    QVariantMap info;
    info.insert(QStringLiteral("availableDevices"), deviceList(m_availableCameras));
    info.insert(QStringLiteral("addedDevices"), deviceList(added));
    info.insert(QStringLiteral("removedDevices"), deviceList(removed));
    base::NotificationCenter::defaultCenter().post(key(names::kCameraDevicesDidChange), info);
}

void CameraManager::saveSettings()
{
    // With no camera chosen the key is removed, not written as empty, so loadSettings() finds an
    // invalid QVariant and restores no choice.
    if (m_selectedCamera)
        m_ud.setValue(key(keys::kSelectedCameraID), m_selectedCamera->uniqueID);
    else
        m_ud.remove(key(keys::kSelectedCameraID));
    m_ud.setValue(key(keys::kIsCameraEnabled), m_isCameraEnabled);
}

bool CameraManager::loadSettings()
{
    const bool storedEnabled = m_ud.boolValue(key(keys::kIsCameraEnabled));
    const QVariant stored = m_ud.value(key(keys::kSelectedCameraID));
    if (stored.isValid()) {
        const QString id = stored.toString();
        // Matches on uniqueID alone against the current list. A stored ID with no attached camera
        // gives no choice and the camera disabled, while the stored ID itself is left in the
        // settings.
        const auto it = std::ranges::find_if(m_availableCameras, [&](const CameraDevice& d) { return d.uniqueID == id; });
        m_selectedCamera = it != m_availableCameras.end() ? std::optional<CameraDevice>(*it) : std::nullopt;
        // The camera counts as enabled only if it was stored as enabled and is attached.
        m_isCameraEnabled = storedEnabled && m_selectedCamera.has_value();
    } else {
        m_selectedCamera.reset();
        m_isCameraEnabled = false;
    }
    return m_isCameraEnabled;
}

} // namespace daderuz::record
