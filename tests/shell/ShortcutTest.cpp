/*
 * Checks the two-way mapping between platform key combinations (a keysym plus modifier flags) and
 * stored Shortcut pairs of key code and modifier mask, and the JSON text that pair is kept as.
 * Each table row must convert both ways to the same value. Combinations with no counterpart on the
 * other side must give an empty result.
 */
#include "shell/Shortcut.h"

#include <gtest/gtest.h>

namespace {

using daderuz::shell::Shortcut;
namespace platform = daderuz::platform;

TEST(Shortcut, MapsKeysAndModifiersByTheFixedTable)
{
    struct Case {
        platform::KeyCombination x;
        Shortcut stored;
    };
    const Case cases[] = {
        {{0x73, platform::kModControl | platform::kModShift}, {0x01, 0x0300}}, // Ctrl+Shift+S
        {{0x61, platform::kModAlt}, {0x00, 0x0800}},                           // Alt+A
        {{0x30, platform::kModSuper}, {0x1D, 0x1000}},                         // Super+0
        {{0xFFC9, platform::kModNone}, {0x6F, 0}},                             // F12
        {{0xFF1B, platform::kModControl}, {0x35, 0x0100}},                     // Ctrl+Escape
        {{0xFF52, platform::kModControl | platform::kModAlt | platform::kModShift | platform::kModSuper},
         {0x7E, 0x1B00}},                                                      // all four + Up
        {{0x20, platform::kModControl}, {0x31, 0x0100}},                       // Ctrl+Space
        {{0xFFB5, platform::kModNone}, {0x57, 0}},                             // keypad 5
    };
    for (const Case& c : cases) {
        // Both directions are checked on every row, so the table also proves the mapping
        // round-trips; the keysym is printed in hex to identify a failing row.
        EXPECT_EQ(Shortcut::fromKeyCombination(c.x), c.stored) << std::hex << c.x.keysym;
        EXPECT_EQ(c.stored.keyCombination(), c.x) << std::hex << c.x.keysym;
    }

    EXPECT_FALSE(Shortcut::fromKeyCombination({0x41, platform::kModControl})); // XK_A: shifted symbol
    EXPECT_FALSE(Shortcut::fromKeyCombination({0x1008FF13, platform::kModNone})); // a media key
    // The extra parentheses stop the comma inside the braced initialiser from splitting the macro
    // argument.
    EXPECT_FALSE((Shortcut{0x0A, 0}.keyCombination()));                          // ISO section key
    EXPECT_FALSE((Shortcut{0x00, 0x0400}.keyCombination()));                      // caps lock bit
}

TEST(Shortcut, StoredFormIsTheJsonObjectWithTheTwoNumbers)
{
    // Writing puts carbonKeyCode before carbonModifiers with no spaces; reading accepts the
    // members in either order.
    EXPECT_EQ(Shortcut({0x01, 0x0300}).toJson(), R"({"carbonKeyCode":1,"carbonModifiers":768})");
    EXPECT_EQ(Shortcut::fromJson(R"({"carbonModifiers":256,"carbonKeyCode":7})"), (Shortcut{7, 256}));

    // Rejected inputs: empty text, non-objects, a missing member, a string value, a fraction and a
    // number too large to fit.
    for (const char* bad : {"", "[]", "{}", "not json", R"({"carbonKeyCode":1})", R"({"carbonKeyCode":"1","carbonModifiers":0})",
                            R"({"carbonKeyCode":1.5,"carbonModifiers":0})", R"({"carbonKeyCode":99999999999,"carbonModifiers":0})"})
        EXPECT_FALSE(Shortcut::fromJson(bad)) << bad;
}

} // namespace
