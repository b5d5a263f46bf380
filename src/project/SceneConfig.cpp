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

// The zoom blocks of the object being read, taken from its text aside.
using Taken = std::optional<TakenZoomBlocks>;

template <class T>
T decode(const json::Json& v, const char* key, Taken& taken);
template <>
double decode<double>(const json::Json& v, const char* key, Taken&)
{
    return json::asNumber(v, key);
}
template <>
float decode<float>(const json::Json& v, const char* key, Taken&)
{
    // Saturated into the float's range (a narrowing beyond it is undefined);
    // the reader then clamps it to the setting's range.
    constexpr double kFloatMax = std::numeric_limits<float>::max();
    return static_cast<float>(std::clamp(json::asNumber(v, key), -kFloatMax, kFloatMax));
}
template <>
bool decode<bool>(const json::Json& v, const char* key, Taken&)
{
    return json::asBool(v, key);
}
template <>
std::string decode<std::string>(const json::Json& v, const char* key, Taken&)
{
    return json::asString(v, key);
}
template <>
BackgroundType decode<BackgroundType>(const json::Json& v, const char*, Taken&)
{
    return v.get<BackgroundType>();
}
template <>
ForcedCursorType decode<ForcedCursorType>(const json::Json& v, const char*, Taken&)
{
    return v.get<CursorType>();
}
template <>
ZoomBlocks decode<ZoomBlocks>(const json::Json& v, const char* key, Taken& taken)
{
    if (!v.is_array())
        throw json::DecodeError("\"" + std::string(key) + "\": expected an array");
    // An array stands for the blocks the text's reader took aside.
    if (!taken)
        throw json::DecodeError("\"" + std::string(key) + "\": the zoom blocks were not read");
    ZoomBlocks blocks = std::move(taken->blocks);
    if (taken->unreadable && holdsZoomBlocks(blocks.size())) // beyond the bound, the bound is said
        throw json::DecodeError(*taken->unreadable);
    taken.reset();
    return soundZoomBlocks(std::move(blocks));
}

// A required key must be there and not null; an optional one absent or null
// reads as `fallback`.
template <class T>
T read(const json::Json& j, const char* key, SettingPresence presence, const T& fallback, Taken& taken)
{
    if (presence == SettingPresence::required)
        return decode<T>(json::requireMember(j, key), key, taken);
    const json::Json* v = json::optionalMember(j, key);
    return v ? decode<T>(*v, key, taken) : fallback;
}

} // namespace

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

SceneConfig readSceneConfig(const json::Json& settings, std::optional<TakenZoomBlocks> blocks)
{
    const SceneConfig d; // the values of absent keys
    SceneConfig r;
    // Every number within the range its panel offers; one that is not finite
    // reads as the absent key's value. The zoom blocks are held to their
    // bound and their fields' ranges (soundZoomBlocks); the scene's loader
    // ends them within the recording once it knows its length.
#define DADERUZ_READ_SETTING(name, StoredType, SceneType, key, presence, storedDefault, sceneDefault, limits) \
    r.name = withinRange(read<StoredType>(settings, key, SettingPresence::presence, d.name, blocks), limits)   \
                 .value_or(d.name);
    DADERUZ_SCENE_SETTINGS(DADERUZ_READ_SETTING)
#undef DADERUZ_READ_SETTING
    return r;
}

void from_json(const nlohmann::ordered_json& j, SceneConfig& c)
{
    auto text = DescriptionText::read(j.dump(), DescriptionText::BlocksAt::sceneConfig);
    if (!text)
        throw json::DecodeError(text.error().message);
    c = readSceneConfig(text->document, std::move(text->scenes));
}

} // namespace daderuz::project
