// The names of the files in a project folder: the one place every library
// takes them from (the recorder writes them, the archive requires some, the
// editor and the scene read them).
#pragma once

namespace daderuz::project::files {

inline constexpr const char* kDescription = "project.json";
inline constexpr const char* kScreen = "recorded_output.mp4";
inline constexpr const char* kCamera = "recorded_output_camera.mp4";
inline constexpr const char* kMicrophone = "recorded_output_mic.m4a";
inline constexpr const char* kSystemAudio = "recorded_output_system.m4a";
inline constexpr const char* kMouse = "recorded_output_mouse.json";
inline constexpr const char* kKeyboard = "recorded_output_keyboard.json";

} // namespace daderuz::project::files
