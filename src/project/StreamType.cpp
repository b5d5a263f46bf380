/*
 * Converts a StreamType to its raw integer in JSON and back, throwing a library exception for
 * anything that is not an integer naming one of the four cases.
 */
#include "project/StreamType.h"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

namespace daderuz::project {

void to_json(nlohmann::ordered_json& j, StreamType t) { j = rawValue(t); }

void from_json(const nlohmann::ordered_json& j, StreamType& t)
{
    // A number with a fractional form, such as 1.0, is refused here even when its value matches a
    // case.
    if (!j.is_number_integer())
        throw nlohmann::ordered_json::type_error::create(
            302, fmt::format("stream type must be an integer, but is {}", j.type_name()), &j);
    // An unsigned value beyond the signed range is no case either.
    const bool tooLarge = j.is_number_unsigned() && j.get<std::uint64_t>() > std::uint64_t(INT64_MAX);
    // An unsigned value above INT64_MAX is refused outright instead of being read as a signed
    // 64-bit integer.
    const std::optional<StreamType> value = tooLarge ? std::nullopt : streamTypeFromRawValue(j.get<std::int64_t>());
    if (!value)
        throw nlohmann::ordered_json::other_error::create(
            599, fmt::format("Cannot initialize StreamType from invalid Int value {}", j.dump()), &j);
    t = *value;
}

} // namespace daderuz::project
