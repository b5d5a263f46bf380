/*
 * Handles the capture size choice: its localized name, its stored setting and the scaled output
 * size. applyResolutionLimits derives one factor from the chosen case and the input height, then
 * applies that factor to the width, the height and the scale alike.
 */
#include "project/Resolution.h"

#include "base/SettingsKeys.h"
#include "project/LanguageManager.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace daderuz::project {

namespace {

// Drops the fraction; saturates instead of overflowing an int.
int truncated(double v)
{
    constexpr double lo = std::numeric_limits<int>::min();
    constexpr double hi = std::numeric_limits<int>::max();
    // Truncating before clamping turns 1280.9 into 1280, and 1e12 saturates at the int maximum
    // instead of narrowing with undefined behaviour.
    return static_cast<int>(std::clamp(std::trunc(v), lo, hi));
}

} // namespace

QString localizedName(Resolution r)
{
    const std::string_view key = localizationKey(r);
    return localized(QString::fromLatin1(key.data(), static_cast<qsizetype>(key.size())));
}

ResolutionLimits applyResolutionLimits(int width, int height, int scale, Resolution resolution)
{
    fmt::print("applyResolutionLimits: {} {} {} {}\n", width, height, scale, caseName(resolution));
    // The flush makes the line appear at once even when standard output is buffered.
    std::fflush(stdout);

    const double h = height;
    double factor = 1.0;
    // A height of zero or less would divide by zero or flip signs, so the factor stays 1 there.
    // Example: 2560 x 1440 at scale 2 with res720p gives factor 0.5, so 1280 x 720 at scale 1.0;
    // with original, min(1.5, 1) leaves it unchanged.
    if (height > 0) {
        if (const auto target = targetHeight(resolution))
            factor = *target / h;
        else
            factor = std::min(kMaxOriginalHeight / h, 1.0);
    }
    return {truncated(width * factor), truncated(h * factor), scale * factor};
}

Resolution resolutionSetting(const base::UserDefaults& d)
{
    // resolutionFromRawValue gives none outside 0...4, and value_or maps that to original.
    return resolutionFromRawValue(base::Defaults::resolutionRawValue(d)).value_or(Resolution::original);
}

void setResolutionSetting(Resolution r, base::UserDefaults& d) { base::Defaults::setResolutionRawValue(rawValue(r), d); }

} // namespace daderuz::project
