// The desktop-independent colours the windows are drawn with: the named
// system colours of the light appearance, and the application's accent.
#pragma once

#include <QColor>

namespace daderuz::ui::colors {

[[nodiscard]] inline QColor systemRed() { return {255, 59, 48}; }
[[nodiscard]] inline QColor systemGreen() { return {40, 205, 65}; }
[[nodiscard]] inline QColor systemGray() { return {142, 142, 147}; }
// Text of lesser importance: the primary text colour at half strength.
[[nodiscard]] inline QColor secondaryLabel() { return {0, 0, 0, 128}; }
// Selected, active and switched-on states.
[[nodiscard]] inline QColor accentGreen() { return {0x58, 0xB6, 0x0F}; }

} // namespace daderuz::ui::colors
