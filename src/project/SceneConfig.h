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
// default; unknown keys are ignored. Every number read is clamped to the
// range its panel offers and every zoom block made sound
// (soundZoomBlocks, SceneSettingsTable.h: a "scenes" list of more than
// kMaxZoomBlocks blocks is refused). The text is read by DescriptionText;
// from_json reads a value through it. Decoding throws
// base::json::DecodeError or a nlohmann::json exception; the reader of the
// file turns it into an error.
//
// The members, their keys, types and defaults are the rows of
// SceneSettingsTable.h. snapshotForSaving() is what a save writes of a
// scene's snapshot (the scene's own motion intensity stays the scene's).
//
// Plain values; thread-safe.
#pragma once

#include "base/Result.h"
#include "project/BackgroundType.h"
#include "project/CameraPosition.h"
#include "project/CursorType.h"
#include "project/DescriptionText.h"
#include "project/SceneSettingsTable.h"
#include "project/TimelineZoomGroup.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace daderuz::project {

struct SceneConfig {
    static constexpr const char* kDefaultGradientStyleName = project::kDefaultGradientStyleName;
    static constexpr float kDefaultRotationIntensity = project::kDefaultRotationIntensity;
    static constexpr double kMotionIntensity = kDefaultMotionIntensity;

#define DADERUZ_STORED_SETTING(name, StoredType, SceneType, key, presence, storedDefault, ...) \
    StoredType name = storedDefault;
    DADERUZ_SCENE_SETTINGS(DADERUZ_STORED_SETTING)
#undef DADERUZ_STORED_SETTING

    // The values a new project writes.
    [[nodiscard]] static SceneConfig newProject();
    // What a save writes of a scene's snapshot: the settings the scene keeps
    // for itself (the motion intensity) are written as their defaults.
    [[nodiscard]] SceneConfig snapshotForSaving() const;

    friend bool operator==(const SceneConfig&, const SceneConfig&) = default;
};

// The settings of a "scene_config" object as DescriptionText read it: every
// member but the zoom blocks in `settings`, the blocks taken aside in
// `blocks`. Throws base::json::DecodeError (or a nlohmann::json exception)
// naming the key that cannot be read.
[[nodiscard]] SceneConfig readSceneConfig(const nlohmann::ordered_json& settings,
                                          std::optional<TakenZoomBlocks> blocks);

void to_json(nlohmann::ordered_json& j, const SceneConfig& c);
void from_json(const nlohmann::ordered_json& j, SceneConfig& c);

} // namespace daderuz::project
