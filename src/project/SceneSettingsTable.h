// Every scene setting of a project, each defined once: the one row of a
// setting gives its member name (the field of SceneConfig, the published
// setting of the scene, the name the editor's document asks for), its stored
// and its drawn type, its key in "project.json", whether the key is required,
// the value a description without the key reads as (and a new project
// writes), the value a fresh scene starts with, and the range the setting's
// panel offers. The description's reader and writer, the scene's published
// settings, its snapshot for saving and for the export copy, and the
// document's checks of an edit are all made from these rows, so adding a
// setting is one row (plus the panel that shows it).
//
// The rows are in the description's fixed key order; the reader reads and the
// writer writes in that order.
//
// A row: X(name, StoredType, SceneType, "json_key", presence, storedDefault,
//          sceneDefault, range)
//   presence   required: the reader fails without the key;
//              optional: absent or null reads as storedDefault;
//              sceneOwn: optional, and a save writes storedDefault whatever
//              the scene holds (the export copy takes the scene's own).
//   range      the panel's bounds(minimum, maximum), or kUnbounded; for the
//              zoom blocks, the number of blocks a project holds (below).
// StoredType and SceneType differ only where the description keeps a name
// for a value the scene holds typed (the camera position); toStored and
// toScene below convert.
//
// A description is outside input: a hand-made one can hold any number the
// JSON reader accepts. The reader clamps every number to its row's range (a
// value that is not finite reads as storedDefault), so what the editor
// shows, draws and exports is always something the user could have set. A
// zoom block's fields have rows of their own (TimelineZoomGroup.h): a read
// block is held to them by withinRanges, and withinRecording ends the blocks
// within the recording once its length is known.
//
// Plain constants and pure functions; thread-safe.
#pragma once

#include "project/BackgroundType.h"
#include "project/CameraPosition.h"
#include "project/CursorType.h"
#include "project/SettingRange.h"
#include "project/TimelineZoomGroup.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace daderuz::project {

inline constexpr const char* kDefaultGradientStyleName = "45:EC4899-0|EF4444-50|EAB308-100";
// One step below the single-precision value nearest to π/8.
inline constexpr float kDefaultRotationIntensity = 0.39269906f;
inline constexpr double kDefaultMotionIntensity = 0.2;

// The zoom blocks, ascending by start time.
using ZoomBlocks = std::vector<TimelineZoomGroup>;
// The cursor kind drawn in place of the recorded one; none draws the recorded.
using ForcedCursorType = std::optional<CursorType>;

// clang-format off
#define DADERUZ_SCENE_SETTINGS(X) \
    X(cornerRadius, double, double, "corner_radius", required, 0.0, 10.0, bounds(0, 100)) \
    X(elevation, double, double, "elevation", required, 0.0, 0.3, bounds(0, 1.5)) \
    X(scale, double, double, "scale", required, 1.0, 0.8, bounds(0.5, 1.0)) \
    X(showCameraVideo, bool, bool, "show_camera", required, false, true, kUnbounded) \
    X(cameraPosition, std::string, ::daderuz::project::CameraPosition::Position, "camera_position", required, \
      std::string(), ::daderuz::project::CameraPosition::Position::bottomLeft, kUnbounded) \
    X(scenes, ::daderuz::project::ZoomBlocks, ::daderuz::project::ZoomBlocks, "scenes", required, \
      ::daderuz::project::ZoomBlocks(), ::daderuz::project::ZoomBlocks(), bounds(0, 64000)) \
    X(microphoneVolume, float, float, "microphone_volume", optional, 1.0f, 1.0f, bounds(0, 1)) \
    X(systemAudioVolume, float, float, "system_audio_volume", optional, 1.0f, 1.0f, bounds(0, 1)) \
    X(isMicrophoneMuted, bool, bool, "is_microphone_muted", optional, false, false, kUnbounded) \
    X(isSystemAudioMuted, bool, bool, "is_system_audio_muted", optional, false, false, kUnbounded) \
    X(forcedCursorType, ::daderuz::project::ForcedCursorType, ::daderuz::project::ForcedCursorType, \
      "forced_cursor_type", optional, std::nullopt, std::nullopt, kUnbounded) \
    X(mouseBaseScale, double, double, "mouse_base_scale", optional, 2.0, 2.0, bounds(1, 8)) \
    X(isCursorHidden, bool, bool, "is_cursor_hidden", optional, false, false, kUnbounded) \
    X(cameraHeightRatio, float, float, "camera_height_ratio", optional, 0.3f, 0.3f, bounds(0.1, 1.0)) \
    X(isCameraMirroredHorizontally, bool, bool, "is_camera_mirrored_horizontally", optional, false, false, kUnbounded) \
    X(cameraCornerRadius, double, double, "camera_corner_radius", optional, 10.0, 20.0, bounds(0, 60)) \
    X(cameraShape, std::string, std::string, "camera_shape", optional, "circle", "circle", kUnbounded) \
    X(isCameraSizeResponsiveToZoom, bool, bool, "is_camera_size_responsive_to_zoom", optional, true, true, kUnbounded) \
    X(rotationIntensity, float, float, "rotation_intensity", optional, ::daderuz::project::kDefaultRotationIntensity, \
      static_cast<float>(std::numbers::pi / 8), bounds(0, std::numbers::pi / 2)) \
    X(backgroundType, ::daderuz::project::BackgroundType, ::daderuz::project::BackgroundType, "background_type", \
      optional, ::daderuz::project::BackgroundType::wallpaper, ::daderuz::project::BackgroundType::wallpaper, kUnbounded) \
    X(gradientStyleName, std::string, std::string, "gradient_style_name", optional, \
      ::daderuz::project::kDefaultGradientStyleName, ::daderuz::project::kDefaultGradientStyleName, kUnbounded) \
    X(solidColorName, std::string, std::string, "solid_color_name", optional, "#FFD966", "#FFD966", kUnbounded) \
    X(wallpaperName, std::string, std::string, "wallpaper_name", optional, "custom_1", "custom_1", kUnbounded) \
    X(motionIntensity, double, double, "motion_intensity", sceneOwn, \
      ::daderuz::project::kDefaultMotionIntensity, 0.0, kUnbounded)
