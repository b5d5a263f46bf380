/*
 * Checks the mapping between StreamType and its raw integer. The values 0 to 3 give the four types
 * in order, and both the raw-value lookup and the JSON reader refuse everything else.
 */
#include "project/StreamType.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>

using daderuz::project::StreamType;
using daderuz::project::streamTypeFromRawValue;
using Json = nlohmann::ordered_json;

TEST(StreamType, RawValuesOutsideZeroToThreeGiveNone)
{
    const struct {
        std::int64_t raw;
        std::optional<StreamType> expected;
    } cases[] = {
        {0, StreamType::screen},
        {1, StreamType::window},
        {2, StreamType::application},
        {3, StreamType::area},
        {4, std::nullopt},
        {-1, std::nullopt},
        {std::int64_t{1} << 40, std::nullopt},
        {INT64_MIN, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(streamTypeFromRawValue(c.raw), c.expected) << c.raw;
}

TEST(StreamType, JsonIsTheRawIntegerAndAnythingElseFailsToDecode)
{
    EXPECT_EQ(Json(StreamType::application).dump(), "2");
    EXPECT_EQ(Json::parse("3").get<StreamType>(), StreamType::area);
    // Out-of-range integers, 2 to the 40th, the unsigned maximum, a float, a string, a boolean and
    // null each make get throw a JSON exception.
    for (const char* bad : {"5", "-1", "4", "18446744073709551615", "1099511627776", "2.0", "\"2\"", "true", "null"})
        EXPECT_THROW(Json::parse(bad).get<StreamType>(), nlohmann::json::exception) << bad;
}
