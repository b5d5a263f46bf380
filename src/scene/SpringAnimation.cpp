#include "scene/SpringAnimation.h"

#include "base/Log.h"
#include "scene/SpringPhysics.h"

#include <algorithm>
#include <array>

namespace daderuz::scene {

namespace {

// Per-frame samples repeat a handful of distinct time steps (the difference of
// two neighbouring f / R differs only in its last bits), so the exp, sin and
// cos of a step are kept for the few most recent exact dt values.
class FactorCache {
public:
    FactorCache(double stiffness, double damping, double mass)
        : m_stiffness(stiffness), m_damping(damping), m_mass(mass)
    {
    }

    const SpringFactors& get(double dt)
    {
        for (std::size_t i = 0; i < m_used; ++i)
            if (m_entries[i].dt == dt)
                return m_entries[i].factors;
        Entry& slot = m_entries[m_next];
        slot.dt = dt;
        slot.factors = SpringPhysics::factors(false, dt, m_mass, m_stiffness, m_damping);
        m_next = (m_next + 1) % kSize;
        m_used = std::min(m_used + 1, kSize);
        return slot.factors;
    }

private:
    static constexpr std::size_t kSize = 8;
    struct Entry {
        double dt = 0;
        SpringFactors factors;
    };
    std::array<Entry, kSize> m_entries{};
    std::size_t m_used = 0;
    std::size_t m_next = 0;
    double m_stiffness;
    double m_damping;
    double m_mass;
};

} // namespace

AnimationResult SpringAnimation::animate(const std::vector<project::PointTS>& data, double stiffness, double damping,
                                         double mass)
{
    AnimationResult result;
    if (data.empty())
        return result;
    auto& out = result.points;
    out.reserve(data.size());
    const project::PointTS& first = data.front();
    out.push_back({first.x, 0, first.y, 0, first.cursorName, first.timestamp, first.isPressed});

    FactorCache cache(stiffness, damping, mass);
    VelocityRange& v = result.velocity;
    for (std::size_t i = 1; i < data.size(); ++i) {
        const project::PointTS& target = data[i];
        const project::PointTSWithVelocity& prev = out.back();
        const SpringFactors& f = cache.get(target.timestamp - data[i - 1].timestamp);
        const SpringStepResult x = SpringPhysics::step(f, prev.x, target.x, prev.xv);
        const SpringStepResult y = SpringPhysics::step(f, prev.y, target.y, prev.yv);
        out.push_back({x.position, x.velocity, y.position, y.velocity, target.cursorName, target.timestamp,
                       target.isPressed});
        v.minXV = std::min(v.minXV, x.velocity);
        v.maxXV = std::max(v.maxXV, x.velocity);
        v.minYV = std::min(v.minYV, y.velocity);
        v.maxYV = std::max(v.maxYV, y.velocity);
    }
    return result;
}

std::size_t SpringAnimation::animateWithCache(const std::vector<project::PointTS>& data, double stiffness,
                                              double damping, double mass, std::ptrdiff_t startIndex,
                                              std::vector<project::PointTSWithVelocity>& cache)
{
    if (data.empty())
        return 0;
    const auto targetCount = static_cast<std::ptrdiff_t>(data.size());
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

    FactorCache factors(stiffness, damping, mass);
    double x = data[startIndex].x;
    double y = data[startIndex].y;
    double xv = cache[startIndex].xv;
    double yv = cache[startIndex].yv;
    std::size_t updates = 0;
    for (std::ptrdiff_t i = startIndex + 1; i < targetCount; ++i) {
        const project::PointTS& target = data[i];
        const SpringFactors& f = factors.get(target.timestamp - data[i - 1].timestamp);
        const SpringStepResult nx = SpringPhysics::step(f, x, target.x, xv);
        const SpringStepResult ny = SpringPhysics::step(f, y, target.y, yv);
        x = nx.position;
        xv = nx.velocity;
        y = ny.position;
        yv = ny.velocity;
        if (i >= cacheCount)
            break; // the cache never grows, so nothing further can be written
        project::PointTSWithVelocity& entry = cache[i];
        if (entry.x == x && entry.y == y && entry.xv == xv && entry.yv == yv)
            break; // the new path meets the old one: the rest is unchanged
        entry.x = x;
        entry.xv = xv;
        entry.y = y;
        entry.yv = yv;
        entry.cursorName = target.cursorName;
        entry.timestamp = target.timestamp;
        entry.isPressed = target.isPressed;
        ++updates;
    }
    if (updates > 0)
        LOGI("updateCount: {}", static_cast<double>(updates) / static_cast<double>(targetCount));
    return updates;
}

} // namespace daderuz::scene
