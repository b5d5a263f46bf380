#include "project/TimelineZoomGroup.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <regex>

using daderuz::base::Point;
using daderuz::project::TimelineZoomGroup;
using Json = nlohmann::ordered_json;

namespace {

TimelineZoomGroup sample()
{
    TimelineZoomGroup g;
    g.startTime = 1.5;
    g.endTime = 4.25;
    g.zoom = 1.1f;
    g.id = "0A4C3B9E-6D1F-4E3A-9B7C-2F1D0E5A8C77";
    return g;
}

Json withKey(const char* key, const Json& value)
{
    Json j = sample();
    j[key] = value;
    return j;
}

} // namespace

TEST(TimelineZoomGroup, EncodesKeysInTableOrderWithShortestFloatAndNoAbsentPoint)
{
    EXPECT_EQ(Json(sample()).dump(),
              R"({"start_time":1.5,"end_time":4.25,"zoom":1.1,"type":"ZOOM",)"
              R"("id":"0A4C3B9E-6D1F-4E3A-9B7C-2F1D0E5A8C77","is_disabled":false,"is_manual":false})");
    auto g = sample();
    g.isManual = true;
    g.scalePoint = Point{0.25, 0.75};
    const Json j = g;
    EXPECT_EQ(j.back().dump(), "[0.25,0.75]");
    EXPECT_EQ(j.get<TimelineZoomGroup>(), g);
}

TEST(TimelineZoomGroup, DecodingFollowsTheKeyRules)
{
    const struct {
        const char* name;
        Json json;
        bool ok;
        std::optional<Point> scalePoint;
    } cases[] = {
        {"scale_point absent", sample(), true, std::nullopt},
        {"scale_point null", withKey("scale_point", nullptr), true, std::nullopt},
        {"scale_point pair", withKey("scale_point", Json::array({0.25, 0.75})), true, Point{0.25, 0.75}},
        {"extra key", withKey("colour", "green"), true, std::nullopt},
        {"integer times", withKey("start_time", 2), true, std::nullopt},
        {"scale_point of three", withKey("scale_point", Json::array({1, 2, 3})), false, std::nullopt},
        {"scale_point object", withKey("scale_point", Json{{"x", 1}, {"y", 2}}), false, std::nullopt},
        {"flag as number", withKey("is_disabled", 0), false, std::nullopt},
        {"time as text", withKey("end_time", "4"), false, std::nullopt},
        {"null required", withKey("id", nullptr), false, std::nullopt},
        {"zoom beyond float, saturated", withKey("zoom", 1e300), true, std::nullopt},
        {"not an object", Json::array({1, 2}), false, std::nullopt},
    };
    for (const auto& c : cases) {
        if (c.ok) {
            TimelineZoomGroup g;
            ASSERT_NO_THROW(g = c.json.get<TimelineZoomGroup>()) << c.name;
            EXPECT_EQ(g.scalePoint, c.scalePoint) << c.name;
        } else {
            EXPECT_THROW(c.json.get<TimelineZoomGroup>(), nlohmann::json::exception) << c.name;
        }
    }
    for (const char* key : {"start_time", "end_time", "zoom", "type", "id", "is_disabled", "is_manual"}) {
        Json j = sample();
        j.erase(key);
        EXPECT_THROW(j.get<TimelineZoomGroup>(), nlohmann::json::exception) << "missing " << key;
    }
}

TEST(TimelineZoomGroup, FloatsReadBackExactlyAndNonFiniteValuesAreNotWritten)
{
    for (float z : {0.1f, 1.1f, 2.0f, 3.3333333f, 0.39269906f, 1e-7f}) {
        auto g = sample();
        g.zoom = z;
        EXPECT_EQ(Json::parse(Json(g).dump()).get<TimelineZoomGroup>().zoom, z);
    }
    Json out;
    auto g = sample();
    g.zoom = std::numeric_limits<float>::infinity();
    EXPECT_THROW(out = g, nlohmann::json::exception);
    g = sample();
    g.scalePoint = Point{std::nan(""), 1};
    EXPECT_THROW(out = g, nlohmann::json::exception);
}

TEST(TimelineZoomGroup, EqualityTakesEveryField)
{
    const auto a = sample();
    auto b = a;
    EXPECT_EQ(a, b);
    b.zoom = 1.2f;
    EXPECT_NE(a, b);
    b = a;
    b.scalePoint = Point{};
    EXPECT_NE(a, b);
    b = a;
    b.isDisabled = true;
    EXPECT_NE(a, b);
}

TEST(TimelineZoomGroup, MadeBlocksGetAFreshUpperCaseUuid)
{
    const auto a = TimelineZoomGroup::make(0, 2, 2.0f);
    const auto b = TimelineZoomGroup::make(0, 2, 2.0f);
    EXPECT_TRUE(std::regex_match(a.id, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")))
        << a.id;
    EXPECT_NE(a.id, b.id);
    EXPECT_EQ(a.type, "ZOOM");
    EXPECT_FALSE(a.isDisabled || a.isManual || a.scalePoint);
}
