// What the area control bar needs of the camera and audio services: the
// device lists and choices its menus show and make, the system-audio switch,
// and the microphone a recording takes.
//
// shared() is the application's: the camera and audio device managers of the
// record library, which store the choices and announce every change with
// "CameraDidChange" / "AudioDidChange". Tests give the bar a set of their own.
//
// Main thread only.
#pragma once

#include "platform/CameraCapture.h"
#include "record/AudioDevice.h"

#include <functional>
#include <optional>
#include <vector>

namespace daderuz::ui {

struct AreaDevices {
    std::function<std::vector<platform::CameraDevice>()> availableCameras;
    std::function<std::optional<platform::CameraDevice>()> selectedCamera;
    std::function<bool()> isCameraEnabled;
    // Stores the choice (none: no camera) and posts "CameraDidChange".
    std::function<void(const std::optional<platform::CameraDevice>&)> selectCamera;

    std::function<std::vector<record::AudioDevice>()> availableMicrophones;
    std::function<std::optional<record::AudioDevice>()> selectedMicrophone;
    std::function<bool()> isMicrophoneEnabled;
    // Stores the choice and posts "AudioDidChange"; `done` runs afterwards on
    // the main thread.
    std::function<void(const std::optional<record::AudioDevice>&, std::function<void()> done)> selectMicrophone;

    std::function<bool()> isSystemAudioEnabled;
    // Inverts the switch, reports the new audio mode, saves and posts "AudioDidChange".
    std::function<void()> toggleSystemAudio;

    // The microphone a recording takes: with a microphone selected, the
    // device stored under "micDeviceID"; none otherwise. Asks no sound
    // server (main thread): the start looks it up and records it when it
    // answers, or says why it cannot.
    std::function<std::optional<record::AudioDevice>()> recordingMicrophone;

    [[nodiscard]] static AreaDevices shared();
};

} // namespace daderuz::ui
