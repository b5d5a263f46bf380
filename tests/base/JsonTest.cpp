/*
 * Tests the JSON helpers. The cases cover shortest float printing and refusal of non-finite
 * numbers when encoding. They also cover whole-second UTC date formatting and parsing with
 * offsets, member readers whose errors name the key, and a nesting limit on parse. Encoding and
 * parsing report failure through a result whose error carries a domain and a code, while the
 * member readers throw DecodeError.
 */
#include "base/Json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace json = daderuz::base::json;
using namespace std::chrono;

TEST(Json, SinglePrecisionValuesPrintWithTheirShortestText)
{
    const std::pair<float, const char*> cases[] = {
        {0.39269906f, "0.39269906"}, {0.3f, "0.3"}, {1.0f, "1.0"}, {0.1f, "0.1"}, {1e-7f, "1e-07"},
        {3.4e38f, "3.4e+38"},
    };
    for (const auto& [value, text] : cases) {
        // floatNumber prints the shortest text that reads back as the same float, so 0.3f gives
        // 0.3 and not its double expansion 0.30000001192092896.
        const json::Json j = json::floatNumber(value);
        EXPECT_EQ(j.dump(), text);
        // Reading the value as a double and narrowing it must give back the original float
        // exactly.
        EXPECT_EQ(static_cast<float>(j.get<double>()), value) << text; // reads back to the same float
    }
}

TEST(Json, NonFiniteNumbersFailTheEncodingAnywhereInTheDocument)
{
    json::Json doc = {{"a", 1.0}, {"b", {{"c", json::Json::array({1.0, 2.0})}}}};
    EXPECT_TRUE(json::encodePretty(doc).has_value());
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        json::Json broken = doc;
        // The bad number sits in an array two levels down, so the check must reach nested values
        // and not only the top level.
        broken["b"]["c"][1] = bad;
        const auto r = json::encodePretty(broken);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().domain, "JSON");
        EXPECT_EQ(r.error().code, static_cast<int>(json::ErrorCode::encoding));
    }
    // A NaN stored through floatNumber fails the encoding the same way.
    EXPECT_FALSE(json::encodePretty(json::Json{{"f", json::floatNumber(std::nanf(""))}}).has_value());
}

TEST(Json, DatesAreWholeSecondsInUtcWithZ)
{
    const sys_seconds t = sys_days(year(2025) / January / 31) + 9h + 5min + 7s;
    EXPECT_EQ(json::formatDate(t), "2025-01-31T09:05:07Z");
    EXPECT_EQ(json::parseDate("2025-01-31T09:05:07Z"), t);
    // Offsets are converted to the same UTC instant: 17:05 minus 8 h and 04:05 plus 5 h both give
    // 09:05.
    EXPECT_EQ(json::parseDate("2025-01-31T17:05:07+08:00"), t);
    EXPECT_EQ(json::parseDate("2025-01-31T04:05:07-05:00"), t);
    EXPECT_EQ(json::formatDate(sys_days(year(1999) / December / 31) + 23h + 59min + 59s), "1999-12-31T23:59:59Z");

    // These are refused: fractional seconds even when they are zero, a missing zone or a space
    // instead of T, an impossible day or hour 24, unpadded fields, an offset without a colon,
    // empty text and words.
    for (const char* bad : {"2025-01-31T09:05:07.5Z", "2025-01-31T09:05:07.000Z", "2025-01-31T09:05:07",
                            "2025-01-31 09:05:07Z", "2025-02-30T09:05:07Z", "2025-01-31T24:00:00Z",
                            "2025-1-31T09:05:07Z", "2025-01-31T09:05:07+0800", "", "yesterday"})
        EXPECT_FALSE(json::parseDate(bad).has_value()) << bad;
}

TEST(Json, MemberReadersNameTheKeyAndTellAbsentFromNull)
{
    const json::Json o = json::Json::parse(R"({"n": 2, "f": 2.5, "s": "x", "z": null, "b": true})");
    EXPECT_EQ(json::requireInteger(o, "n"), 2);
    // A null member counts as absent for the optional reader, so both calls give the default 7.0.
    EXPECT_EQ(json::optionalNumber(o, "z", 7.0), 7.0);
    EXPECT_EQ(json::optionalNumber(o, "missing", 7.0), 7.0);
    // 2.0 is accepted as the integer 2 because it has no fractional part.
    EXPECT_EQ(json::asInteger(json::Json(2.0), "k"), 2); // an integral number written with a fraction
    // Returns the text of the DecodeError that f throws, so each check can look for the key or
    // type named in it.
    const auto message = [&](auto f) {
        try {
            f();
        } catch (const json::DecodeError& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    EXPECT_NE(message([&] { (void)json::requireNumber(o, "z"); }).find("\"z\""), std::string::npos);
    EXPECT_NE(message([&] { (void)json::requireNumber(o, "missing"); }).find("missing"), std::string::npos);
    EXPECT_NE(message([&] { (void)json::requireInteger(o, "f"); }).find("\"f\""), std::string::npos);
    EXPECT_NE(message([&] { (void)json::requireBool(o, "n"); }).find("boolean"), std::string::npos);
    // 1e300 is finite as a double but too large for a float, and the error says so.
    EXPECT_NE(message([&] {
                  (void)json::optionalFloat(json::Json{{"v", 1e300}}, "v", 0);
              }).find("single"),
              std::string::npos);
}

TEST(Json, DocumentsNestingTooDeepAreRefusedWithTheDecodeError)
{
    const auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    const auto deep = json::parse(nested(100000));
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error().code, static_cast<int>(json::ErrorCode::invalidJson));
    // kMaxDepth levels parse and one more fails, so the limit is inclusive.
    EXPECT_TRUE(json::parse(nested(json::kMaxDepth)));
    EXPECT_FALSE(json::parse(nested(json::kMaxDepth + 1)));
    // Brackets inside strings are text, not nesting.
    EXPECT_TRUE(json::parse("{\"a\": \"" + std::string(100000, '[') + "\\\"[\"}"));
}

TEST(Json, DatesOutsideTheWritableYearsAreRefused)
{
    // Only years 1 through 9999 in UTC are accepted. An offset of -23:59 on the last second of
    // 9999 lands in year 10000, and +00:01 at the first midnight of year 1 lands in year 0.
    EXPECT_FALSE(json::parseDate("9999-12-31T23:59:59-23:59")) << "year 10000 in UTC";
    EXPECT_FALSE(json::parseDate("0001-01-01T00:00:00+00:01")) << "year 0 in UTC";
    ASSERT_TRUE(json::parseDate("9999-12-31T23:59:59Z"));
    EXPECT_EQ(json::formatDate(*json::parseDate("9999-12-31T23:59:59Z")), "9999-12-31T23:59:59Z");
    EXPECT_TRUE(json::parseDate("0001-01-01T00:00:00Z"));
}
