/*
 * Encodes and decodes the cursor fingerprint and description as JSON objects. Points and sizes
 * become two-number arrays, and the nested identifier and type go through their own converters.
 */
#include "project/CursorInfo.h"

#include "base/Json.h"

#include <fmt/format.h>

namespace daderuz::project {

namespace {

using base::json::Json;

// Points and sizes are written as [a, b], the form readPair reads back.
Json pair(double a, double b) { return Json::array({a, b}); }

// The first two numbers of an array of at least two.
std::pair<double, double> readPair(const Json& object, std::string_view key)
{
    const Json& v = base::json::requireMember(object, key);
    // Entries beyond the first two are accepted and ignored: [3, 4, 5] reads as (3, 4).
    if (!v.is_array() || v.size() < 2)
        throw base::json::DecodeError(fmt::format("\"{}\" must be an array of at least two numbers", key));
    return {base::json::asNumber(v[0], key), base::json::asNumber(v[1], key)};
}

} // namespace

void to_json(Json& j, const CursorIdentifier& id)
{
    // ordered_json keeps insertion order, so assigning the keys alphabetically is what makes the
    // output's keys sorted.
    j = Json::object();
    j["dataLength"] = id.dataLength;
    j["fullDataHash"] = id.fullDataHash;
    j["hotSpot"] = pair(id.hotSpot.x, id.hotSpot.y);
}

void from_json(const Json& j, CursorIdentifier& id)
{
    id.dataLength = base::json::requireInteger(j, "dataLength");
    id.fullDataHash = base::json::requireInteger(j, "fullDataHash");
    const auto [x, y] = readPair(j, "hotSpot");
    id.hotSpot = {x, y};
}

void to_json(Json& j, const CursorInfo& info)
{
    j = Json::object();
    j["hotSpot"] = pair(info.hotSpot.x, info.hotSpot.y);
    j["identifier"] = info.identifier;
    j["size"] = pair(info.size.width, info.size.height);
    j["type"] = info.type;
}

void from_json(const Json& j, CursorInfo& info)
{
    const auto [hx, hy] = readPair(j, "hotSpot");
    info.hotSpot = {hx, hy};
    // The identifier and type decode through their own from_json, so their errors come out of this
    // call.
    info.identifier = base::json::requireMember(j, "identifier").get<CursorIdentifier>();
    const auto [w, h] = readPair(j, "size");
    info.size = {w, h};
    info.type = base::json::requireMember(j, "type").get<CursorType>();
}

} // namespace daderuz::project