// clang-format on

// The settings by name, in row order.
enum class SceneSetting {
#define DADERUZ_SETTING_NAME(name, ...) name,
    DADERUZ_SCENE_SETTINGS(DADERUZ_SETTING_NAME)
#undef DADERUZ_SETTING_NAME
};

// A setting's row as types and constants: Stored, Value (as the scene holds
// it), kKey, kPresence, kRange, and storedDefault().
template <SceneSetting S>
struct SceneSettingTraits;
#define DADERUZ_SETTING_TRAITS(name, StoredType, SceneType, key, presence, absentValue, sceneDefault, limits) \
    template <>                                                                                        \
    struct SceneSettingTraits<SceneSetting::name> {                                                    \
        using Stored = StoredType;                                                                     \
        using Value = SceneType;                                                                       \
        static constexpr const char* kKey = key;                                                       \
        static constexpr SettingPresence kPresence = SettingPresence::presence;                        \
        static constexpr std::optional<SettingBounds> kRange = limits;                                  \
        static Stored storedDefault() { return absentValue; }                                          \
    };
DADERUZ_SCENE_SETTINGS(DADERUZ_SETTING_TRAITS)
#undef DADERUZ_SETTING_TRAITS

// ---- stored and drawn forms ----

template <class Scene, class Stored>
[[nodiscard]] Scene toScene(const Stored& value)
{
    return value;
}
// A camera position name outside the nine gives bottomLeft.
template <>
[[nodiscard]] inline CameraPosition::Position toScene<CameraPosition::Position>(const std::string& name)
{
    return CameraPosition::fromRawValue(name).value_or(CameraPosition::Position::bottomLeft);
}

template <class Value>
[[nodiscard]] const Value& toStored(const Value& value)
{
    return value;
}
[[nodiscard]] inline std::string toStored(CameraPosition::Position position)
{
    return std::string(CameraPosition::rawValue(position));
}

// A number of setting S as the description's reader keeps it: within the
// row's range, a value that is not finite reading as the row's default.
template <SceneSetting S>
[[nodiscard]] typename SceneSettingTraits<S>::Stored withinSettingRange(typename SceneSettingTraits<S>::Stored value)
{
    using Traits = SceneSettingTraits<S>;
    return withinRange(std::move(value), Traits::kRange).value_or(Traits::storedDefault());
}

// ---- the zoom blocks ----

// The most zoom blocks a project holds: the "scenes" row's range. A
// description with more is not read, a save writes none and the editor adds
// none beyond it, so that the largest description the editor writes is one
// its reader takes (ProjectInfo::kMaxFileBytes). No description read before
// the bound is refused for it: blocks with the application's identities
// (36-character UUIDs) at their shortest, written compact, fit at most
// 62,126 into the 8 MiB the reader took then.
inline constexpr std::size_t kMaxZoomBlocks =
    static_cast<std::size_t>(SceneSettingTraits<SceneSetting::scenes>::kRange->maximum);
// Whether a project may hold `count` zoom blocks.
[[nodiscard]] constexpr bool holdsZoomBlocks(std::size_t count) { return count <= kMaxZoomBlocks; }

// A zoom block read from a description made sound: every field within its
// row's range (zoom within kZoomBlockZoom, a zoom that is not finite reading
// as kFallbackBlockZoom; times not negative, a time that is not finite
// reading as 0), reversed times swapped; a fixed point that is not finite is
// dropped, and the block then zooms automatically.
[[nodiscard]] TimelineZoomGroup withinRanges(TimelineZoomGroup block);

// The step that ends every read of a description's blocks (the archive's,
// a folder's, a recovered one's): refused with base::json::DecodeError
// beyond kMaxZoomBlocks, else each block withinRanges.
[[nodiscard]] ZoomBlocks soundZoomBlocks(ZoomBlocks blocks);

// The blocks (each already withinRanges) in ascending start order, as the
// scene keeps them (equal starts keep their order), with their times clamped
// to a recording of `duration` seconds: a block reaching past the end ends
// there; a block that starts at or after the end is left out (nothing of it
// can be shown, played or chosen). A duration that is not finite and above 0
// clamps nothing.
[[nodiscard]] std::vector<TimelineZoomGroup> withinRecording(std::vector<TimelineZoomGroup> blocks,
                                                             double duration);

} // namespace daderuz::project
