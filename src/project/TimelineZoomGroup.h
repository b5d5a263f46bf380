// One zoom block of a project's timeline, stored in the "scenes" list of the
// project description. A block covers [startTime, endTime] seconds of the
// screen video, zooms by `zoom`, and centres on `scalePoint` (pixels of the
// recorded area, origin top left) when the user fixed one.
//
// Once made, a block's identity (`id`), times, type and flags stay as they
// are; an edit of those builds a new block. Only `zoom` and `scalePoint` are
// changed in place.
//
// JSON form: an object with the keys "start_time", "end_time", "zoom",
// "type", "id", "is_disabled", "is_manual" and, when present, "scale_point"
// ([x, y]), in that order. "zoom" is printed from the float with the shortest
// text that reads back to the same float. Reading needs every key but
// "scale_point" with its JSON type (a missing or null "scale_point" gives
// none) and ignores other keys; a zoom beyond the float's range reads as the
// largest float of its sign (the description's reader clamps blocks further,
// SceneSettingsTable.h). Failures throw nlohmann::json exceptions: a missing
// key, a wrong JSON type, and, when writing, a value that is not a finite
// number (JSON has no such number). The reader or writer of the whole file
// catches them and reports an error.
// Plain value; thread-safe.
#pragma once

#include "base/Point.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace daderuz::project {

struct TimelineZoomGroup {
    // The type of every block the application makes.
    static constexpr const char* kZoomType = "ZOOM";

    double startTime = 0; // seconds
    double endTime = 0;   // seconds
    float zoom = 1;
    std::string type = kZoomType;
    std::string id;
    bool isDisabled = false;
    bool isManual = false; // the user set scalePoint
    std::optional<base::Point> scalePoint;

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
void from_json(const nlohmann::ordered_json& j, TimelineZoomGroup& g);

} // namespace daderuz::project
