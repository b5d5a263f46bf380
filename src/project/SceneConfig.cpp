#include "project/SceneConfig.h"

#include "base/Json.h"

namespace daderuz::project {

namespace json = base::json;

SceneConfig SceneConfig::newProject()
{
    SceneConfig c;
    c.cameraCornerRadius = 20.0;
    return c;
}

base::Result<SceneSettings> SceneSettings::fromProperties(const base::PropertyRegistry& scene)
{
    SceneSettings s;
    std::optional<base::Error> failure;
    const auto read = [&]<class T>(const char* name, T& field) {
        if (failure)
            return;
        if (auto value = scene.get<T>(name))
            field = std::move(*value);
        else
            failure = value.error();
    };
    read("cornerRadius", s.cornerRadius);
    read("elevation", s.elevation);
    read("scale", s.scale);
    read("showCameraVideo", s.showCameraVideo);
    read("cameraPosition", s.cameraPosition);
    read("scenes", s.scenes);
    read("microphoneVolume", s.microphoneVolume);
    read("systemAudioVolume", s.systemAudioVolume);
    read("isMicrophoneMuted", s.isMicrophoneMuted);
    read("isSystemAudioMuted", s.isSystemAudioMuted);
    read("forcedCursorType", s.forcedCursorType);
    read("mouseBaseScale", s.mouseBaseScale);
    read("isCursorHidden", s.isCursorHidden);
    read("cameraHeightRatio", s.cameraHeightRatio);
    read("isCameraMirroredHorizontally", s.isCameraMirroredHorizontally);
    read("cameraCornerRadius", s.cameraCornerRadius);
    read("cameraShape", s.cameraShape);
    read("isCameraSizeResponsiveToZoom", s.isCameraSizeResponsiveToZoom);
    read("rotationIntensity", s.rotationIntensity);
    read("backgroundType", s.backgroundType);
    read("gradientStyleName", s.gradientStyleName);
    read("solidColorName", s.solidColorName);
    read("wallpaperName", s.wallpaperName);
    if (failure)
        return std::unexpected(*failure);
    return s;
}

SceneConfig SceneConfig::fromSceneSettings(const SceneSettings& s)
{
    SceneConfig c;
    c.cornerRadius = s.cornerRadius;
    c.elevation = s.elevation;
    c.scale = s.scale;
    c.backgroundType = s.backgroundType;
    c.gradientStyleName = s.gradientStyleName;
    c.solidColorName = s.solidColorName;
    c.wallpaperName = s.wallpaperName;
    c.mouseBaseScale = s.mouseBaseScale;
    c.isCursorHidden = s.isCursorHidden;
    c.forcedCursorType = s.forcedCursorType;
    c.rotationIntensity = s.rotationIntensity;
    c.showCameraVideo = s.showCameraVideo;
    c.cameraHeightRatio = s.cameraHeightRatio;
    c.isCameraSizeResponsiveToZoom = s.isCameraSizeResponsiveToZoom;
    c.cameraCornerRadius = s.cameraCornerRadius;
    c.cameraShape = s.cameraShape;
    c.cameraPosition = std::string(CameraPosition::rawValue(s.cameraPosition));
    c.isCameraMirroredHorizontally = s.isCameraMirroredHorizontally;
    c.microphoneVolume = s.microphoneVolume;
    c.systemAudioVolume = s.systemAudioVolume;
    c.isMicrophoneMuted = s.isMicrophoneMuted;
    c.isSystemAudioMuted = s.isSystemAudioMuted;
    c.motionIntensity = kMotionIntensity;
    c.scenes = s.scenes;
    return c;
}

void to_json(nlohmann::ordered_json& j, const SceneConfig& c)
{
    // Built aside, as the zoom groups are: a value that cannot be written
    // throws, and `j` may be a value the library is still constructing.
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["corner_radius"] = c.cornerRadius;
    out["elevation"] = c.elevation;
    out["scale"] = c.scale;
    out["show_camera"] = c.showCameraVideo;
    out["camera_position"] = c.cameraPosition;
    out["scenes"] = c.scenes;
    out["microphone_volume"] = json::floatNumber(c.microphoneVolume);
    out["system_audio_volume"] = json::floatNumber(c.systemAudioVolume);
    out["is_microphone_muted"] = c.isMicrophoneMuted;
    out["is_system_audio_muted"] = c.isSystemAudioMuted;
    out["forced_cursor_type"] = c.forcedCursorType ? nlohmann::ordered_json(*c.forcedCursorType) : nullptr;
    out["mouse_base_scale"] = c.mouseBaseScale;
    out["is_cursor_hidden"] = c.isCursorHidden;
    out["camera_height_ratio"] = json::floatNumber(c.cameraHeightRatio);
    out["is_camera_mirrored_horizontally"] = c.isCameraMirroredHorizontally;
    out["camera_corner_radius"] = c.cameraCornerRadius;
    out["camera_shape"] = c.cameraShape;
    out["is_camera_size_responsive_to_zoom"] = c.isCameraSizeResponsiveToZoom;
    out["rotation_intensity"] = json::floatNumber(c.rotationIntensity);
    out["background_type"] = c.backgroundType;
    out["gradient_style_name"] = c.gradientStyleName;
    out["solid_color_name"] = c.solidColorName;
    out["wallpaper_name"] = c.wallpaperName;
    out["motion_intensity"] = c.motionIntensity;
    j = std::move(out);
}

void from_json(const nlohmann::ordered_json& j, SceneConfig& c)
{
    const SceneConfig d; // the values of absent keys
    SceneConfig r;
    r.cornerRadius = json::requireNumber(j, "corner_radius");
    r.elevation = json::requireNumber(j, "elevation");
    r.scale = json::requireNumber(j, "scale");
    r.showCameraVideo = json::requireBool(j, "show_camera");
    r.cameraPosition = json::requireString(j, "camera_position");
    const auto& scenes = json::requireMember(j, "scenes");
    if (!scenes.is_array())
        throw json::DecodeError("\"scenes\": expected an array");
    r.scenes = scenes.get<std::vector<TimelineZoomGroup>>();
    r.microphoneVolume = json::optionalFloat(j, "microphone_volume", d.microphoneVolume);
    r.systemAudioVolume = json::optionalFloat(j, "system_audio_volume", d.systemAudioVolume);
    r.isMicrophoneMuted = json::optionalBool(j, "is_microphone_muted", d.isMicrophoneMuted);
    r.isSystemAudioMuted = json::optionalBool(j, "is_system_audio_muted", d.isSystemAudioMuted);
    if (const auto* v = json::optionalMember(j, "forced_cursor_type"))
        r.forcedCursorType = v->get<CursorType>();
    r.mouseBaseScale = json::optionalNumber(j, "mouse_base_scale", d.mouseBaseScale);
    r.isCursorHidden = json::optionalBool(j, "is_cursor_hidden", d.isCursorHidden);
    r.cameraHeightRatio = json::optionalFloat(j, "camera_height_ratio", d.cameraHeightRatio);
    r.isCameraMirroredHorizontally =
        json::optionalBool(j, "is_camera_mirrored_horizontally", d.isCameraMirroredHorizontally);
    r.cameraCornerRadius = json::optionalNumber(j, "camera_corner_radius", d.cameraCornerRadius);
    r.cameraShape = json::optionalString(j, "camera_shape", d.cameraShape);
    r.isCameraSizeResponsiveToZoom =
        json::optionalBool(j, "is_camera_size_responsive_to_zoom", d.isCameraSizeResponsiveToZoom);
    r.rotationIntensity = json::optionalFloat(j, "rotation_intensity", d.rotationIntensity);
    if (const auto* v = json::optionalMember(j, "background_type"))
        r.backgroundType = v->get<BackgroundType>();
    r.gradientStyleName = json::optionalString(j, "gradient_style_name", d.gradientStyleName);
    r.solidColorName = json::optionalString(j, "solid_color_name", d.solidColorName);
    r.wallpaperName = json::optionalString(j, "wallpaper_name", d.wallpaperName);
    r.motionIntensity = json::optionalNumber(j, "motion_intensity", d.motionIntensity);
    c = std::move(r);
}

} // namespace daderuz::project
