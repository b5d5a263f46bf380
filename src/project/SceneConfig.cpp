#include "project/SceneConfig.h"

#include "base/Json.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace daderuz::project {

namespace json = base::json;

namespace {

// ---- one setting's JSON form, by its stored type ----

json::Json encode(double v) { return v; }
json::Json encode(float v) { return json::floatNumber(v); }
json::Json encode(bool v) { return v; }
json::Json encode(const std::string& v) { return v; }
json::Json encode(BackgroundType v) { return v; }
json::Json encode(const ForcedCursorType& v) { return v ? json::Json(*v) : json::Json(nullptr); }
json::Json encode(const ZoomBlocks& v) { return v; }

template <class T>
T decode(const json::Json& v, const char* key);
template <>
double decode<double>(const json::Json& v, const char* key)
{
    return json::asNumber(v, key);
}
template <>
float decode<float>(const json::Json& v, const char* key)
{
    // Saturated into the float's range (a narrowing beyond it is undefined);
    // the reader then clamps it to the setting's range.
    constexpr double kFloatMax = std::numeric_limits<float>::max();
    return static_cast<float>(std::clamp(json::asNumber(v, key), -kFloatMax, kFloatMax));
}
template <>
bool decode<bool>(const json::Json& v, const char* key)
{
    return json::asBool(v, key);
}
template <>
std::string decode<std::string>(const json::Json& v, const char* key)
{
    return json::asString(v, key);
}
template <>
BackgroundType decode<BackgroundType>(const json::Json& v, const char*)
{
    return v.get<BackgroundType>();
}
template <>
ForcedCursorType decode<ForcedCursorType>(const json::Json& v, const char*)
{
    return v.get<CursorType>();
}
template <>
ZoomBlocks decode<ZoomBlocks>(const json::Json& v, const char* key)
{
    if (!v.is_array())
        throw json::DecodeError("\"" + std::string(key) + "\": expected an array");
    checkZoomBlockCount(v.size());
    return v.get<ZoomBlocks>();
}

// A required key must be there and not null; an optional one absent or null
// reads as `fallback`.
template <class T>
T read(const json::Json& j, const char* key, SettingPresence presence, const T& fallback)
{
    if (presence == SettingPresence::required)
        return decode<T>(json::requireMember(j, key), key);
    const json::Json* v = json::optionalMember(j, key);
    return v ? decode<T>(*v, key) : fallback;
}

} // namespace

void checkZoomBlockCount(std::size_t count)
{
    if (count > kMaxZoomBlocks)
        throw json::DecodeError(
            fmt::format("\"scenes\": {} zoom blocks, more than the {} a project holds", count, kMaxZoomBlocks));
}

SceneConfig SceneConfig::newProject()
{
    SceneConfig c;
    c.cameraCornerRadius = 20.0;
    return c;
}

SceneConfig SceneConfig::snapshotForSaving() const
{
    const SceneConfig defaults;
    SceneConfig c = *this;
#define DADERUZ_SAVED_SETTING(name, StoredType, SceneType, key, presence, ...) \
    if (SettingPresence::presence == SettingPresence::sceneOwn)                \
        c.name = defaults.name;
    DADERUZ_SCENE_SETTINGS(DADERUZ_SAVED_SETTING)
#undef DADERUZ_SAVED_SETTING
    return c;
}

void to_json(nlohmann::ordered_json& j, const SceneConfig& c)
{
    // Built aside, as the zoom groups are: a value that cannot be written
    // throws, and `j` may be a value the library is still constructing.
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
#define DADERUZ_WRITE_SETTING(name, StoredType, SceneType, key, ...) out[key] = encode(c.name);
    DADERUZ_SCENE_SETTINGS(DADERUZ_WRITE_SETTING)
#undef DADERUZ_WRITE_SETTING
    j = std::move(out);
}

void from_json(const nlohmann::ordered_json& j, SceneConfig& c)
{
    const SceneConfig d; // the values of absent keys
    SceneConfig r;
    // Every number within the range its panel offers; one that is not finite
    // reads as the absent key's value. Each zoom block is made sound
    // (SceneSettingsTable.h); the scene's loader clamps the blocks to the
    // recording once it knows its length.
#define DADERUZ_READ_SETTING(name, StoredType, SceneType, key, presence, storedDefault, sceneDefault, limits) \
    r.name = withinRange(read<StoredType>(j, key, SettingPresence::presence, d.name), limits).value_or(d.name);
    DADERUZ_SCENE_SETTINGS(DADERUZ_READ_SETTING)
#undef DADERUZ_READ_SETTING
    for (TimelineZoomGroup& block : r.scenes)
        block = withinRanges(std::move(block));
    c = std::move(r);
}

} // namespace daderuz::project
