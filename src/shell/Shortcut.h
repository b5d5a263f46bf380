// A global shortcut as it is stored: the key code and modifier mask of the
// system hot-key convention the stored form was defined in ("carbonKeyCode",
// "carbonModifiers"), mapped from and to X key symbols by a fixed table.
//
// Modifiers map one to one: Control <-> command (Ctrl stands for Command
// here), Shift <-> shift, Alt <-> option, Super <-> control. Keys map by
// their place on the keyboard: letters, digits, punctuation, Return, Tab,
// Space, BackSpace, Escape, Delete, Insert (help), the navigation and arrow
// keys, F1 to F20 and the keypad. A key outside the table has no stored form.
//
// A value type; thread-safe.
#pragma once

#include "platform/HotKeys.h"

#include <QByteArray>

#include <optional>

namespace daderuz::shell {

struct Shortcut {
    // Modifier bits of "carbonModifiers".
    static constexpr int kCommandKey = 0x0100;
    static constexpr int kShiftKey = 0x0200;
    static constexpr int kOptionKey = 0x0800;
    static constexpr int kControlKey = 0x1000;

    int carbonKeyCode = 0;
    int carbonModifiers = 0;

    friend bool operator==(const Shortcut&, const Shortcut&) = default;

    // The stored form of an X key combination; none for a key outside the table.
    [[nodiscard]] static std::optional<Shortcut> fromKeyCombination(const platform::KeyCombination& combination);
    // The X key combination; none for a key code outside the table or
    // modifier bits that have no X modifier.
    [[nodiscard]] std::optional<platform::KeyCombination> keyCombination() const;

    // {"carbonKeyCode":…,"carbonModifiers":…}
    [[nodiscard]] QByteArray toJson() const;
    // None when the text is not such an object with two whole numbers.
    [[nodiscard]] static std::optional<Shortcut> fromJson(const QByteArray& json);
};

} // namespace daderuz::shell
