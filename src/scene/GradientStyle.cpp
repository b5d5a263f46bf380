/*
 * Converts gradient styles to and from text names of the form "angle:RRGGBB-stop|RRGGBB-stop".
 * styleName writes every number truncated, and fromStyleName reads a name back, skipping stops it
 * cannot read. A round trip therefore keeps only whole angles, whole stops and byte-level colours.
 */
#include "scene/GradientStyle.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace daderuz::scene {

namespace {

// Truncated toward zero; a value beyond the integer range is held at its end
// and NaN reads as 0, so no conversion is undefined.
long long truncated(double value)
{
    if (std::isnan(value))
        return 0;
    constexpr double lo = -0x1p63;           // exactly the smallest long long
    constexpr double hi = 0x1.fffffffffffffp62; // the largest double below 2^63
    return static_cast<long long>(std::clamp(std::trunc(value), lo, hi));
}

int componentByte(double component)
{
    // Truncates rather than rounds: 0.5 gives 127.5, written as 7F, and values outside [0, 1]
    // clamp to 00 or FF.
    return static_cast<int>(std::clamp<long long>(truncated(component * 255.0), 0, 255));
}

// Pieces of `text` between `separator`s, empty pieces dropped.
std::vector<std::string_view> splitDroppingEmpty(std::string_view text, char separator)
{
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // Runs until start passes size, so the piece after the last separator is kept: "a::b" gives
    // {"a", "b"} and an empty text gives nothing.
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(separator, start), text.size());
        if (end > start)
            pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

// The whole text as an integer of the given base: an optional sign, then
// digits only, within 64 bits.
std::optional<long long> wholeInteger(std::string_view text, int base)
{
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // A second sign, as in "+-5", is rejected here; from_chars itself takes no "0x" prefix either.
    if (text.empty() || text.front() == '+' || text.front() == '-')
        return std::nullopt;
    unsigned long long magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    // A value past 64 bits fails in from_chars, and the end check rejects trailing text such as
    // "12a".
    if (error != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    constexpr auto maxPositive = static_cast<unsigned long long>(std::numeric_limits<long long>::max());
    if (negative) {
        if (magnitude > maxPositive + 1)
            return std::nullopt;
        // −2^63 is built directly, since negating 2^63 as a long long would overflow.
        return magnitude == maxPositive + 1 ? std::numeric_limits<long long>::min()
                                            : -static_cast<long long>(magnitude);
    }
    if (magnitude > maxPositive)
        return std::nullopt;
    return static_cast<long long>(magnitude);
}

} // namespace

RgbColor RgbColor::fromLow24Bits(unsigned long long value)
{
    // 0xFFD966 gives red 255/255 = 1, green 217/255 and blue 102/255; bits above the low 24 are
    // dropped.
    return {static_cast<double>((value >> 16) & 0xFF) / 255.0, static_cast<double>((value >> 8) & 0xFF) / 255.0,
            static_cast<double>(value & 0xFF) / 255.0};
}

std::string GradientStyle::styleName() const
{
    std::string name = fmt::format("{}:", truncated(angle));
    for (std::size_t i = 0; i < colors.size(); ++i) {
        const GradientColor& c = colors[i];
        if (i > 0)
            name += '|';
        name += fmt::format("{:02X}{:02X}{:02X}-{}", componentByte(c.color.red), componentByte(c.color.green),
                            componentByte(c.color.blue), truncated(c.stop));
    }
    return name;
}

std::optional<GradientStyle> GradientStyle::fromStyleName(std::string_view name)
{
    const auto parts = splitDroppingEmpty(name, ':');
    // Anything but exactly two non-empty pieces around colons makes the whole name unreadable.
    // Entries that fail after that are only skipped, so a style with no colours can still be
    // returned.
    if (parts.size() != 2)
        return std::nullopt;
    const auto angle = wholeInteger(parts[0], 10);
    if (!angle)
        return std::nullopt;
    GradientStyle style{static_cast<double>(*angle), {}};
    for (std::string_view entry : splitDroppingEmpty(parts[1], '|')) {
        // Splitting on "-" drops empty pieces, so a stop is never read as negative: "FF0000--5"
        // reads as stop 5.
        const auto fields = splitDroppingEmpty(entry, '-');
        if (fields.size() != 2)
            continue;
        const auto hex = wholeInteger(fields[0], 16);
        const auto stop = wholeInteger(fields[1], 10);
        if (!hex || !stop)
            continue;
        style.colors.push_back({RgbColor::fromLow24Bits(static_cast<unsigned long long>(*hex)),
                                static_cast<double>(*stop)});
    }
    return style;
}

} // namespace daderuz::scene
