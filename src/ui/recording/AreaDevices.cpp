#include "ui/recording/AreaDevices.h"

#include "base/NotificationCenter.h"
#include "base/NotificationNames.h"
#include "base/SettingsKeys.h"
#include "base/UserDefaults.h"

#include <QTimer>

#include <algorithm>

namespace daderuz::ui {

namespace {

namespace keys = base::settings;
namespace names = base::notifications;

base::UserDefaults& defaults() { return base::UserDefaults::standard(); }

QString key(const char* name) { return QString::fromLatin1(name); }

std::optional<QString> storedText(const char* name)
{
    const QString text = defaults().stringValue(key(name));
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

void storeText(const char* name, const std::optional<QString>& text)
{
    if (text)
        defaults().setValue(key(name), *text);
    else
        defaults().remove(key(name));
}

std::vector<record::AudioDevice> noMicrophones() { return {}; }

std::optional<record::AudioDevice> storedMicrophone()
{
    const auto id = storedText(keys::kSelectedMicrophoneID);
    if (!id)
        return std::nullopt;
    const auto list = noMicrophones();
    const auto found = std::find_if(list.begin(), list.end(), [&](const auto& d) { return d.id == *id; });
    return found != list.end() ? *found : record::AudioDevice{*id, *id};
}

void postAudioDidChange()
{
    const auto mic = storedMicrophone();
    base::NotificationCenter::defaultCenter().post(
        key(names::kAudioDidChange),
        {{QStringLiteral("microphone"), mic ? QVariant(mic->id) : QVariant()},
         {QStringLiteral("isMicrophoneEnabled"), defaults().boolValue(key(keys::kIsMicrophoneEnabled))},
         {QStringLiteral("isSystemAudioEnabled"), defaults().boolValue(key(keys::kIsSystemAudioEnabled))}});
}

} // namespace

AreaDevices AreaDevices::shared()
{
    AreaDevices d;
    d.availableCameras = [] { return std::vector<platform::CameraDevice>{}; };
    d.selectedCamera = []() -> std::optional<platform::CameraDevice> {
        const auto id = storedText(keys::kSelectedCameraID);
        return id ? std::optional(platform::CameraDevice{*id, *id}) : std::nullopt;
    };
    d.isCameraEnabled = [] { return defaults().boolValue(key(keys::kIsCameraEnabled)); };
    d.selectCamera = [](const std::optional<platform::CameraDevice>& camera) {
        storeText(keys::kSelectedCameraID, camera ? std::optional(camera->uniqueID) : std::nullopt);
        defaults().setValue(key(keys::kIsCameraEnabled), camera.has_value());
        base::NotificationCenter::defaultCenter().post(
            key(names::kCameraDidChange), {{QStringLiteral("camera"), camera ? QVariant(camera->uniqueID) : QVariant()},
                                           {QStringLiteral("isEnabled"), camera.has_value()}});
    };
    d.availableMicrophones = noMicrophones;
    d.selectedMicrophone = storedMicrophone;
    d.isMicrophoneEnabled = [] { return defaults().boolValue(key(keys::kIsMicrophoneEnabled)); };
    d.selectMicrophone = [](const std::optional<record::AudioDevice>& mic, std::function<void()> done) {
        const auto id = mic ? std::optional(mic->id) : std::nullopt;
        storeText(keys::kSelectedMicrophoneID, id);
        storeText(keys::kMicDeviceID, id);
        defaults().setValue(key(keys::kIsMicrophoneEnabled), mic.has_value());
        postAudioDidChange();
        if (done)
            QTimer::singleShot(0, std::move(done));
    };
    d.isSystemAudioEnabled = [] { return defaults().boolValue(key(keys::kIsSystemAudioEnabled)); };
    d.toggleSystemAudio = [] {
        defaults().setValue(key(keys::kIsSystemAudioEnabled), !defaults().boolValue(key(keys::kIsSystemAudioEnabled)));
        postAudioDidChange();
    };
    d.recordingMicrophone = []() -> std::optional<record::AudioDevice> {
        if (!storedMicrophone())
            return std::nullopt;
        const auto id = storedText(keys::kMicDeviceID);
        const auto list = noMicrophones();
        const auto found = std::find_if(list.begin(), list.end(), [&](const auto& m) { return id && m.id == *id; });
        return found != list.end() ? std::optional(*found) : std::nullopt;
    };
    return d;
}

} // namespace daderuz::ui
