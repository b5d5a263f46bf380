#include "record/AudioManager.h"

#include "base/Log.h"
#include "base/MainThread.h"
#include "base/NotificationCenter.h"
#include "base/NotificationNames.h"
#include "base/SettingsKeys.h"
#include "record/AudioDeviceManager.h"
#include "record/SCContext.h"

#include <QPointer>
#include <QSet>

#include <cstdio>
#include <functional>

namespace daderuz::record {

namespace {

namespace keys = base::settings;
namespace names = base::notifications;

QString key(const char* k) { return QString::fromLatin1(k); }

QVariant deviceList(const std::vector<AudioDevice>& devices)
{
    return QVariant::fromValue(QList<AudioDevice>(devices.begin(), devices.end()));
}

// Runs `call` on the main thread unless the manager is gone by then (it is
// destroyed there). Through base::runOnMain, which marks the hand-over for
// ThreadSanitizer: Qt's own queued call hands it over under locks inside Qt
// that the sanitizer cannot see.
void onMain(const QPointer<AudioManager>& manager, std::function<void(AudioManager&)> call)
{
    base::runOnMain([manager, call = std::move(call)] {
        if (manager)
            call(*manager);
    });
}

} // namespace

AudioManager& AudioManager::shared()
{
    static auto* manager = new AudioManager(AudioDeviceManager::shared(), base::UserDefaults::standard());
    return *manager;
}

AudioManager::AudioManager(AudioDeviceManager& deviceManager, base::UserDefaults& ud, platform::AudioDevices* devices,
                           QObject* parent)
    : QObject(parent), m_deviceManager(deviceManager), m_ud(ud), m_devices(devices)
{
    // System audio names no device: its stored choice holds from the first
    // moment, so a window shown before the list arrives never shows it off.
    m_isSystemAudioEnabled = m_ud.boolValue(key(keys::kIsSystemAudioEnabled));
    m_relist.setSingleShot(true);
    m_relist.setInterval(kRelistInterval);
    connect(&m_relist, &QTimer::timeout, this, [this] { refreshDevices(); });
    setupDeviceObservers();
    refreshDevices([this] {
        loadSettings();
        m_loaded = true;
        // Whoever read the choices before the list was in (the main window
        // at launch) learns the stored ones now.
        postAudioDidChange();
    });
}

AudioManager::~AudioManager()
{
    removeDeviceObservers();
    m_queue.stop(); // its results are dropped with this object
}

AudioManager::AudioMode AudioManager::mode() const
{
    if (m_isMicrophoneEnabled)
        return m_isSystemAudioEnabled ? AudioMode::both : AudioMode::microphoneOnly;
    return m_isSystemAudioEnabled ? AudioMode::systemAudioOnly : AudioMode::none;
}

void AudioManager::selectMicrophone(const std::optional<AudioDevice>& device, Done done)
{
    m_queue.async([self = QPointer<AudioManager>(this), device, done = std::move(done)] {
        SCContext::requestMicrophoneAccess(device);
        onMain(self, [device, done](AudioManager& manager) {
            manager.applySelection(device);
            if (done)
                done();
        });
    });
}

void AudioManager::applySelection(const std::optional<AudioDevice>& device)
{
    m_selectedMicrophone = device;
    m_isMicrophoneEnabled = device.has_value();
    m_deviceManager.saveMicrophoneDeviceID(device ? std::optional<QString>(device->id) : std::nullopt);
    notifyModeChange();
    saveSettings();
    postAudioDidChange();

    QStringList names;
    for (const AudioDevice& d : m_availableMicrophones)
        names << d.name;
    std::printf("当前麦克风状态：\n- 选中的麦克风: %s\n- 麦克风已启用: %s\n- 可用麦克风列表: %s\n",
                device ? device->name.toUtf8().constData() : "无", m_isMicrophoneEnabled ? "true" : "false",
                names.join(QStringLiteral(", ")).toUtf8().constData());
    std::fflush(stdout);
}

void AudioManager::setSystemAudioEnabled(bool enabled)
{
    m_isSystemAudioEnabled = enabled;
    notifyModeChange();
    // Only its own choice: a stored microphone not listed yet (its server
    // not there) stays stored.
    m_ud.setValue(key(keys::kIsSystemAudioEnabled), m_isSystemAudioEnabled);
    postAudioDidChange();
}

void AudioManager::refreshDevices(Done done)
{
    m_queue.async([this, self = QPointer<AudioManager>(this), done = std::move(done)] {
        auto listed = m_deviceManager.listMicrophones();
        if (!listed) {
            // A server that cannot answer says nothing about the microphones:
            // taking its silence for "all unplugged" would clear the choice.
            // It is asked again shortly: a server not there yet (started
            // after us, restarting) has its microphones listed when it comes.
            // Told once while it stays away.
            if (!std::exchange(m_listingFails, true))
                LOGW("The microphones cannot be listed (asked again every {} ms until they are): {}",
                     kRelistInterval.count(), listed.error().message);
            onMain(self, [done](AudioManager& manager) {
                if (!manager.m_relist.isActive())
                    manager.m_relist.start();
                if (done)
                    done();
            });
            return;
        }
        if (std::exchange(m_listingFails, false))
            LOGI("The microphones are listed again");
        onMain(self, [devices = AudioDeviceManager::audioDevices(*listed), done](AudioManager& manager) {
            manager.m_relist.stop();
            manager.applyDevices(devices, done);
        });
    });
}

void AudioManager::applyDevices(std::vector<AudioDevice> devices, Done done)
{
    const QSet<AudioDevice> before(m_availableMicrophones.begin(), m_availableMicrophones.end());
    const QSet<AudioDevice> after(devices.begin(), devices.end());
    m_availableMicrophones = std::move(devices);
    const QSet<AudioDevice> added = after - before;
    const QSet<AudioDevice> removed = before - after;
    if (added.isEmpty() && removed.isEmpty()) {
        if (done)
            done();
        return;
    }
    postAudioDevicesDidChange({added.begin(), added.end()}, {removed.begin(), removed.end()});
    if (m_selectedMicrophone && !after.contains(*m_selectedMicrophone)) {
        // No access check for none: the clearing is applied at once.
        applySelection(std::nullopt);
    } else if (!m_selectedMicrophone && m_loaded && !added.isEmpty()) {
        // The stored microphone is back (or arrived after the first list).
        loadSettings();
        if (m_selectedMicrophone)
            postAudioDidChange();
    }
    if (done)
        done();
}

void AudioManager::notifyModeChange()
{
    if (m_onModeChange)
        m_onModeChange(mode());
}

void AudioManager::setupDeviceObservers()
{
    if (m_observing)
        return;
    m_observing = true;
    (m_devices ? *m_devices : platform::AudioDevices::shared()).setChangeHandler([self = QPointer<AudioManager>(this)] {
        // The sound server's thread: the refresh starts on the main thread.
        onMain(self, [](AudioManager& manager) { manager.refreshDevices(); });
    });
}

void AudioManager::removeDeviceObservers()
{
    if (!m_observing)
        return;
    m_observing = false;
    (m_devices ? *m_devices : platform::AudioDevices::shared()).setChangeHandler({});
}

void AudioManager::postAudioDidChange()
{
    QVariantMap info;
    info.insert(QStringLiteral("microphone"),
                m_selectedMicrophone ? QVariant::fromValue(*m_selectedMicrophone) : QVariant());
    info.insert(QStringLiteral("isMicrophoneEnabled"), m_isMicrophoneEnabled);
    info.insert(QStringLiteral("isSystemAudioEnabled"), m_isSystemAudioEnabled);
    base::NotificationCenter::defaultCenter().post(key(names::kAudioDidChange), info);
}

void AudioManager::postAudioDevicesDidChange(const std::vector<AudioDevice>& added,
                                             const std::vector<AudioDevice>& removed)
{
    QVariantMap info;
    info.insert(QStringLiteral("availableDevices"), deviceList(m_availableMicrophones));
    info.insert(QStringLiteral("addedDevices"), deviceList(added));
    info.insert(QStringLiteral("removedDevices"), deviceList(removed));
    base::NotificationCenter::defaultCenter().post(key(names::kAudioDevicesDidChange), info);
}

void AudioManager::saveSettings()
{
    if (m_selectedMicrophone)
        m_ud.setValue(key(keys::kSelectedMicrophoneID), m_selectedMicrophone->id);
    else
        m_ud.remove(key(keys::kSelectedMicrophoneID));
    m_ud.setValue(key(keys::kIsMicrophoneEnabled), m_isMicrophoneEnabled);
    m_ud.setValue(key(keys::kIsSystemAudioEnabled), m_isSystemAudioEnabled);
}

void AudioManager::loadSettings()
{
    const QVariant stored = m_ud.value(key(keys::kSelectedMicrophoneID));
    if (stored.isValid()) {
        const QString id = stored.toString();
        const auto it = std::ranges::find_if(m_availableMicrophones, [&](const AudioDevice& d) { return d.id == id; });
        // A microphone stored as off is not selected: every reader takes a
        // selected microphone for one in use (the window shows it on, and the
        // recording takes it).
        const bool enabled = m_ud.boolValue(key(keys::kIsMicrophoneEnabled));
        m_selectedMicrophone =
            enabled && it != m_availableMicrophones.end() ? std::optional<AudioDevice>(*it) : std::nullopt;
        m_isMicrophoneEnabled = m_selectedMicrophone.has_value();
    }
    m_isSystemAudioEnabled = m_ud.boolValue(key(keys::kIsSystemAudioEnabled));
    notifyModeChange();
}

} // namespace daderuz::record
