/*
 * Builds the application's device set by wrapping each camera and audio call in a lambda that
 * looks up the record library's shared managers at the moment it runs, not when shared() is
 * called. The control bar only calls these functions, so tests can swap in a set of their own.
 * recordingMicrophone combines the audio manager's selection with the device manager's saved ID
 * without asking any sound server.
 */
#include "ui/recording/AreaDevices.h"

#include "record/AudioDeviceManager.h"
#include "record/AudioManager.h"
#include "record/CameraManager.h"

namespace daderuz::ui {

AreaDevices AreaDevices::shared()
{
    AreaDevices d;
    d.availableCameras = [] { return record::CameraManager::shared().availableCameras(); };
    d.selectedCamera = [] { return record::CameraManager::shared().selectedCamera(); };
    d.isCameraEnabled = [] { return record::CameraManager::shared().isCameraEnabled(); };
    d.selectCamera = [](const std::optional<platform::CameraDevice>& camera) {
        record::CameraManager::shared().selectCamera(camera);
    };
    d.availableMicrophones = [] { return record::AudioManager::shared().availableMicrophones(); };
    d.selectedMicrophone = [] { return record::AudioManager::shared().selectedMicrophone(); };
    d.isMicrophoneEnabled = [] { return record::AudioManager::shared().isMicrophoneEnabled(); };
    d.selectMicrophone = [](const std::optional<record::AudioDevice>& mic, std::function<void()> done) {
        record::AudioManager::shared().selectMicrophone(mic, std::move(done));
    };
    d.isSystemAudioEnabled = [] { return record::AudioManager::shared().isSystemAudioEnabled(); };
    // Reads the current switch and sets its opposite, so two calls in a row restore the original
    // state.
    d.toggleSystemAudio = [] {
        auto& audio = record::AudioManager::shared();
        audio.setSystemAudioEnabled(!audio.isSystemAudioEnabled());
    };
    // A microphone is returned only when both a selection and a saved ID exist; either one missing
    // gives none.
    d.recordingMicrophone = []() -> std::optional<record::AudioDevice> {
        // Never asks the sound server (this runs on the main thread): the
        // start looks the stored microphone up, and says so when it cannot
        // be recorded.
        const auto& selected = record::AudioManager::shared().selectedMicrophone();
        if (!selected)
            return std::nullopt;
        const auto saved = record::AudioDeviceManager::shared().savedMicrophoneID();
        if (!saved)
            return std::nullopt;
        // The saved ID always names the device. The selected name is reused only when the IDs
        // match: selected {"a", "Mic"} with saved "a" gives {"a", "Mic"}, but with saved "b" gives
        // {"b", "b"}.
        return record::AudioDevice{*saved, *saved == selected->id ? selected->name : *saved};
    };
    return d;
}

} // namespace daderuz::ui
