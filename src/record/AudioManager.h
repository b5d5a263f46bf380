// The audio choices of the recording controls: which microphone (if any) is
// recorded and whether system audio is. Keeps the list of microphones up to
// date as sources come and go (the sound server's news), remembers the
// choices in the settings ("selectedMicrophoneID", "isMicrophoneEnabled",
// "isSystemAudioEnabled"; every selection also writes "micDeviceID", which the
// recording captures), and announces every change:
//   "AudioDidChange" {"microphone": AudioDevice, or an invalid QVariant when
//     none; "isMicrophoneEnabled": bool; "isSystemAudioEnabled": bool}
//   "AudioDevicesDidChange" {"availableDevices", "addedDevices",
//     "removedDevices": QList<AudioDevice>}
// Both are posted on the main thread, with the manager as nothing: the
// payload carries everything.
//
// Creation watches the sources and starts listing them; when the list is in,
// the microphones found are announced as added and the stored choices are
// read back (a stored microphone that is not connected is not selected). The
// sound server is followed for the whole session: a list it cannot give (it
// is not running yet, restarts, does not answer) is asked for again every
// kRelistInterval, and when the server is back (the watch connects again) the
// list is had anew; a stored microphone that appears then is selected, as the
// stored choice says (one stored as off never is). Meanwhile the stored
// choice stays in the settings.
//
// Main thread only. Listing and the microphone-access check wait on the sound
// server, so they run on the manager's own queue ("AudioManager") and their
// results are applied on the main thread; the operations that do so take an
// optional completion, called on the main thread once applied.
#pragma once

#include "base/DispatchQueue.h"
#include "base/UserDefaults.h"
#include "platform/AudioDevices.h"
#include "record/AudioDevice.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace daderuz::record {

class AudioDeviceManager;

class AudioManager : public QObject {
    Q_OBJECT
public:
    enum class AudioMode { none, microphoneOnly, systemAudioOnly, both };
    using Done = std::function<void()>;
    // How soon a list the sound server could not give is asked for again.
    static constexpr std::chrono::milliseconds kRelistInterval{1000};

    static AudioManager& shared();

    // `devices` null: platform::AudioDevices::shared().
    AudioManager(AudioDeviceManager& deviceManager, base::UserDefaults& ud, platform::AudioDevices* devices = nullptr,
                 QObject* parent = nullptr);
    ~AudioManager() override;

    [[nodiscard]] const std::optional<AudioDevice>& selectedMicrophone() const { return m_selectedMicrophone; }
    [[nodiscard]] bool isMicrophoneEnabled() const { return m_isMicrophoneEnabled; }
    [[nodiscard]] bool isSystemAudioEnabled() const { return m_isSystemAudioEnabled; }
    [[nodiscard]] const std::vector<AudioDevice>& availableMicrophones() const { return m_availableMicrophones; }
    [[nodiscard]] AudioMode mode() const;
    // True once the start-up listing and the stored choices are in.
    [[nodiscard]] bool isLoaded() const { return m_loaded; }

    // Told the mode after every change (nothing in the application installs one).
    void setOnModeChange(std::function<void(AudioMode)> onModeChange) { m_onModeChange = std::move(onModeChange); }

    // Chooses a microphone, or none to turn it off. With one, the access check
    // runs first (a refusal shows the microphone alert); the choice is made
    // whatever the answer.
    void selectMicrophone(const std::optional<AudioDevice>& device, Done done = {});
    void setSystemAudioEnabled(bool enabled);
    // Lists the microphones again; announces and applies what changed.
    void refreshDevices(Done done = {});

    void notifyModeChange();
    void setupDeviceObservers();
    void removeDeviceObservers();
    void postAudioDidChange();
    void postAudioDevicesDidChange(const std::vector<AudioDevice>& added, const std::vector<AudioDevice>& removed);
    void saveSettings();
    void loadSettings();

private:
    void applyDevices(std::vector<AudioDevice> devices, Done done);
    void applySelection(const std::optional<AudioDevice>& device);

    AudioDeviceManager& m_deviceManager;
    base::UserDefaults& m_ud;
    platform::AudioDevices* const m_devices;
    std::optional<AudioDevice> m_selectedMicrophone;
    bool m_isMicrophoneEnabled = false;
    bool m_isSystemAudioEnabled = false;
    std::vector<AudioDevice> m_availableMicrophones;
    std::function<void(AudioMode)> m_onModeChange;
    bool m_observing = false;
    bool m_loaded = false;
    QTimer m_relist; // runs while the last list failed
    bool m_listingFails = false; // m_queue's: the last listing failed
    base::DispatchQueue m_queue{"AudioManager"};
};

} // namespace daderuz::record
