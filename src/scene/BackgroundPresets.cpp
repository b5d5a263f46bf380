/*
 * Holds the background choices offered for a scene: gradient presets at a fixed 45-degree angle,
 * solid colours as hex strings and wallpaper names. Each list is built once in a function-local
 * static and returned by reference. parseSolidColorName turns a typed or pasted colour string into
 * an RgbColor by reading leading hex digits after stripping white space, every '#' and a '0x'
 * prefix.
 */
#include "scene/BackgroundPresets.h"

#include <QString>

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <utility>

namespace daderuz::scene {

namespace {

// Each pair is a 24-bit colour value and its stop position on a 0 to 100 scale; stops keep the
// order given.
GradientStyle at45(std::initializer_list<std::pair<std::uint32_t, double>> stops)
{
    GradientStyle style{45, {}};
    for (const auto& [rgb, stop] : stops)
        style.colors.push_back({RgbColor::fromLow24Bits(rgb), stop});
    return style;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // Any other character, including bytes of non-ASCII UTF-8, gives -1, which ends a scan.
    return -1;
}

} // namespace

const std::vector<GradientStyle>& gradientPresets()
{
    // Built on first use; the static's initialisation is thread-safe since C++11, and the returned
    // reference stays valid until exit.
    static const std::vector<GradientStyle> presets{
        at45({{0xEC4899, 0}, {0xEF4444, 50}, {0xEAB308, 100}}),
        at45({{0xCA8A04, 0}, {0xDC2626, 100}}),
        at45({{0xF43F5E, 0}, {0xF87171, 50}, {0xEF4444, 100}}),
        at45({{0xFDA4AF, 0}, {0xF43F5E, 100}}),
        at45({{0xFB923C, 0}, {0xFB7185, 100}}),
        at45({{0xFB7185, 0}, {0xFDBA74, 100}}),
        at45({{0xFECACA, 0}, {0xFCA5A5, 50}, {0xFEF08A, 100}}),
        at45({{0xC7D2FE, 0}, {0xFECACA, 50}, {0xFEF9C3, 100}}),
        at45({{0x86EFAC, 0}, {0x3B82F6, 50}, {0x9333EA, 100}}),
        at45({{0x86EFAC, 0}, {0xC084FC, 100}}),
        at45({{0xC084FC, 0}, {0xFACC15, 100}}),
        at45({{0xA5B4FC, 0}, {0xC084FC, 100}}),
        at45({{0xF9A8D4, 0}, {0xD8B4FE, 50}, {0x818CF8, 100}}),
        at45({{0xE9D5FF, 0}, {0xC084FC, 50}, {0x6B21A8, 100}}),
        at45({{0xDBEAFE, 0}, {0x93C5FD, 50}, {0x3B82F6, 100}}),
        at45({{0xA5F3FC, 0}, {0x22D3EE, 100}}),
        at45({{0x22C55E, 0}, {0x15803D, 100}}),
        at45({{0x10B981, 0}, {0x65A30D, 100}}),
        at45({{0x60A5FA, 0}, {0x34D399, 100}}),
        at45({{0xBBF7D0, 0}, {0x4ADE80, 50}, {0x22C55E, 100}}),
        at45({{0xBBF7D0, 0}, {0x22C55E, 100}}),
        at45({{0xBBF7D0, 0}, {0x86EFAC, 50}, {0x3B82F6, 100}}),
        at45({{0x99F6E4, 0}, {0xD9F99D, 100}}),
        at45({{0xFEF08A, 0}, {0xBBF7D0, 50}, {0x86EFAC, 100}}),
        at45({{0x434343, 0}, {0x000000, 100}}),
        at45({{0x111827, 0}, {0x4B5563, 100}}),
        at45({{0x868F96, 0}, {0x596164, 100}}),
        at45({{0xD7D2CC, 0}, {0x304352, 100}}),
        at45({{0x8BAAAA, 0}, {0xAE8B9C, 100}}),
        at45({{0xE5E7EB, 0}, {0x9CA3AF, 50}, {0x4B5563, 100}}),
        at45({{0xF5F7FA, 0}, {0xC3CFE2, 100}}),
        at45({{0xD5D4D0, 0}, {0xD5D4D0, 1}, {0xEEEEEC, 31}, {0xEFEEEC, 75}, {0xE9E9E7, 100}}),
    };
    return presets;
}

const std::array<std::string_view, 38>& solidColorPresets()
{
    // Each entry is '#' plus six hex digits, the form parseSolidColorName reads.
    static constexpr std::array<std::string_view, 38> presets{
        "#FFD966", "#F2D388", "#FCE38A", "#FFF6BD", "#D3756B", "#F0997D", "#FEBE8C", "#FFC3A1",
        "#D14D72", "#FF8080", "#FF9B9B", "#FFABAB", "#E8A0BF", "#FEBBCC", "#FCC8D1", "#FFC5C5",
        "#67729D", "#7C93C3", "#8EA7E9", "#95BDFF", "#A084DC", "#B2A4FF", "#DBC4F0", "#E5D1FA",
        "#61876E", "#609966", "#A6BB8D", "#ABC4AA", "#967E76", "#D7C0AE", "#EEE3CB", "#FFF3E2",
        "#525E75", "#545B77", "#7B8FA1", "#9E9FA5", "#000000", "#FFFFFF",
    };
    return presets;
}

const std::array<std::string_view, 8>& wallpaperPresets()
{
    static constexpr std::array<std::string_view, 8> presets{"custom_1", "custom_2", "custom_3", "custom_4",
                                                             "custom_5", "custom_6", "custom_7", "custom_8"};
    return presets;
}

RgbColor parseSolidColorName(std::string_view name)
{
    // Unicode white space and line breaks at both ends, as a user may paste
    // them; the scan itself also passes over white space before the number.
    const std::string cleaned = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()))
                                    .trimmed()
                                    .remove(QLatin1Char('#'))
                                    .trimmed()
                                    .toStdString();
    // For example ' # FFD966 ' becomes 'FFD966': trimming, then removing every '#' wherever it
    // stands, then trimming again drops the space between '#' and the digits.
    std::string_view rest = cleaned;
    // '0x' is skipped only when a hex digit follows, so '0x' alone reads as 0, with the 'x' ending
    // the scan.
    if (rest.size() >= 3 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X') && hexDigit(rest[2]) >= 0)
        rest.remove_prefix(2);
    unsigned long long value = 0;
    // Digits are read up to the first other character, which ends the number without error: '12zz'
    // gives 0x12, and an empty string gives 0.
    for (char c : rest) {
        const int digit = hexDigit(c);
        if (digit < 0)
            break;
        // A seventeenth significant digit would push bits out of the top, so the value sticks at
        // the largest unsigned long long and the scan stops.
        if (value > (std::numeric_limits<unsigned long long>::max() >> 4)) {
            value = std::numeric_limits<unsigned long long>::max();
            break;
        }
        value = (value << 4) | static_cast<unsigned long long>(digit);
    }
    return RgbColor::fromLow24Bits(value);
}

} // namespace daderuz::scene
