/*
 * Checks how a timeline zoom block is written to and read from JSON: key order and number format
 * on writing, which keys and types the reader requires, that floats come back unchanged, and how
 * blocks compare and are created. Reading goes through zoomBlockReadBack, which places the block
 * inside a whole project description and decodes that. Each case therefore meets the same reader
 * and range limits as a saved file. Failures come back as Result errors whose messages name the
 * block and the key.
 */
#include "project/TimelineZoomGroup.h"

#include "project/ProjectInfo.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <regex>

using daderuz::base::Point;
using daderuz::project::TimelineZoomGroup;
using Json = nlohmann::ordered_json;

namespace {

// A fixed block with its times, zoom and id set. The type, flags and scale point keep their
// defaults, which the encoding test expects as ZOOM, false, false and absent.
TimelineZoomGroup sample()
{
    TimelineZoomGroup g;
    g.startTime = 1.5;
    g.endTime = 4.25;
    g.zoom = 1.1f;
    g.id = "0A4C3B9E-6D1F-4E3A-9B7C-2F1D0E5A8C77";
    return g;
}

// Sample's JSON with one key set: the key is added if new and replaced if already present.
Json withKey(const char* key, const Json& value)
{
    Json j = sample();
    j[key] = value;
    return j;
}

// The one block of a description holding `block`, as its reader reads it
// (made sound), or the reason it is refused.
daderuz::base::Result<TimelineZoomGroup> zoomBlockReadBack(const Json& block)
{
    // Only a name is set, so the rest of the encoded description holds defaults; its scenes array
    // is then replaced by the single block.
    daderuz::project::ProjectInfo info;
    info.name = "Blocks";
    Json doc = Json::parse(info.encode().value());
    doc["scene_config"]["scenes"] = Json::array({block});
    auto read = daderuz::project::ProjectInfo::decode(doc.dump());
    if (!read)
        return std::unexpected(read.error());
    // A description that decodes holds the block at index 0, as read after the reader's range
    // limits.
    return read->sceneConfig.scenes.at(0);
}

} // namespace

TEST(TimelineZoomGroup, EncodesKeysInTableOrderWithShortestFloatAndNoAbsentPoint)
{
    // Keys follow the table order, zoom 1.1f prints as 1.1 rather than its longer double
    // expansion, and an absent scale point writes no key.
    EXPECT_EQ(Json(sample()).dump(),
              R"({"start_time":1.5,"end_time":4.25,"zoom":1.1,"type":"ZOOM",)"
              R"("id":"0A4C3B9E-6D1F-4E3A-9B7C-2F1D0E5A8C77","is_disabled":false,"is_manual":false})");
    auto g = sample();
    g.isManual = true;
    g.scalePoint = Point{0.25, 0.75};
    const Json j = g;
    // Once set, the scale point is written as the last key.
    EXPECT_EQ(j.back().dump(), "[0.25,0.75]");
    EXPECT_EQ(zoomBlockReadBack(j), g);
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
        {"zoom beyond float, held to the panel's range", withKey("zoom", 1e300), true, std::nullopt},
        {"not an object", Json::array({1, 2}), false, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto g = zoomBlockReadBack(c.json);
        ASSERT_EQ(g.has_value(), c.ok) << c.name;
        if (c.ok)
            EXPECT_EQ(g->scalePoint, c.scalePoint) << c.name;
        else // the reason names the block and its key
            EXPECT_NE(g.error().message.find("block 0"), std::string::npos) << g.error().message;
    }
    // Removing any of the seven required keys is refused, and the message names the missing key.
    for (const char* key : {"start_time", "end_time", "zoom", "type", "id", "is_disabled", "is_manual"}) {
        Json j = sample();
        j.erase(key);
        const auto g = zoomBlockReadBack(j);
        ASSERT_FALSE(g) << "missing " << key;
        EXPECT_NE(g.error().message.find(std::string("\"") + key + "\": required key is missing"), std::string::npos)
            << g.error().message;
    }
}

TEST(TimelineZoomGroup, FloatsReadBackExactlyAndNonFiniteValuesAreNotWritten)
{
    // Values next to 1 and 4, the panel's bounds, check that each float survives a text round trip
    // without being moved by the range clamp.
    for (float z : {1.1f, 2.0f, 3.3333333f, 1.0000001f, 3.9999998f}) { // within the zoom panel's range
        auto g = sample();
        g.zoom = z;
        EXPECT_EQ(zoomBlockReadBack(Json::parse(Json(g).dump())).value().zoom, z);
    }
    Json out;
    auto g = sample();
    // An infinite zoom, and below it a NaN coordinate of the scale point, each make encoding throw
    // instead of writing a value JSON cannot hold.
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
    // A default Point differs from no point at all, so whether the optional is present counts
    // toward equality.
    b.scalePoint = Point{};
    EXPECT_NE(a, b);
    b = a;
    b.isDisabled = true;
    EXPECT_NE(a, b);
}

TEST(TimelineZoomGroup, MadeBlocksGetAFreshUpperCaseUuid)
{
    // The two made blocks must get different ids. Each id is an upper-case hex UUID, the type is
    // ZOOM, and the flags and the point stay unset.
    const auto a = TimelineZoomGroup::make(0, 2, 2.0f);
    const auto b = TimelineZoomGroup::make(0, 2, 2.0f);
    EXPECT_TRUE(std::regex_match(a.id, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")))
        << a.id;
    EXPECT_NE(a.id, b.id);
    EXPECT_EQ(a.type, "ZOOM");
    EXPECT_FALSE(a.isDisabled || a.isManual || a.scalePoint);
}
