/*
 * Checks that each CameraPosition case round-trips through its raw name, that the raw names are
 * the case names verbatim, and that empty or wrongly capitalized names give none.
 */
#include "project/CameraPosition.h"

#include <gtest/gtest.h>

using daderuz::project::CameraPosition;

TEST(CameraPosition, RawValuesAreCaseNamesAndUnknownNamesGiveNone)
{
    for (auto p : CameraPosition::allCases)
        EXPECT_EQ(CameraPosition::fromRawValue(CameraPosition::rawValue(p)), p);
    EXPECT_EQ(CameraPosition::rawValue(CameraPosition::Position::bottomLeft), "bottomLeft");
    EXPECT_FALSE(CameraPosition::fromRawValue("").has_value());
    EXPECT_FALSE(CameraPosition::fromRawValue("BottomLeft").has_value());
}
