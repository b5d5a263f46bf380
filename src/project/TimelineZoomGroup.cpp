#include "project/TimelineZoomGroup.h"

#include "base/Json.h"

#include <QUuid>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace daderuz::project {

namespace {

using Json = nlohmann::ordered_json;

double finite(double v, const char* what)
{
    if (!std::isfinite(v))
        throw Json::other_error::create(
            599, fmt::format("cannot write \"{}\" of a zoom block: {} is not a finite number", what, v),
            static_cast<const Json*>(nullptr));
    return v;
}

// One field's JSON form, by its type; none leaves the key out.
std::optional<Json> encode(double v, const char* key) { return Json(finite(v, key)); }
std::optional<Json> encode(float v, const char* key)
{
    return base::json::floatNumber(static_cast<float>(finite(v, key)));
}
std::optional<Json> encode(const std::string& v, const char*) { return Json(v); }
std::optional<Json> encode(bool v, const char*) { return Json(v); }
std::optional<Json> encode(const std::optional<base::Point>& v, const char* key)
{
    if (!v)
        return std::nullopt;
    return Json::array({finite(v->x, key), finite(v->y, key)});
}

} // namespace

std::string TimelineZoomGroup::newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
}

TimelineZoomGroup TimelineZoomGroup::make(double startTime, double endTime, float zoom)
{
    TimelineZoomGroup g;
    g.startTime = startTime;
    g.endTime = endTime;
    g.zoom = zoom;
    g.id = newId();
    return g;
}

float TimelineZoomGroup::storedZoom(double value)
{
    // Saturated into the float's range (a narrowing beyond it is undefined);
    // the description's reader then clamps it to the zoom panel's range.
    constexpr double kFloatMax = std::numeric_limits<float>::max();
    return static_cast<float>(std::isnan(value) ? value : std::clamp(value, -kFloatMax, kFloatMax));
}

bool operator==(const TimelineZoomGroup& a, const TimelineZoomGroup& b)
{
    return a.id == b.id && a.startTime == b.startTime && a.endTime == b.endTime && a.zoom == b.zoom
        && a.type == b.type && a.isDisabled == b.isDisabled && a.isManual == b.isManual
        && a.scalePoint == b.scalePoint;
}

void to_json(Json& j, const TimelineZoomGroup& g)
{
    // Built aside: a non-finite value throws, and `j` may be a value the
    // library is still constructing, whose memory nothing frees then.
    Json out = Json::object();
#define DADERUZ_WRITE_BLOCK_FIELD(name, Type, key, ...) \
    if (auto v = encode(g.name, key))                   \
        out[key] = std::move(*v);
    DADERUZ_ZOOM_BLOCK_FIELDS(DADERUZ_WRITE_BLOCK_FIELD)
#undef DADERUZ_WRITE_BLOCK_FIELD
    j = std::move(out);
}

} // namespace daderuz::project
