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

constexpr const char* kStartTime = "start_time";
constexpr const char* kEndTime = "end_time";
constexpr const char* kZoom = "zoom";
constexpr const char* kType = "type";
constexpr const char* kId = "id";
constexpr const char* kIsDisabled = "is_disabled";
constexpr const char* kIsManual = "is_manual";
constexpr const char* kScalePoint = "scale_point";

double finite(double v, const char* what)
{
    if (!std::isfinite(v))
        throw Json::other_error::create(
            599, fmt::format("cannot write \"{}\" of a zoom block: {} is not a finite number", what, v),
            static_cast<const Json*>(nullptr));
    return v;
}

const Json& required(const Json& j, const char* key)
{
    const auto it = j.find(key);
    if (it == j.end())
        throw Json::out_of_range::create(403, fmt::format("key '{}' not found", key), &j);
    return *it;
}

[[noreturn]] void wrongType(const Json& v, const char* key, const char* expected)
{
    throw Json::type_error::create(
        302, fmt::format("\"{}\" must be {}, but is {}", key, expected, v.type_name()), &v);
}

double number(const Json& v, const char* key)
{
    if (!v.is_number())
        wrongType(v, key, "a number");
    return v.get<double>();
}

bool boolean(const Json& v, const char* key)
{
    if (!v.is_boolean())
        wrongType(v, key, "a boolean");
    return v.get<bool>();
}

std::string string(const Json& v, const char* key)
{
    if (!v.is_string())
        wrongType(v, key, "a string");
    return v.get<std::string>();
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
    out[kStartTime] = finite(g.startTime, kStartTime);
    out[kEndTime] = finite(g.endTime, kEndTime);
    out[kZoom] = base::json::floatNumber(static_cast<float>(finite(g.zoom, kZoom)));
    out[kType] = g.type;
    out[kId] = g.id;
    out[kIsDisabled] = g.isDisabled;
    out[kIsManual] = g.isManual;
    if (g.scalePoint)
        out[kScalePoint] = Json::array({finite(g.scalePoint->x, kScalePoint), finite(g.scalePoint->y, kScalePoint)});
    j = std::move(out);
}

void from_json(const Json& j, TimelineZoomGroup& g)
{
    if (!j.is_object())
        throw Json::type_error::create(302, fmt::format("a zoom block must be an object, but is {}", j.type_name()),
                                       &j);
    TimelineZoomGroup out;
    out.startTime = number(required(j, kStartTime), kStartTime);
    out.endTime = number(required(j, kEndTime), kEndTime);
    out.zoom = TimelineZoomGroup::storedZoom(number(required(j, kZoom), kZoom));
    out.type = string(required(j, kType), kType);
    out.id = string(required(j, kId), kId);
    out.isDisabled = boolean(required(j, kIsDisabled), kIsDisabled);
    out.isManual = boolean(required(j, kIsManual), kIsManual);
    if (const auto it = j.find(kScalePoint); it != j.end() && !it->is_null()) {
        if (!it->is_array())
            wrongType(*it, kScalePoint, "an array [x, y]");
        if (it->size() != 2)
            throw Json::type_error::create(
                302, fmt::format("\"scale_point\" must hold two numbers, but holds {}", it->size()), &*it);
        out.scalePoint = base::Point{number((*it)[0], kScalePoint), number((*it)[1], kScalePoint)};
    }
    g = std::move(out);
}

} // namespace daderuz::project
