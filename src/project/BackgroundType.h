// The kind of background the editor draws behind the screen video.
//
// Stored in "project.json" under "background_type" as its raw value
// ("Wallpaper", "Gradient", "Color"); any other text fails the decoding.
// Plain value; thread-safe.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "base/RawValue.h"

#include <array>
#include <optional>
#include <string_view>

namespace daderuz::project {

enum class BackgroundType {
    wallpaper,
    gradient,
    color,
};

inline constexpr std::array<BackgroundType, 3> kAllBackgroundTypes{BackgroundType::wallpaper, BackgroundType::gradient,
                                                                   BackgroundType::color};

constexpr std::string_view rawValue(BackgroundType t)
{
    constexpr std::array<std::string_view, 3> names{"Wallpaper", "Gradient", "Color"};
    return names[static_cast<std::size_t>(t)];
}

// Exact, case-sensitive match of a raw value; none for any other text.
constexpr std::optional<BackgroundType> backgroundTypeFromRawValue(std::string_view raw)
{
    return base::caseWithRawValue(kAllBackgroundTypes, raw);
}

// JSON: the raw value. Decoding throws base::json::DecodeError for any other
// value.
void to_json(nlohmann::ordered_json& j, BackgroundType t);
void from_json(const nlohmann::ordered_json& j, BackgroundType& t);

} // namespace daderuz::project
