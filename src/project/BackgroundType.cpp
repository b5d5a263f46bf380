/*
 * Converts BackgroundType to and from its JSON string through the raw-value helpers.
 */
#include "project/BackgroundType.h"

#include "base/Json.h"

#include <fmt/format.h>

namespace daderuz::project {

void to_json(nlohmann::ordered_json& j, BackgroundType t) { j = std::string(rawValue(t)); }

void from_json(const nlohmann::ordered_json& j, BackgroundType& t)
{
    const std::string raw = base::json::asString(j, "background_type");
    // Matching is exact, so "color" in lower case is rejected with the message below.
    const auto parsed = backgroundTypeFromRawValue(raw);
    if (!parsed)
        throw base::json::DecodeError(fmt::format("\"background_type\": unknown background type \"{}\"", raw));
    t = *parsed;
}

} // namespace daderuz::project
