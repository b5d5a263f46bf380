// The identifiers under which the window registry keeps the application's
// windows. An editor window's identifier is its project's display name.
#pragma once

#include <array>
#include <string_view>

namespace daderuz::shell::windows {

inline constexpr const char* kMain = "main";
inline constexpr const char* kPermission = "permission";
inline constexpr const char* kLogin = "login";
inline constexpr const char* kSettings = "settings";
inline constexpr const char* kCameraPreview = "cameraPreview";
inline constexpr const char* kRecordingControlBar = "recordingControlBar";
inline constexpr const char* kAreaSelection = "areaSelection";
inline constexpr const char* kAreaSelectorPanel = "areaSelectorPanel";
inline constexpr const char* kDeviceManager = "deviceManager";

// The frame autosave name of the recording control bar: its frame is saved
// under the settings key kFrameAutosavePrefix + name whenever it moves.
inline constexpr const char* kRecordingControlBarAutosaveName = "RecordingControlBar";
inline constexpr const char* kFrameAutosavePrefix = "NSWindow Frame ";

// The identifier of an editor whose project description cannot be read.
inline constexpr const char* kUntitledProject = "未命名";

// Windows that get the registry as delegate and leave it when they close
// (exact match), in this order.
inline constexpr std::array<std::string_view, 7> kAutoUnregisterIdentifiers{
    "cameraPreview", "main", "permission", "deviceManager", "recordingControlBar", "areaSelection",
    "areaSelectorPanel"};

// Windows that screen capture leaves out: an identifier containing one of
// these as a substring, tested in this order.
inline constexpr std::array<std::string_view, 5> kBlockIdentifiers{"cameraPreview", "main", "recordingControlBar",
                                                                   "areaSelection", "areaSelectorPanel"};

} // namespace daderuz::shell::windows
