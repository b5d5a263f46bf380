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
    SpringState& s = m_state;
    if (!m_started) {
        m_started = true;
        s = {sample.x, 0, sample.y, 0};
    } else {
        s.advance(m_factors.get(sample.timestamp - m_time), sample.x, sample.y);
        m_velocity.minXV = std::min(m_velocity.minXV, s.xv);
        m_velocity.maxXV = std::max(m_velocity.maxXV, s.xv);
        m_velocity.minYV = std::min(m_velocity.minYV, s.yv);
        m_velocity.maxYV = std::max(m_velocity.maxYV, s.yv);
    }
    m_time = sample.timestamp;
    return {s.x, s.xv, s.y, s.yv, sample.cursorName, sample.timestamp, sample.isPressed};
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

// A path entry becomes the spring's state with the sample's name, time and
// press state (a name already there is not copied again).
void store(project::PointTSWithVelocity& entry, const SpringState& s, const project::PointTS& sample)
{
    entry.x = s.x;
    entry.xv = s.xv;
    entry.y = s.y;
    entry.yv = s.yv;
    if (entry.cursorName != sample.cursorName)
        entry.cursorName = sample.cursorName;
    entry.timestamp = sample.timestamp;
    entry.isPressed = sample.isPressed;
}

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
    SpringState s{start.x, cache[startIndex].xv, start.y, cache[startIndex].yv};
    std::size_t updates = 0;
    // The cache never grows: nothing beyond its end can be written.
    const std::ptrdiff_t end = std::min(targetCount, cacheCount);
    for (std::ptrdiff_t i = startIndex + 1; i < end; ++i) {
        const project::PointTS& sample = samples[i];
        const base::Point target = positionAt(i);
        s.advance(factors.get(sample.timestamp - samples[i - 1].timestamp), target.x, target.y);
        project::PointTSWithVelocity& entry = cache[i];
        if (entry.x == s.x && entry.y == s.y && entry.xv == s.xv && entry.yv == s.yv) {
            // The new path meets the old one: the rest is unchanged. A spring
            // at rest at the origin is no such meeting: it also matches a
            // path never computed (the scene's placeholders at rest), and
            // stopping there would leave the whole path at the origin.
            if (s.x != 0 || s.y != 0 || s.xv != 0 || s.yv != 0)
                break;
            continue;
        }
        store(entry, s, sample);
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

void SpringAnimation::resumeWithCache(const std::vector<project::PointTS>& samples,
                                      const std::vector<base::Point>& positions, double stiffness, double damping,
                                      double mass, std::ptrdiff_t startIndex,
                                      std::vector<project::PointTSWithVelocity>& cache)
{
    const auto count = static_cast<std::ptrdiff_t>(std::min({samples.size(), positions.size(), cache.size()}));
    if (startIndex < 1 || startIndex >= count)
        return;
    SpringFactorCache factors(stiffness, damping, mass);
    const project::PointTSWithVelocity& before = cache[startIndex - 1];
    SpringState s{before.x, before.xv, before.y, before.yv};
    for (std::ptrdiff_t i = startIndex; i < count; ++i) {
        const project::PointTS& sample = samples[i];
        s.advance(factors.get(sample.timestamp - samples[i - 1].timestamp), positions[i].x, positions[i].y);
        store(cache[i], s, sample);
    }
}

} // namespace daderuz::scene
