// The backgrounds the editor's pickers offer: 32 gradients, 38 solid colours
// and the 8 built-in wallpapers, plus how a solid colour's name reads.
//
// Each table is built once, on first use, and never changes; any thread may
// read them.
#pragma once

#include "scene/GradientStyle.h"

#include <array>
#include <string_view>
#include <vector>

namespace daderuz::scene {

// Every row has the angle 45. Row 0 is the scene's default gradient and the
// fallback for a style name that does not read; row 5 is the background
// renderer's own default.
[[nodiscard]] const std::vector<GradientStyle>& gradientPresets();

// Colour names as the colour picker stores them ("#FFD966" ...).
[[nodiscard]] const std::array<std::string_view, 38>& solidColorPresets();

// Names of the wallpaper resources ("custom_1" ... "custom_8").
[[nodiscard]] const std::array<std::string_view, 8>& wallpaperPresets();

// A colour name as the solid background reads it: surrounding white space
// and every "#" removed, then a hexadecimal number scanned from the start
// (an optional "0x", digits up to the first other character; a value beyond
// 64 bits reads as all ones). Its low 24 bits are the colour; nothing that
// scans gives black. No short form: "#FFF" is 0x000FFF.
[[nodiscard]] RgbColor parseSolidColorName(std::string_view name);

} // namespace daderuz::scene
