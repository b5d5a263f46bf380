// The timeline's one rule from time to place, and the pure measures built on
// it. Every view along the timeline (ruler, rows, blocks, play heads) places
// time t at x = t × 100 × scale points: one second is 100 points wide at
// scale 1. Stateless; any thread.
#pragma once

#include <optional>

namespace daderuz::ui::timeline {

inline constexpr double kPointsPerSecond = 100.0;

// Seconds → points into the timeline's content.
[[nodiscard]] constexpr double xForTime(double seconds, double scale) { return seconds * kPointsPerSecond * scale; }

// Points into the content → seconds; 0 for a scale that maps nothing.
[[nodiscard]] constexpr double timeForX(double x, double scale)
{
    return scale != 0.0 ? x / (kPointsPerSecond * scale) : 0.0;
}

// The scale at which `durationSec` fits `containerWidth` less a 20-point
// margin, never below 0.1 and never so large that under two seconds fill
// the width. None while the width is 20 points or less (not yet laid out).
[[nodiscard]] std::optional<double> fitToWidthScale(double containerWidth, double durationSec);

// The range the timeline band's zoom controls keep the scale in: from the
// scale at which the whole duration fits the width less a 20-point margin
// (no floor, unlike fitToWidthScale) to at least two seconds per width and
// never less than 10 % above the lower bound. `measured` is false while the
// width is 20 points or less (not yet laid out), or the duration is not a
// positive number: the range is then 0.1 ... 1.0.
struct ZoomBounds {
    double lower = 0.1;
    double upper = 1.0;
    bool measured = false;
};
[[nodiscard]] ZoomBounds zoomBounds(double containerWidth, double durationSec);

} // namespace daderuz::ui::timeline
