// The names of the notifications carried by NotificationCenter between
// subsystems, and the keys of their payloads.
#pragma once

namespace daderuz::base::notifications {

// Each name's text is the constant's own name without its leading k, so a name seen in a log leads
// back to its constant; inline constexpr gives every including file the same single definition.
inline constexpr const char* kRecordingStarted = "RecordingStarted";
inline constexpr const char* kRecordingStopProcessing = "RecordingStopProcessing";
inline constexpr const char* kRecordingCanceled = "RecordingCanceled";
// Opening the edit window has a name of its own, apart from the recording names above it.
inline constexpr const char* kVideoEditWindowOpened = "VideoEditWindowOpened";
inline constexpr const char* kTimeUpdate = "TimeUpdate";
// Progress and completion of video processing are two separate names, so telling of one never
// stands for the other.
inline constexpr const char* kVideoProcessingProgress = "VideoProcessingProgress";
inline constexpr const char* kVideoProcessingComplete = "VideoProcessingComplete";
// The "DidChange" and "DevicesDidChange" names of the camera, and of audio below, are distinct
// strings, so telling of one is not telling of the other.
inline constexpr const char* kCameraDidChange = "CameraDidChange";
inline constexpr const char* kCameraDevicesDidChange = "CameraDevicesDidChange";
inline constexpr const char* kAudioDidChange = "AudioDidChange";
inline constexpr const char* kAudioDevicesDidChange = "AudioDevicesDidChange";
inline constexpr const char* kLanguageChanged = "LanguageChanged";
// This name and kShowExportCompleteNotification keep "Notification" in their text as well as in
// the constant's name.
inline constexpr const char* kLoginSuccessNotification = "LoginSuccessNotification";
inline constexpr const char* kShowExitConfirmation = "ShowExitConfirmation";
inline constexpr const char* kShowExportCompleteNotification = "ShowExportCompleteNotification";
inline constexpr const char* kShowMainWindow = "ShowMainWindow";

// Payload keys.
inline constexpr const char* kIdentifierKey = "identifier";

} // namespace daderuz::base::notifications
