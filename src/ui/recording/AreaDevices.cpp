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
    d.toggleSystemAudio = [] {
        auto& audio = record::AudioManager::shared();
        audio.setSystemAudioEnabled(!audio.isSystemAudioEnabled());
    };
    d.recordingMicrophone = []() -> std::optional<record::AudioDevice> {
        if (!record::AudioManager::shared().selectedMicrophone())
            return std::nullopt;
        const auto saved = record::AudioDeviceManager::shared().savedMicrophoneDevice();
        if (!saved)
            return std::nullopt;
        const auto devices = record::AudioDeviceManager::audioDevices({*saved});
        return devices.empty() ? std::nullopt : std::optional(devices.front());
    };
    return d;
}

} // namespace daderuz::ui
