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

} // namespace daderuz::ui::timeline
