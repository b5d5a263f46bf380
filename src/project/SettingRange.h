// The range a stored number is held to and whether its key must be there:
// the columns that the rows of the scene settings (SceneSettingsTable.h) and
// of a zoom block's fields (TimelineZoomGroup.h) share.
//
// Plain constants and pure functions; thread-safe.
#pragma once

#include <algorithm>
#include <cmath>
#include <optional>
#include <type_traits>

namespace daderuz::project {

// The closed range a panel offers for a number.
struct SettingBounds {
    double minimum = 0;
    double maximum = 0;
};
inline constexpr std::optional<SettingBounds> bounds(double minimum, double maximum)
{
    return SettingBounds{minimum, maximum};
}
inline constexpr std::optional<SettingBounds> kUnbounded{};

// required: the reader fails without the key; optional: absent or null
// reads as the row's default; sceneOwn: optional, and a save writes the
// default whatever the scene holds (scene settings only).
enum class SettingPresence { required, optional, sceneOwn };

// `value` within `limits` (unchanged without limits); a number that is not
// finite gives none.
template <class Value>
[[nodiscard]] std::optional<Value> withinRange(Value value, const std::optional<SettingBounds>& limits)
{
    if constexpr (std::is_floating_point_v<Value>) {
        if (!std::isfinite(value))
            return std::nullopt;
        if (limits)
            return static_cast<Value>(std::clamp(static_cast<double>(value), limits->minimum, limits->maximum));
    }
    return value;
}

} // namespace daderuz::project
