// What a recording captured: a whole screen, a window, an application or an
// area. Stored in projects as its raw integer (record metadata, recording
// parameters, recording requests).
//
// JSON form: the raw integer as a single value. Decoding throws a
// nlohmann::json exception for anything but an integer from 0 to 3; the
// reader of a whole file catches it and reports the file as unreadable.
// Plain value; thread-safe.
#pragma once

#include "base/RawValue.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace daderuz::project {

enum class StreamType : int {
    screen = 0,
    window = 1,
    application = 2,
    area = 3,
};

inline constexpr std::array<StreamType, 4> kAllStreamTypes{
    StreamType::screen, StreamType::window, StreamType::application, StreamType::area};

constexpr int rawValue(StreamType t) { return static_cast<int>(t); }

// The case of a raw value; none outside 0...3, negative values included.
constexpr std::optional<StreamType> streamTypeFromRawValue(std::int64_t raw)
{
    return base::caseWithRawValue(kAllStreamTypes, raw);
}

constexpr std::string_view caseName(StreamType t)
{
    constexpr std::array<std::string_view, 4> names{"screen", "window", "application", "area"};
    return names[static_cast<std::size_t>(t)];
}

void to_json(nlohmann::ordered_json& j, StreamType t);
void from_json(const nlohmann::ordered_json& j, StreamType& t);

} // namespace daderuz::project
