// The capture size choice: the display's own size (at most 2160 pixels
// high) or one of four fixed heights. Kept by raw value in the setting
// "resolution" and applied to the capture size by applyResolutionLimits.
// Plain value; thread-safe.
#pragma once

#include "base/RawValue.h"
#include "base/UserDefaults.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace daderuz::project {

enum class Resolution : int {
    original = 0,
    res720p = 1,
    res1080p = 2,
    res2K = 3,
    res4K = 4,
};

inline constexpr std::array<Resolution, 5> kAllResolutions{
    Resolution::original, Resolution::res720p, Resolution::res1080p, Resolution::res2K, Resolution::res4K};

// Height limit of `original`.
inline constexpr int kMaxOriginalHeight = 2160;

constexpr int rawValue(Resolution r) { return static_cast<int>(r); }

// The case of a raw value; none outside 0...4.
constexpr std::optional<Resolution> resolutionFromRawValue(std::int64_t raw)
{
    return base::caseWithRawValue(kAllResolutions, raw);
}

constexpr std::string_view caseName(Resolution r)
{
    constexpr std::array<std::string_view, 5> names{"original", "res720p", "res1080p", "res2K", "res4K"};
    return names[static_cast<std::size_t>(r)];
}

// The localisation key of the case's display text.
constexpr std::string_view localizationKey(Resolution r)
{
    constexpr std::array<std::string_view, 5> keys{"resolution_original", "resolution_720p", "resolution_1080p",
                                                   "resolution_2k", "resolution_4k"};
    return keys[static_cast<std::size_t>(r)];
}

// The case's display text in the interface language (its key's text).
[[nodiscard]] QString localizedName(Resolution r);

// The fixed output height in pixels; none for `original`.
constexpr std::optional<int> targetHeight(Resolution r)
{
    constexpr std::array<int, 5> heights{0, 720, 1080, 1440, 2160};
    if (r == Resolution::original)
        return std::nullopt;
    return heights[static_cast<std::size_t>(r)];
}

struct ResolutionLimits {
    int width = 0;  // pixels of the encoded movie
    int height = 0; // pixels of the encoded movie
    double scale = 0; // output pixels per display point

    friend bool operator==(const ResolutionLimits&, const ResolutionLimits&) = default;
};

// Output size and point-to-pixel scale for a capture of width x height pixels
// at `scale` pixels per point. The factor is min(2160 / height, 1) for
// `original` and targetHeight / height otherwise (fixed heights scale up as
// well as down); sizes are truncated to whole pixels. Prints
// "applyResolutionLimits: <width> <height> <scale> <case name>" on standard
// output. A height of 0 or less leaves the size unscaled (factor 1).
ResolutionLimits applyResolutionLimits(int width, int height, int scale, Resolution resolution);

// The setting "resolution": the stored case, `original` when unset or when
// the stored value names no case.
[[nodiscard]] Resolution resolutionSetting(const base::UserDefaults& d = base::UserDefaults::standard());
void setResolutionSetting(Resolution r, base::UserDefaults& d = base::UserDefaults::standard());

} // namespace daderuz::project
