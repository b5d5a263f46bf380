// Spring smoothing of time-stamped sample sequences: a full pass (drawn
// cursor) and an incremental pass that rewrites an earlier result only as far
// as a change of the targets reaches (camera path after zoom edits).
//
// Velocities are per millisecond, times in seconds. Stateless; the cache of
// the incremental pass belongs to the caller. Any thread.
#pragma once

#include "project/PointTS.h"

#include <cstddef>
#include <vector>

namespace daderuz::scene {

// Extremes of the smoothed velocities; never above 0 (minima) nor below 0 (maxima).
struct VelocityRange {
    double minXV = 0;
    double maxXV = 0;
    double minYV = 0;
    double maxYV = 0;

    friend bool operator==(const VelocityRange&, const VelocityRange&) = default;
};

struct AnimationResult {
    std::vector<project::PointTSWithVelocity> points;
    VelocityRange velocity;
};

class SpringAnimation {
public:
    // Smooths `data` in list order, starting at rest on the first sample.
    [[nodiscard]] static AnimationResult animate(const std::vector<project::PointTS>& data, double stiffness,
                                                 double damping, double mass);

    // Re-smooths `cache` from `startIndex` + 1 on towards `data` (the targets),
    // starting at target `startIndex`'s position with the cached velocity there,
    // and stops at the first entry that comes out exactly as cached. Entry
    // `startIndex` is never rewritten and the cache never grows. A start index
    // outside either list leaves the cache untouched. Logs the share of
    // rewritten entries; returns their number.
    static std::size_t animateWithCache(const std::vector<project::PointTS>& data, double stiffness, double damping,
                                        double mass, std::ptrdiff_t startIndex,
                                        std::vector<project::PointTSWithVelocity>& cache);
};

} // namespace daderuz::scene
