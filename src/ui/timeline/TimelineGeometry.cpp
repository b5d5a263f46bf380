#include "ui/timeline/TimelineGeometry.h"

#include <algorithm>
#include <cmath>

namespace daderuz::ui::timeline {

namespace {
constexpr double kFitMargin = 20.0;      // points left free beside the whole duration
constexpr double kMinFitScale = 0.1;
constexpr double kMinVisibleSeconds = 2.0; // at least this much fills the width
} // namespace

std::optional<double> fitToWidthScale(double containerWidth, double durationSec)
{
    if (!(containerWidth > kFitMargin))
        return std::nullopt;
    double s = (containerWidth - kFitMargin) / (durationSec * kPointsPerSecond);
    if (std::isnan(s)) // a duration that is not a number: as long as can be shown
        s = kMinFitScale;
    s = std::max(s, kMinFitScale);
    return std::min(s, containerWidth / (kMinVisibleSeconds * kPointsPerSecond));
}

ZoomBounds zoomBounds(double containerWidth, double durationSec)
{
    if (!(containerWidth > kFitMargin) || !(durationSec > 0) || !std::isfinite(durationSec) ||
        !std::isfinite(containerWidth))
        return {};
    ZoomBounds b;
    b.measured = true;
    b.lower = (containerWidth - kFitMargin) / (durationSec * kPointsPerSecond);
    b.upper = std::max(containerWidth / (kMinVisibleSeconds * kPointsPerSecond), 1.1 * b.lower);
    return b;
}

} // namespace daderuz::ui::timeline
