// A linear gradient of the background: an angle and its colour stops, with
// its text form (the style name), e.g. "45:EC4899-0|EF4444-50|EAB308-100".
//
// The style name is what the project description and the scene's
// gradientStyleName store, and what the gradient picker compares byte for
// byte with its presets, so styleName() must reproduce a preset's digits
// exactly: each component is multiplied by 255 and truncated, which gives the
// digits back for every colour that is a whole multiple of 1/255.
//
// Plain values; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace daderuz::scene {

// An opaque sRGB colour, each component 0 to 1.
struct RgbColor {
    double red = 0;
    double green = 0;
    double blue = 0;

    // Bits 16-23, 8-15 and 0-7 of `value` as red, green and blue, each / 255.
    static RgbColor fromLow24Bits(unsigned long long value);

    friend bool operator==(const RgbColor&, const RgbColor&) = default;
};

// One colour stop: its colour and its place along the gradient in percent.
struct GradientColor {
    RgbColor color;
    double stop = 0;

    friend bool operator==(const GradientColor&, const GradientColor&) = default;
};

struct GradientStyle {
    // Degrees: 0 runs left to right, 90 top to bottom, 45 from the top left
    // corner towards the bottom right one.
    double angle = 0;
    // In the order of their stops.
    std::vector<GradientColor> colors;

    // The angle truncated to a whole number, ":", then every stop as
    // "%02X%02X%02X-%d" (components x 255 and the stop, both truncated)
    // joined by "|".
    [[nodiscard]] std::string styleName() const;

    // Reads a style name: exactly two non-empty pieces around ":", the first a
    // decimal integer (the angle). Of the "|"-separated stop entries, those
    // that are not a hexadecimal colour and a decimal stop joined by "-" are
    // left out; the result may have no stops at all. None when the name
    // itself does not read.
    [[nodiscard]] static std::optional<GradientStyle> fromStyleName(std::string_view name);

    friend bool operator==(const GradientStyle&, const GradientStyle&) = default;
};

} // namespace daderuz::scene
