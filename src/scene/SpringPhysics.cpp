/*
 * Computes one step of a damped spring in closed form, in two stages. factors() turns mass,
 * stiffness, damping and dt into the damping ratio, the rates and the exp, sin and cos terms for
 * that dt. step() then applies those terms to one coordinate's offset from its target.
 * springStep() chains the two stages, SpringState::advance applies one set of factors to both
 * axes, and SpringFactorCache keeps the factors of recent dt values so repeated time steps skip
 * the transcendental calls.
 */
#include "scene/SpringPhysics.h"

#include <algorithm>
#include <cmath>

namespace daderuz::scene {

SpringFactors SpringPhysics::factors(bool allowOverdamped, double dt, double mass, double stiffness, double damping)
{
    SpringFactors f;
    // Example: mass 1, stiffness 100 and damping 20 give zeta = 20 / (2 * 10) = 1, which takes the
    // critical branch below because neither strict comparison holds.
    f.zeta = damping / (2 * std::sqrt(stiffness * mass));
    // sqrt(k/m) is per second; dividing by 1000 gives per millisecond, to match t in milliseconds.
    // Example: sqrt(100/1) = 10 per second becomes 0.01 per ms.
    f.omega0 = std::sqrt(stiffness / mass) / 1000;
    f.t = dt * 1000;
    if (f.zeta < 1) {
        f.form = SpringFactors::Form::underdamped;
        f.omegaD = f.omega0 * std::sqrt(1 - f.zeta * f.zeta);
        f.e = std::exp(-f.zeta * f.omega0 * f.t);
        f.c = std::cos(f.omegaD * f.t);
        f.s = std::sin(f.omegaD * f.t);
    } else if (f.zeta > 1 && allowOverdamped) {
        f.form = SpringFactors::Form::overdamped;
        f.omegaD = f.omega0 * std::sqrt(f.zeta * f.zeta - 1);
        f.e = std::exp(-f.zeta * f.omega0 * f.t);
        f.c = std::cosh(f.omegaD * f.t);
        f.s = std::sinh(f.omegaD * f.t);
    } else {
        // Exactly critical, or over-damped without permission: the critical
        // form at omega0, ignoring zeta.
        f.form = SpringFactors::Form::critical;
        f.e = std::exp(-f.omega0 * f.t);
    }
    return f;
}

SpringStepResult SpringPhysics::step(const SpringFactors& f, double current, double target, double velocity)
{
    // A zero dt leaves both position and velocity exactly as given.
    if (f.t == 0)
        return {current, velocity};
    // The offset runs from current to target, so it decays towards 0 and the position is recovered
    // as target - d. The returned velocity is that of the position, which is the negative of the
    // offset's derivative; that is why v enters every form with a minus sign.
    const double x0 = target - current;
    const double v = velocity;
    double d = 0;
    double newVelocity = 0;
    switch (f.form) {
    case SpringFactors::Form::underdamped: {
        const double b = (f.zeta * f.omega0 * x0 - v) / f.omegaD;
        d = f.e * (x0 * f.c + b * f.s);
        newVelocity = f.zeta * f.omega0 * f.e * (x0 * f.c + b * f.s) - f.e * (b * f.omegaD * f.c - x0 * f.omegaD * f.s);
        break;
    }
    case SpringFactors::Form::critical:
        d = f.e * (x0 + (f.omega0 * x0 - v) * f.t);
        newVelocity = f.e * (x0 * f.omega0 * f.omega0 * f.t - v * (f.omega0 * f.t - 1));
        break;
    case SpringFactors::Form::overdamped: {
        const double g = f.zeta * f.omega0 * x0 - v;
        d = f.e * (x0 * f.c + g * f.s / f.omegaD);
        newVelocity = f.zeta * f.omega0 * f.e * (x0 * f.c + g * f.s / f.omegaD) - f.e * (g * f.c + x0 * f.omegaD * f.s);
        break;
    }
    }
    // Example (critical, omega0 0.01, t 100, so e = exp(-1)): current 0, target 10, velocity 0
    // gives d = e * (10 + 0.1 * 100) = 7.36, so the position is 2.64.
    return {target - d, newVelocity};
}

SpringStepResult SpringPhysics::springStep(bool allowOverdamped, double current, double target, double dt, double mass,
                                           double stiffness, double damping, double velocity)
{
    // The factors are recomputed on every call here; callers stepping many samples with equal dt
    // use SpringFactorCache instead.
    return step(factors(allowOverdamped, dt, mass, stiffness, damping), current, target, velocity);
}

void SpringState::advance(const SpringFactors& f, double targetX, double targetY)
{
    // Both axes share one set of factors, so the exp and trig terms are computed once per sample.
    const SpringStepResult nx = SpringPhysics::step(f, x, targetX, xv);
    const SpringStepResult ny = SpringPhysics::step(f, y, targetY, yv);
    x = nx.position;
    xv = nx.velocity;
    y = ny.position;
    yv = ny.velocity;
}

SpringFactorCache::SpringFactorCache(double stiffness, double damping, double mass)
    : m_stiffness(stiffness), m_damping(damping), m_mass(mass)
{
}

const SpringFactors& SpringFactorCache::get(double dt)
{
    // Matching is by exact double equality, so dt values differing in their last bit are separate
    // entries.
    for (std::size_t i = 0; i < m_used; ++i)
        if (m_entries[i].dt == dt)
            return m_entries[i].factors;
    // A miss overwrites slots in insertion order, not by use. After eight distinct dt values
    // m_next wraps to 0 and the ninth replaces the first.
    Entry& slot = m_entries[m_next];
    slot.dt = dt;
    slot.factors = SpringPhysics::factors(false, dt, m_mass, m_stiffness, m_damping);
    m_next = (m_next + 1) % kSize;
    m_used = std::min(m_used + 1, kSize);
    // The reference stays valid only until a later miss rewrites this slot.
    return slot.factors;
}

} // namespace daderuz::scene
