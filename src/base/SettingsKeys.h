// The names of the settings kept in the settings store, their defaults, and
// typed reads of the settings whose values feed arithmetic or choices.
//
// Three settings are registered with defaults at launch (registerLaunchDefaults);
// five are typed keys whose reads fall back to their default. Typed reads never
// write: an unset key stays unset in the settings file. A value found in the
// file is clamped to a sane range on every read (the file may have been edited
// by hand), so no caller divides by zero or runs at an absurd rate; what is
// stored is left as it is. The capture-size choice ("resolution") is read
// through project::resolutionSetting, which knows its enumeration.
//
// Observers (UserDefaults::observe) receive the raw stored value; they read
// the typed value again through these functions.
//
// Thread-safe, like the store.
#pragma once

#include "base/UserDefaults.h"

#include <QString>

namespace daderuz::base {

namespace settings {

// Registered at launch; read by the recording engine; nothing writes them.
inline constexpr const char* kFrameRate = "frameRate";
inline constexpr const char* kVideoQuality = "videoQuality";
inline constexpr const char* kEncoder = "encoder";

// Typed keys of the shell.
inline constexpr const char* kThrottleInterval = "throttleInterval";
inline constexpr const char* kDesktopFilesIgnore = "desktopFilesIgnore";
inline constexpr const char* kResolution = "resolution";
inline constexpr const char* kPfps = "pfps"; // the preview rate; not "fps"
inline constexpr const char* kIsDev = "isDev";
// Seconds since the epoch of the last update check (the automatic schedule).
inline constexpr const char* kLastUpdateCheckTime = "lastUpdateCheckTime";

// Recording devices and display.
inline constexpr const char* kMicDeviceID = "micDeviceID";
inline constexpr const char* kSelectedCameraID = "selectedCameraID";
inline constexpr const char* kIsCameraEnabled = "isCameraEnabled";
inline constexpr const char* kSelectedMicrophoneID = "selectedMicrophoneID";
inline constexpr const char* kIsMicrophoneEnabled = "isMicrophoneEnabled";
inline constexpr const char* kIsSystemAudioEnabled = "isSystemAudioEnabled";
inline constexpr const char* kLastSelectedDisplayID = "lastSelectedDisplayID";

// Interface language and the signed-in user.
inline constexpr const char* kAppLanguage = "app_language";
inline constexpr const char* kUserInfo = "user_info";

// Recording controls and the export dialog.
inline constexpr const char* kSavedArea = "savedArea";
inline constexpr const char* kSelectedResolution = "selectedResolution";
inline constexpr const char* kSelectedFrameRate = "selectedFrameRate";
inline constexpr const char* kSelectedQuality = "selectedQuality";

// Defaults.
inline constexpr int kDefaultFrameRate = 60;
inline constexpr double kDefaultVideoQuality = 1.0;
inline constexpr const char* kDefaultEncoder = "h264";
inline constexpr double kDefaultThrottleInterval = 20.0; // milliseconds
inline constexpr bool kDefaultDesktopFilesIgnore = false;
inline constexpr int kDefaultResolution = 0; // raw value of Resolution::original
inline constexpr int kDefaultPfps = 40;
inline constexpr bool kDefaultIsDev = false;

// Ranges a read value is clamped to.
inline constexpr int kMinPfps = 1;
inline constexpr int kMaxPfps = 120;
inline constexpr int kMinFrameRate = 1;
inline constexpr int kMaxFrameRate = 240;
inline constexpr double kMaxVideoQuality = 10.0; // and above 0
inline constexpr double kMaxThrottleInterval = 40.0; // milliseconds, and at least 0

} // namespace settings

// Registers "frameRate" 60, "videoQuality" 1.0 and "encoder" "h264" in the
// store's registration domain (memory only, never the file). Called at launch.
void registerLaunchDefaults(UserDefaults& defaults = UserDefaults::standard());

// Typed reads (with their default and clamp) and writes of the settings.
class Defaults {
public:
    // Preview rate, frames per second; clamped to 1...120.
    [[nodiscard]] static int pfps(const UserDefaults& d = UserDefaults::standard());
    static void setPfps(int value, UserDefaults& d = UserDefaults::standard());

    // Milliseconds, 0...40; anything else (or not finite) reads as the default.
    [[nodiscard]] static double throttleInterval(const UserDefaults& d = UserDefaults::standard());
    static void setThrottleInterval(double value, UserDefaults& d = UserDefaults::standard());

    [[nodiscard]] static bool desktopFilesIgnore(const UserDefaults& d = UserDefaults::standard());
    static void setDesktopFilesIgnore(bool value, UserDefaults& d = UserDefaults::standard());

    [[nodiscard]] static bool isDev(const UserDefaults& d = UserDefaults::standard());
    static void setIsDev(bool value, UserDefaults& d = UserDefaults::standard());

    // The stored raw value of the capture-size choice, or the default (0)
    // when unset or not a whole number; range checks belong to its enumeration.
    [[nodiscard]] static int resolutionRawValue(const UserDefaults& d = UserDefaults::standard());
    static void setResolutionRawValue(int value, UserDefaults& d = UserDefaults::standard());

    // Capture frame rate, frames per second; clamped to 1...240.
    [[nodiscard]] static int frameRate(const UserDefaults& d = UserDefaults::standard());
    // Bit-rate factor of the screen writer: above 0 and at most 10; a value
    // of 0 or below reads as the default.
    [[nodiscard]] static double videoQuality(const UserDefaults& d = UserDefaults::standard());
    // Codec name: "h264" or "h265" (any other text selects H.264 downstream).
    [[nodiscard]] static QString encoder(const UserDefaults& d = UserDefaults::standard());
};

} // namespace daderuz::base
