/*
 * Checks the text forms of the mouse event and menu enums: each case's raw value converts back to
 * that case, and only an exact match converts, so a wrongly cased, empty or unknown text gives no
 * value.
 */
#include "project/MenuType.h"
#include "project/MouseEvent.h"

// Records without behaviour of their own, included so their headers keep building.
#include "project/IconMenuManager.h"
#include "project/NormalizedPointData.h"
#include "project/ZoomGroup.h"

#include <gtest/gtest.h>

using daderuz::project::MenuType;
using daderuz::project::MouseEventType;

TEST(MouseEventType, OnlyTheExactCaseNamesConvert)
{
    // Every listed mouse event type must come back from its own raw value.
    for (MouseEventType t : daderuz::project::kAllMouseEventTypes)
        EXPECT_EQ(daderuz::project::mouseEventTypeFromRawValue(rawValue(t)), t);
    EXPECT_EQ(daderuz::project::mouseEventTypeFromRawValue("mouseMoved"), MouseEventType::mouseMoved);
    for (const char* bad : {"MouseMoved", "", "scrollWheel", "keydown"})
        EXPECT_FALSE(daderuz::project::mouseEventTypeFromRawValue(bad).has_value()) << bad;
}

TEST(MenuType, RowsAreTheChineseTextsInOrder)
{
    // There are two menu types, settings first; their raw values are the Chinese texts, so the
    // English case names are refused.
    ASSERT_EQ(daderuz::project::kAllMenuTypes.size(), 2u);
    EXPECT_EQ(daderuz::project::kAllMenuTypes[0], MenuType::settings);
    EXPECT_EQ(daderuz::project::menuTypeFromRawValue("设置"), MenuType::settings);
    EXPECT_EQ(daderuz::project::menuTypeFromRawValue("关于Daderuz"), MenuType::about);
    for (const char* bad : {"about", "settings", "Settings", ""})
        EXPECT_FALSE(daderuz::project::menuTypeFromRawValue(bad).has_value()) << bad;
}
