// The look of a project's composed video as "project.json" keeps it under
// "scene_config": corners, shadow, scale, background, cursor, camera overlay,
// audio levels and the zoom blocks.
//
// A default-made SceneConfig holds the values a reader uses for absent
// optional keys (and the new-project values for the six required ones);
// newProject() holds what a new project writes. They differ only in the
// camera corner radius (10 when absent, 20 for a new project).
//
// JSON: to_json writes the 24 members in a fixed order ("corner_radius" ...
// "motion_intensity"), single-precision values with their shortest text and
// "forced_cursor_type" always (null when there is none). from_json needs
// "corner_radius", "elevation", "scale", "show_camera", "camera_position" and
// "scenes"; every other key may be absent or null and then reads as its
// default; unknown keys are ignored. Decoding throws base::json::DecodeError
// or a nlohmann::json exception; the reader of the file turns it into an
// error.
//
// SceneSettings is the editor's side: the 23 settings a save takes from the
// scene, read by name from the scene's property registry (fromProperties;
// the project model cannot see the scene's class); fromSceneSettings() turns
// them into the stored form.
//
// Plain values; thread-safe.
#pragma once

#include "base/PropertyRegistry.h"
#include "base/Result.h"
#include "project/BackgroundType.h"
#include "project/CameraPosition.h"
#include "project/CursorType.h"
#include "project/TimelineZoomGroup.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <vector>

namespace daderuz::project {

// The 23 settings of the editor's scene that saving a project writes.
struct SceneSettings {
    double cornerRadius = 0;
    double elevation = 0;
    double scale = 1.0;
    bool showCameraVideo = false;
    CameraPosition::Position cameraPosition = CameraPosition::Position::bottomLeft;
    std::vector<TimelineZoomGroup> scenes;
    float microphoneVolume = 1.0f;
    float systemAudioVolume = 1.0f;
    bool isMicrophoneMuted = false;
    bool isSystemAudioMuted = false;
    std::optional<CursorType> forcedCursorType;
    double mouseBaseScale = 2.0;
    bool isCursorHidden = false;
    float cameraHeightRatio = 0.3f;
    bool isCameraMirroredHorizontally = false;
    double cameraCornerRadius = 20.0;
    std::string cameraShape = "circle"; // a CameraShape raw value, unchecked
    bool isCameraSizeResponsiveToZoom = true;
    float rotationIntensity = 0.39269906f;
    BackgroundType backgroundType = BackgroundType::wallpaper;
    std::string gradientStyleName = "45:EC4899-0|EF4444-50|EAB308-100";
    std::string solidColorName = "#FFD966";
    std::string wallpaperName = "custom_1";

    // The settings read by name (the field names) from a scene's registry;
    // fails with the registry's error when one is missing or of another type.
    [[nodiscard]] static base::Result<SceneSettings> fromProperties(const base::PropertyRegistry& scene);
};

struct SceneConfig {
    static constexpr const char* kDefaultGradientStyleName = "45:EC4899-0|EF4444-50|EAB308-100";
    // One step below the single-precision value nearest to π/8.
    static constexpr float kDefaultRotationIntensity = 0.39269906f;
    static constexpr double kMotionIntensity = 0.2;

    double cornerRadius = 0;
    double elevation = 0;
    double scale = 1.0;
    BackgroundType backgroundType = BackgroundType::wallpaper;
    std::string gradientStyleName = kDefaultGradientStyleName;
    std::string solidColorName = "#FFD966";
    std::string wallpaperName = "custom_1";
    double mouseBaseScale = 2.0;
    bool isCursorHidden = false;
    std::optional<CursorType> forcedCursorType;
    float rotationIntensity = kDefaultRotationIntensity;
    bool showCameraVideo = false;
    float cameraHeightRatio = 0.3f;
    bool isCameraSizeResponsiveToZoom = true;
    double cameraCornerRadius = 10.0;
    std::string cameraShape = "circle"; // a CameraShape raw value, unchecked
    std::string cameraPosition;         // a CameraPosition::Position name, or empty
    bool isCameraMirroredHorizontally = false;
    float microphoneVolume = 1.0f;
    float systemAudioVolume = 1.0f;
    bool isMicrophoneMuted = false;
    bool isSystemAudioMuted = false;
    double motionIntensity = kMotionIntensity;
    std::vector<TimelineZoomGroup> scenes;

    // The values a new project writes.
    [[nodiscard]] static SceneConfig newProject();
    // The stored form of the scene's settings; the motion intensity is always
    // the default, whatever the scene's own.
    [[nodiscard]] static SceneConfig fromSceneSettings(const SceneSettings& settings);

    friend bool operator==(const SceneConfig&, const SceneConfig&) = default;
};

void to_json(nlohmann::ordered_json& j, const SceneConfig& c);
void from_json(const nlohmann::ordered_json& j, SceneConfig& c);

} // namespace daderuz::project
