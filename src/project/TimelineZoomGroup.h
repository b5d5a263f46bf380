// One zoom block of a project's timeline, stored in the "scenes" list of the
// project description. A block covers [startTime, endTime] seconds of the
// screen video, zooms by `zoom`, and centres on `scalePoint` (pixels of the
// recorded area, origin top left) when the user fixed one.
//
// Once made, a block's identity (`id`), times, type and flags stay as they
// are; an edit of those builds a new block. Only `zoom` and `scalePoint` are
// changed in place.
//
// A block's fields are the rows below, each defined once: member, type,
// key in the "scenes" list, presence, the range a read value is held to, the
// value a number that is not finite reads as, and the value a new block
// starts with. The writer (to_json), the description's reader
// (DescriptionText.cpp) and the checks of a read block (withinRanges,
// SceneSettingsTable.h) are all made from these rows.
//
// JSON form: an object with the row keys in row order, "scale_point" ([x, y])
// only when there is one. "zoom" is printed from the float with the shortest
// text that reads back to the same float. Reading needs every required key
// with its JSON type (a missing or null "scale_point" gives none), takes a
// repeated key's last value and ignores other keys; a zoom beyond the
// float's range reads as the largest float of its sign. Writing a value that
// is not a finite number throws a nlohmann::json exception (JSON has no such
// number); the writer of the whole file catches it and reports an error.
// Plain value; thread-safe.
#pragma once

#include "base/Point.h"
#include "project/SettingRange.h"

#include <nlohmann/json_fwd.hpp>

#include <limits>
#include <optional>
#include <string>

namespace daderuz::project {

// The zoom panel's range for a zoom block's zoom factor, and the zoom a
// value that is not finite reads as.
inline constexpr SettingBounds kZoomBlockZoom{1, 4};
inline constexpr float kFallbackBlockZoom = 2;
// A time is never before the recording's start.
inline constexpr std::optional<SettingBounds> kBlockTimes = bounds(0, std::numeric_limits<double>::infinity());

// A row: X(member, Type, "json_key", presence, range, notFinite, initial)
// clang-format off
#define DADERUZ_ZOOM_BLOCK_FIELDS(X) \
    X(startTime, double, "start_time", required, ::daderuz::project::kBlockTimes, 0.0, 0.0) /* seconds */ \
    X(endTime, double, "end_time", required, ::daderuz::project::kBlockTimes, 0.0, 0.0) /* seconds */ \
    X(zoom, float, "zoom", required, std::optional(::daderuz::project::kZoomBlockZoom), \
      ::daderuz::project::kFallbackBlockZoom, 1.0f) \
    X(type, std::string, "type", required, ::daderuz::project::kUnbounded, std::string(), \
      ::daderuz::project::TimelineZoomGroup::kZoomType) \
    X(id, std::string, "id", required, ::daderuz::project::kUnbounded, std::string(), std::string()) \
    X(isDisabled, bool, "is_disabled", required, ::daderuz::project::kUnbounded, false, false) \
    X(isManual, bool, "is_manual", required, ::daderuz::project::kUnbounded, false, false) /* the user set scalePoint */ \
    X(scalePoint, std::optional<::daderuz::base::Point>, "scale_point", optional, ::daderuz::project::kUnbounded, \
      std::nullopt, std::nullopt)
// clang-format on

struct TimelineZoomGroup {
    // The type of every block the application makes.
    static constexpr const char* kZoomType = "ZOOM";

#define DADERUZ_ZOOM_BLOCK_MEMBER(name, Type, key, presence, range, notFinite, initial) Type name = initial;
    DADERUZ_ZOOM_BLOCK_FIELDS(DADERUZ_ZOOM_BLOCK_MEMBER)
#undef DADERUZ_ZOOM_BLOCK_MEMBER

    // A fresh identity: the upper-case text of a new random UUID.
    [[nodiscard]] static std::string newId();
    // An enabled automatic block of type "ZOOM" with a fresh identity and no
    // fixed point.
    [[nodiscard]] static TimelineZoomGroup make(double startTime, double endTime, float zoom);
    // The zoom a stored number reads as: saturated into the float's range.
    [[nodiscard]] static float storedZoom(double value);

    // All eight fields equal; identities are compared first, as they tell
    // most blocks apart.
    friend bool operator==(const TimelineZoomGroup& a, const TimelineZoomGroup& b);
};

void to_json(nlohmann::ordered_json& j, const TimelineZoomGroup& g);

} // namespace daderuz::project
