// Spring smoothing of time-stamped sample sequences: a full pass (drawn
// cursor) and an incremental pass that rewrites an earlier result only as far
// as a change of the targets reaches (camera path after zoom edits).
//
// Velocities are per millisecond, times in seconds. Stateless; the cache of
// the incremental pass belongs to the caller. Any thread.
#pragma once

#include "base/Point.h"
#include "project/PointTS.h"
#include "scene/SpringPhysics.h"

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
    // The full pass one sample at a time: the first sample is taken at rest,
    // each further one followed from the previous state over the time between
    // the two samples. For callers that turn each smoothed sample into
    // something else at once, without a list of them in between.
    class Follower {
    public:
        Follower(double stiffness, double damping, double mass);

        [[nodiscard]] project::PointTSWithVelocity next(const project::PointTS& sample);
        // The extremes of the velocities so far.
        [[nodiscard]] const VelocityRange& velocity() const { return m_velocity; }

    private:
        SpringFactorCache m_factors;
        VelocityRange m_velocity;
        bool m_started = false;
        SpringState m_state;
        double m_time = 0;
    };

    // Smooths `data` in list order, starting at rest on the first sample.
    [[nodiscard]] static AnimationResult animate(const std::vector<project::PointTS>& data, double stiffness,
                                                 double damping, double mass);

    // Re-smooths `cache` from `startIndex` + 1 on towards `data` (the targets),
    // starting at target `startIndex`'s position with the cached velocity there,
    // and stops at the first entry that comes out exactly as cached (other
    // than at rest at the origin, which an uncomputed placeholder path also
    // holds: such entries are passed over unchanged). Entry
    // `startIndex` is never rewritten and the cache never grows. A start index
    // outside either list leaves the cache untouched. Logs the share of
    // rewritten entries; returns their number.
    static std::size_t animateWithCache(const std::vector<project::PointTS>& data, double stiffness, double damping,
                                        double mass, std::ptrdiff_t startIndex,
                                        std::vector<project::PointTSWithVelocity>& cache);

    // The same with target i at positions[i] in place of samples[i]'s own
    // position (the camera's targets are the cursor samples with focus points
    // in place of their positions). Lists of unequal length count as their
    // common length.
    static std::size_t animateWithCache(const std::vector<project::PointTS>& samples,
                                        const std::vector<base::Point>& positions, double stiffness, double damping,
                                        double mass, std::ptrdiff_t startIndex,
                                        std::vector<project::PointTSWithVelocity>& cache);

    // Continues the spring through the targets from the state held in
    // cache[startIndex − 1] (position and velocity) and rewrites every entry
    // from startIndex to the end, without stopping early. When the cache
    // holds a full pass over the same targets up to startIndex − 1, the
    // result equals a full pass over the new targets. Needs 1 ≤ startIndex
    // < the common length of the lists; otherwise nothing changes.
    static void resumeWithCache(const std::vector<project::PointTS>& samples, const std::vector<base::Point>& positions,
                                double stiffness, double damping, double mass, std::ptrdiff_t startIndex,
                                std::vector<project::PointTSWithVelocity>& cache);
};

} // namespace daderuz::scene
