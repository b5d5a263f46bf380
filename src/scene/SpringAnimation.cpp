#include "scene/SpringAnimation.h"

#include "base/Log.h"

#include <algorithm>

namespace daderuz::scene {

SpringAnimation::Follower::Follower(double stiffness, double damping, double mass)
    : m_factors(stiffness, damping, mass)
{
}

project::PointTSWithVelocity SpringAnimation::Follower::next(const project::PointTS& sample)
{
    if (!m_started) {
        m_started = true;
        m_x = sample.x;
        m_y = sample.y;
        m_time = sample.timestamp;
        return {m_x, 0, m_y, 0, sample.cursorName, sample.timestamp, sample.isPressed};
    }
    const SpringFactors& f = m_factors.get(sample.timestamp - m_time);
    const SpringStepResult x = SpringPhysics::step(f, m_x, sample.x, m_xv);
    const SpringStepResult y = SpringPhysics::step(f, m_y, sample.y, m_yv);
    m_x = x.position;
    m_xv = x.velocity;
    m_y = y.position;
    m_yv = y.velocity;
    m_time = sample.timestamp;
    m_velocity.minXV = std::min(m_velocity.minXV, m_xv);
    m_velocity.maxXV = std::max(m_velocity.maxXV, m_xv);
    m_velocity.minYV = std::min(m_velocity.minYV, m_yv);
    m_velocity.maxYV = std::max(m_velocity.maxYV, m_yv);
    return {m_x, m_xv, m_y, m_yv, sample.cursorName, sample.timestamp, sample.isPressed};
}

AnimationResult SpringAnimation::animate(const std::vector<project::PointTS>& data, double stiffness, double damping,
                                         double mass)
{
    AnimationResult result;
    result.points.reserve(data.size());
    Follower follower(stiffness, damping, mass);
    for (const project::PointTS& sample : data)
        result.points.push_back(follower.next(sample));
    result.velocity = follower.velocity();
    return result;
}

namespace {

// The incremental pass; target i is at positionAt(i) and carries the name,
// time and press state of samples[i].
template <class PositionAt>
std::size_t incrementalPass(const std::vector<project::PointTS>& samples, std::ptrdiff_t targetCount,
                            PositionAt positionAt, double stiffness, double damping, double mass,
                            std::ptrdiff_t startIndex, std::vector<project::PointTSWithVelocity>& cache)
{
    if (targetCount == 0)
        return 0;
    const auto cacheCount = static_cast<std::ptrdiff_t>(cache.size());
    if (startIndex < 0 || startIndex >= targetCount || startIndex >= cacheCount) {
        // After zoom edits the scene may ask for a frame its camera path does
        // not have (an empty path, for instance): there is nothing to resume from.
        LOGD("animateWithCache: start index {} outside {} targets / {} cached entries", startIndex, targetCount,
             cacheCount);
        return 0;
    }
    if (startIndex == targetCount - 1)
        return 0;

    SpringFactorCache factors(stiffness, damping, mass);
    const base::Point start = positionAt(startIndex);
    double x = start.x;
    double y = start.y;
    double xv = cache[startIndex].xv;
    double yv = cache[startIndex].yv;
    std::size_t updates = 0;
    // The cache never grows: nothing beyond its end can be written.
    const std::ptrdiff_t end = std::min(targetCount, cacheCount);
    for (std::ptrdiff_t i = startIndex + 1; i < end; ++i) {
        const project::PointTS& sample = samples[i];
        const base::Point target = positionAt(i);
        const SpringFactors& f = factors.get(sample.timestamp - samples[i - 1].timestamp);
        const SpringStepResult nx = SpringPhysics::step(f, x, target.x, xv);
        const SpringStepResult ny = SpringPhysics::step(f, y, target.y, yv);
        x = nx.position;
        xv = nx.velocity;
        y = ny.position;
        yv = ny.velocity;
        project::PointTSWithVelocity& entry = cache[i];
        if (entry.x == x && entry.y == y && entry.xv == xv && entry.yv == yv) {
            // The new path meets the old one: the rest is unchanged. A spring
            // at rest at the origin is no such meeting: it also matches a
            // path never computed (the scene's placeholders at rest), and
            // stopping there would leave the whole path at the origin.
            if (x != 0 || y != 0 || xv != 0 || yv != 0)
                break;
            continue;
        }
        entry.x = x;
        entry.xv = xv;
        entry.y = y;
        entry.yv = yv;
        if (entry.cursorName != sample.cursorName)
            entry.cursorName = sample.cursorName;
        entry.timestamp = sample.timestamp;
        entry.isPressed = sample.isPressed;
        ++updates;
    }
    if (updates > 0)
        LOGI("updateCount: {}", static_cast<double>(updates) / static_cast<double>(targetCount));
    return updates;
}

} // namespace

std::size_t SpringAnimation::animateWithCache(const std::vector<project::PointTS>& data, double stiffness,
                                              double damping, double mass, std::ptrdiff_t startIndex,
                                              std::vector<project::PointTSWithVelocity>& cache)
{
    return incrementalPass(
        data, static_cast<std::ptrdiff_t>(data.size()),
        [&data](std::ptrdiff_t i) { return base::Point{data[i].x, data[i].y}; }, stiffness, damping, mass,
        startIndex, cache);
}

std::size_t SpringAnimation::animateWithCache(const std::vector<project::PointTS>& samples,
                                              const std::vector<base::Point>& positions, double stiffness,
                                              double damping, double mass, std::ptrdiff_t startIndex,
                                              std::vector<project::PointTSWithVelocity>& cache)
{
    return incrementalPass(
        samples, static_cast<std::ptrdiff_t>(std::min(samples.size(), positions.size())),
        [&positions](std::ptrdiff_t i) { return positions[i]; }, stiffness, damping, mass, startIndex, cache);
}

} // namespace daderuz::scene
