#include "base/EventPump.h"
#include "platform/HotKeys.h"
#include "support/OwnDisplayFixture.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <memory>

namespace {

using daderuz::platform::HotKeys;
using daderuz::platform::KeyCombination;
namespace platform = daderuz::platform;

constexpr uint32_t kXkK = 0x6b;
constexpr uint32_t kXkJ = 0x6a;

using daderuz::test::pumpUntil;

using HotKeysOnOwnServer = daderuz::test::OwnDisplayFixture;

TEST_F(HotKeysOnOwnServer, PressReachesTheHandlerAlsoWithNumLockAndOnlyForItsCombination)
{
    auto hotKeys = platform::makeHotKeys(display());
    int presses = 0;
    const auto id = hotKeys->registerHotKey({kXkK, platform::kModControl | platform::kModAlt}, [&] { ++presses; });
    ASSERT_TRUE(id.has_value()) << id.error().message;

    ASSERT_EQ(run(QStringLiteral("xdotool key ctrl+alt+k")), 0);
    EXPECT_TRUE(pumpUntil([&] { return presses == 1; }));

    run(QStringLiteral("xdotool key k ctrl+k alt+k ctrl+shift+alt+k"));
    ASSERT_EQ(run(QStringLiteral("xdotool key Num_Lock ctrl+alt+k Num_Lock")), 0);
    EXPECT_TRUE(pumpUntil([&] { return presses == 2; }));
    ASSERT_EQ(run(QStringLiteral("xdotool key Caps_Lock ctrl+alt+k Caps_Lock")), 0);
    EXPECT_TRUE(pumpUntil([&] { return presses == 3; }));

    // Held down past the auto-repeat delay: one press.
    ASSERT_EQ(run(QStringLiteral("xdotool keydown ctrl+alt+k sleep 1.2 keyup k alt ctrl")), 0);
    pumpUntil([] { return false; }, 300);
    EXPECT_EQ(presses, 4);

    hotKeys->unregisterHotKey(*id);
    run(QStringLiteral("xdotool key ctrl+alt+k"));
    pumpUntil([] { return false; }, 300);
    EXPECT_EQ(presses, 4);
}

TEST_F(HotKeysOnOwnServer, CombinationHeldByAnotherClientIsReportedAndTheHolderKeepsIt)
{
    auto holder = platform::makeHotKeys(display());
    auto latecomer = platform::makeHotKeys(display());
    int held = 0;
    ASSERT_TRUE(holder->registerHotKey({kXkJ, platform::kModControl | platform::kModShift}, [&] { ++held; }));

    const auto refused = latecomer->registerHotKey({kXkJ, platform::kModControl | platform::kModShift}, [] {});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().domain, "HotKeys");
    EXPECT_EQ(refused.error().code, HotKeys::kAlreadyTaken);

    // The refusal took nothing away from the holder, and the latecomer can
    // still grab other combinations.
    EXPECT_TRUE(latecomer->registerHotKey({kXkK, platform::kModControl | platform::kModShift}, [] {}));
    ASSERT_EQ(run(QStringLiteral("xdotool key ctrl+shift+j")), 0);
    EXPECT_TRUE(pumpUntil([&] { return held == 1; }));
}

TEST(HotKeys, WithoutAnXServerEveryRegistrationFails)
{
    auto hotKeys = platform::makeHotKeys(":4095");
    const auto id = hotKeys->registerHotKey({kXkK, platform::kModControl}, [] {});
    ASSERT_FALSE(id.has_value());
    EXPECT_EQ(id.error().code, HotKeys::kUnavailable);
}

} // namespace
