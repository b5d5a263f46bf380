// The desktop-independent colours the windows are drawn with: the named
// system colours of the light appearance, the application's accent, and
// colours written as hexadecimal text.
#pragma once

#include <QColor>
#include <QStringView>

namespace daderuz::ui::colors {

[[nodiscard]] inline QColor systemRed() { return {255, 59, 48}; }
[[nodiscard]] inline QColor systemGreen() { return {40, 205, 65}; }
[[nodiscard]] inline QColor systemGray() { return {142, 142, 147}; }
[[nodiscard]] inline QColor systemOrange() { return {255, 149, 0}; }
[[nodiscard]] inline QColor systemBlue() { return {0, 122, 255}; }
// Text of lesser importance: the primary text colour at half strength.
[[nodiscard]] inline QColor secondaryLabel() { return {0, 0, 0, 128}; }

// `c` at the given opacity (0...1).
[[nodiscard]] inline QColor withAlpha(QColor c, double opacity)
{
    c.setAlphaF(static_cast<float>(opacity));
    return c;
}

// A colour from hexadecimal text ("#58b60f", "fff", "80FF0000", "0x58b60f"):
// anything that is not a letter, mark or digit is removed wherever it stands
// ("#58-b6-0f" reads as 58b60f); the rest is read as a hexadecimal number (an optional 0x prefix, then as many
// hexadecimal digits as follow; nothing readable reads 0; too many saturate)
// and taken by its length in characters, prefix included: 3 as RGB (each
// digit times 17), 6 as RRGGBB, 8 as AARRGGBB. Any other length gives opaque
// black. sRGB; never fails.
[[nodiscard]] QColor fromHex(QStringView text);

// The frame that shows which control has the keyboard focus (so Space and
// Return act on what the user sees; drawn by ui/common/KeyboardFocus.h): the
// system blue, apart from the accent a selected control is filled with.
[[nodiscard]] inline QColor keyboardFocus() { return systemBlue(); }
inline constexpr int kKeyboardFocusWidth = 2;

// Selected, active and switched-on states: #58b60f, made once.
[[nodiscard]] const QColor& accentGreen();

} // namespace daderuz::ui::colors
