/*
 * Converts between X key combinations and the stored shortcut form through a fixed key table and a
 * modifier table, and writes and reads that form as JSON. Both directions scan the same tables
 * linearly and take the first matching row. Reading goes through the project's depth-limited
 * parser and accepts only an object whose two fields are integers in int range.
 */
#include "shell/Shortcut.h"

#include "base/Json.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <limits>
#include <utility>

namespace daderuz::shell {

namespace {

// One key as a pair of its X key symbol and its stored key code; lookups match on one column and
// return the other.
struct KeyRow {
    uint32_t keysym;
    int carbon;
};

// X key symbol -> key code of the system hot-key convention, by key position.
constexpr std::array kKeys{
    // letters
    KeyRow{0x61, 0x00}, KeyRow{0x62, 0x0B}, KeyRow{0x63, 0x08}, KeyRow{0x64, 0x02}, KeyRow{0x65, 0x0E},
    KeyRow{0x66, 0x03}, KeyRow{0x67, 0x05}, KeyRow{0x68, 0x04}, KeyRow{0x69, 0x22}, KeyRow{0x6A, 0x26},
    KeyRow{0x6B, 0x28}, KeyRow{0x6C, 0x25}, KeyRow{0x6D, 0x2E}, KeyRow{0x6E, 0x2D}, KeyRow{0x6F, 0x1F},
    KeyRow{0x70, 0x23}, KeyRow{0x71, 0x0C}, KeyRow{0x72, 0x0F}, KeyRow{0x73, 0x01}, KeyRow{0x74, 0x11},
    KeyRow{0x75, 0x20}, KeyRow{0x76, 0x09}, KeyRow{0x77, 0x0D}, KeyRow{0x78, 0x07}, KeyRow{0x79, 0x10},
    KeyRow{0x7A, 0x06},
    // digits 0-9
    KeyRow{0x30, 0x1D}, KeyRow{0x31, 0x12}, KeyRow{0x32, 0x13}, KeyRow{0x33, 0x14}, KeyRow{0x34, 0x15},
    KeyRow{0x35, 0x17}, KeyRow{0x36, 0x16}, KeyRow{0x37, 0x1A}, KeyRow{0x38, 0x1C}, KeyRow{0x39, 0x19},
    // punctuation: = - ] [ ' ; \ , / . `
    KeyRow{0x3D, 0x18}, KeyRow{0x2D, 0x1B}, KeyRow{0x5D, 0x1E}, KeyRow{0x5B, 0x21}, KeyRow{0x27, 0x27},
    KeyRow{0x3B, 0x29}, KeyRow{0x5C, 0x2A}, KeyRow{0x2C, 0x2B}, KeyRow{0x2F, 0x2C}, KeyRow{0x2E, 0x2F},
    KeyRow{0x60, 0x32},
    // Return, Tab, space, BackSpace, Escape, Delete, Insert (help)
    KeyRow{0xFF0D, 0x24}, KeyRow{0xFF09, 0x30}, KeyRow{0x20, 0x31}, KeyRow{0xFF08, 0x33}, KeyRow{0xFF1B, 0x35},
    KeyRow{0xFFFF, 0x75}, KeyRow{0xFF63, 0x72},
    // Home, Prior, End, Next, Left, Right, Down, Up
    KeyRow{0xFF50, 0x73}, KeyRow{0xFF55, 0x74}, KeyRow{0xFF57, 0x77}, KeyRow{0xFF56, 0x79}, KeyRow{0xFF51, 0x7B},
    KeyRow{0xFF53, 0x7C}, KeyRow{0xFF54, 0x7D}, KeyRow{0xFF52, 0x7E},
    // F1 ... F20
    KeyRow{0xFFBE, 0x7A}, KeyRow{0xFFBF, 0x78}, KeyRow{0xFFC0, 0x63}, KeyRow{0xFFC1, 0x76}, KeyRow{0xFFC2, 0x60},
    KeyRow{0xFFC3, 0x61}, KeyRow{0xFFC4, 0x62}, KeyRow{0xFFC5, 0x64}, KeyRow{0xFFC6, 0x65}, KeyRow{0xFFC7, 0x6D},
    KeyRow{0xFFC8, 0x67}, KeyRow{0xFFC9, 0x6F}, KeyRow{0xFFCA, 0x69}, KeyRow{0xFFCB, 0x6B}, KeyRow{0xFFCC, 0x71},
    KeyRow{0xFFCD, 0x6A}, KeyRow{0xFFCE, 0x40}, KeyRow{0xFFCF, 0x4F}, KeyRow{0xFFD0, 0x50}, KeyRow{0xFFD1, 0x5A},
    // keypad 0-9, decimal, multiply, add, subtract, divide, enter, equal
    KeyRow{0xFFB0, 0x52}, KeyRow{0xFFB1, 0x53}, KeyRow{0xFFB2, 0x54}, KeyRow{0xFFB3, 0x55}, KeyRow{0xFFB4, 0x56},
    KeyRow{0xFFB5, 0x57}, KeyRow{0xFFB6, 0x58}, KeyRow{0xFFB7, 0x59}, KeyRow{0xFFB8, 0x5B}, KeyRow{0xFFB9, 0x5C},
    KeyRow{0xFFAE, 0x41}, KeyRow{0xFFAA, 0x43}, KeyRow{0xFFAB, 0x45}, KeyRow{0xFFAD, 0x4E}, KeyRow{0xFFAF, 0x4B},
    KeyRow{0xFF8D, 0x4C}, KeyRow{0xFFBD, 0x51},
};

// Both conversions walk this list. An X modifier missing from it is dropped when a combination is
// read, and a stored bit missing from it is rejected when converting back.
constexpr std::array<std::pair<unsigned, int>, 4> kModifiers{{
    {platform::kModControl, Shortcut::kCommandKey},
    {platform::kModShift, Shortcut::kShiftKey},
    {platform::kModAlt, Shortcut::kOptionKey},
    {platform::kModSuper, Shortcut::kControlKey},
}};

} // namespace

std::optional<Shortcut> Shortcut::fromKeyCombination(const platform::KeyCombination& combination)
{
    for (const KeyRow& row : kKeys)
        if (row.keysym == combination.keysym) {
            // The mask starts empty and gains the stored bit of each X modifier that is set;
            // Control plus Shift gives 0x0100 | 0x0200 = 0x0300.
            Shortcut s{row.carbon, 0};
            for (const auto& [x, carbon] : kModifiers)
                if (combination.modifiers & x)
                    s.carbonModifiers |= carbon;
            return s;
        }
    return std::nullopt;
}

std::optional<platform::KeyCombination> Shortcut::keyCombination() const
{
    // known collects the stored bits that have an X counterpart. Any bit left over makes the
    // shortcut unconvertible, so 0x0100 | 0x0001 gives none.
    int known = 0;
    platform::KeyCombination combination;
    for (const auto& [x, carbon] : kModifiers)
        if (carbonModifiers & carbon) {
            combination.modifiers |= x;
            known |= carbon;
        }
    if (carbonModifiers & ~known)
        return std::nullopt;
    for (const KeyRow& row : kKeys)
        if (row.carbon == carbonKeyCode) {
            combination.keysym = row.keysym;
            return combination;
        }
    return std::nullopt;
}

QByteArray Shortcut::toJson() const
{
    // ordered_json keeps insertion order, so the dumped text always lists carbonKeyCode before
    // carbonModifiers.
    const nlohmann::ordered_json j{{"carbonKeyCode", carbonKeyCode}, {"carbonModifiers", carbonModifiers}};
    return QByteArray::fromStdString(j.dump());
}

std::optional<Shortcut> Shortcut::fromJson(const QByteArray& json)
{
    // Settings are outside input: read with the depth limit.
    const auto parsed = base::json::parse(std::string_view(json.constData(), static_cast<size_t>(json.size())));
    // Unparseable text, or any JSON value that is not an object, gives none; keys other than the
    // two read here are ignored.
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    const auto& j = *parsed;
    // A field that is missing, a float such as 1.0, a string, or out of int range gives none;
    // 4294967296 is rejected rather than wrapped.
    const auto field = [&j](const char* name) -> std::optional<int> {
        const auto it = j.find(name);
        if (it == j.end() || !it->is_number_integer())
            return std::nullopt;
        const auto v = it->get<int64_t>();
        if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
            return std::nullopt;
        return static_cast<int>(v);
    };
    const auto code = field("carbonKeyCode");
    const auto modifiers = field("carbonModifiers");
    // Values are not checked against the tables here, so a code outside kKeys parses and fails
    // only later, in keyCombination.
    if (!code || !modifiers)
        return std::nullopt;
    return Shortcut{*code, *modifiers};
}

} // namespace daderuz::shell
