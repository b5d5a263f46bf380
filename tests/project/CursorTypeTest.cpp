/*
 * Checks how CursorType turns raw names into kinds and back. Names starting with the exact prefix
 * c_ become custom types that keep the whole name, each built-in name maps to its own kind, and
 * anything else becomes other and reads back as "other". Equality, hashing and the JSON form all
 * follow the raw value.
 */
#include "project/CursorType.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unordered_set>

using daderuz::project::CursorType;
using Kind = CursorType::Kind;
using Json = nlohmann::ordered_json;

TEST(CursorType, RawValuesConvertByTheNameRules)
{
    const struct {
        const char* raw;
        Kind kind;
        const char* rawBack;
    } cases[] = {
        {"c_7", Kind::custom, "c_7"},
        {"c_", Kind::custom, "c_"},
        {"c7", Kind::other, "other"},
        {"", Kind::other, "other"},
        {"Arrow", Kind::other, "other"},
        {"C_7", Kind::other, "other"},
        {"arrow", Kind::arrow, "arrow"},
        {"rodido", Kind::rodido, "rodido"},
        {"other", Kind::other, "other"},
    };
    for (const auto& c : cases) {
        const CursorType t = CursorType::fromRawValue(c.raw);
        EXPECT_EQ(t.kind(), c.kind) << c.raw;
        EXPECT_EQ(t.rawValue(), c.rawBack) << c.raw;
    }
    // Every built-in name is its own kind and reads back as itself.
    for (std::size_t i = 0; i < CursorType::kBuiltInNames.size(); ++i) {
        // The enumerator at i + 1 names kBuiltInNames[i]; the first enumerator is not visited by
        // this loop.
        const CursorType t(static_cast<Kind>(i + 1));
        EXPECT_EQ(t.rawValue(), CursorType::kBuiltInNames[i]);
        EXPECT_EQ(CursorType::fromRawValue(t.rawValue()).kind(), t.kind());
    }
}

TEST(CursorType, EqualityAndHashGoByRawValue)
{
    EXPECT_EQ(CursorType::custom("c_7"), CursorType::fromRawValue("c_7"));
    EXPECT_NE(CursorType::custom("c_7"), CursorType::custom("c_8"));
    EXPECT_EQ(CursorType(Kind::iBeam), CursorType::fromRawValue("iBeam"));
    EXPECT_EQ(CursorType(), CursorType(Kind::other));
    // Kind::arrow converts implicitly to a CursorType, and the two c_1 values are equal, so the
    // set keeps two elements.
    const std::unordered_set<CursorType> set{CursorType::custom("c_1"), CursorType::fromRawValue("c_1"),
                                              Kind::arrow};
    EXPECT_EQ(set.size(), 2u);
}

TEST(CursorType, JsonIsTheRawValueString)
{
    const Json j = CursorType::custom("c_2041");
    EXPECT_EQ(j.dump(), "\"c_2041\"");
    EXPECT_EQ(j.get<CursorType>(), CursorType::custom("c_2041"));
    EXPECT_EQ(Json("pointingHand").get<CursorType>().kind(), Kind::pointingHand);
    EXPECT_EQ(Json("whatever").get<CursorType>().kind(), Kind::other);
    // Only JSON strings convert; numbers and null throw rather than falling back to other.
    EXPECT_THROW(Json(7).get<CursorType>(), nlohmann::json::exception);
    EXPECT_THROW(Json(nullptr).get<CursorType>(), nlohmann::json::exception);
}
