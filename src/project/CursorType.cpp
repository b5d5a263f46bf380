/*
 * Builds cursor types from a kind or a raw string and converts them to and from a JSON string.
 * Each built-in kind's name comes from its position in kBuiltInNames.
 */
#include "project/CursorType.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace daderuz::project {

namespace {

std::string builtInName(CursorType::Kind kind)
{
    if (kind == CursorType::Kind::custom)
        return {};
    // Kind::custom is 0 and the array starts at arrow, so the index is the kind minus one: arrow
    // (1) gives "arrow" at index 0, and other (20) gives "other" at index 19.
    return std::string(CursorType::kBuiltInNames[static_cast<std::size_t>(kind) - 1]);
}

} // namespace

CursorType::CursorType() : CursorType(Kind::other) {}

CursorType::CursorType(Kind kind) : m_kind(kind), m_raw(builtInName(kind)) {}

CursorType::CursorType(Kind kind, std::string raw) : m_kind(kind), m_raw(std::move(raw)) {}

CursorType CursorType::custom(std::string name) { return CursorType(Kind::custom, std::move(name)); }

CursorType CursorType::fromRawValue(std::string_view raw)
{
    // The built-in names are checked first and mapped back with the same offset, so index i gives
    // Kind i + 1.
    for (std::size_t i = 0; i < kBuiltInNames.size(); ++i)
        if (kBuiltInNames[i] == raw)
            return CursorType(static_cast<Kind>(i + 1));
    if (raw.starts_with("c_"))
        return custom(std::string(raw));
    return CursorType(Kind::other);
}

void to_json(nlohmann::ordered_json& j, const CursorType& t) { j = t.rawValue(); }

void from_json(const nlohmann::ordered_json& j, CursorType& t)
{
    // Only the type is checked; any string decodes, and unknown text falls back to `other`.
    if (!j.is_string())
        throw nlohmann::ordered_json::type_error::create(
            302, fmt::format("cursor type must be a string, but is {}", j.type_name()), &j);
    t = CursorType::fromRawValue(j.get_ref<const std::string&>());
}

} // namespace daderuz::project
