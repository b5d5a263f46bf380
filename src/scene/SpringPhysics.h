// The closed-form step of a damped spring, shared by everything in the scene
// that moves smoothly (drawn cursor, camera path, zoom ramps).
//
// Units: dt in seconds, velocities in position units per millisecond (in and
// out). The step costs the same for any dt. Stateless; any thread.
#pragma once

#include <array>
#include <cstddef>

namespace daderuz::scene {

struct SpringStepResult {
    double position = 0;
    double velocity = 0; // per millisecond
};

// The transcendental part of one step for one dt: shared by both axes of a
// sample and cached across samples of equal dt, so the arithmetic that
// follows is identical whether or not the factors were reused.
struct SpringFactors {
    enum class Form { underdamped, critical, overdamped };
    Form form = Form::critical;
    double zeta = 0;    // damping ratio
    double omega0 = 0;  // undamped rate, per millisecond
    double omegaD = 0;  // damped rate, per millisecond (under- and over-damped)
    double t = 0;       // milliseconds
    double e = 1;       // exp(-zeta*omega0*t), or exp(-omega0*t) when critical
    double c = 1;       // cos or cosh of omegaD*t
    double s = 0;       // sin or sinh of omegaD*t
};

// A position in the plane with its velocity, both axes on one spring.
struct SpringState {
    double x = 0;
    double xv = 0; // per millisecond
    double y = 0;
    double yv = 0;

    // One step of both axes towards (targetX, targetY).
    void advance(const SpringFactors& f, double targetX, double targetY);
};

class SpringPhysics {
public:
    [[nodiscard]] static SpringFactors factors(bool allowOverdamped, double dt, double mass, double stiffness,
                                               double damping);

    // Moves one coordinate with precomputed factors; dt 0 returns (current, velocity).
    [[nodiscard]] static SpringStepResult step(const SpringFactors& f, double current, double target,
                                               double velocity);

    // Pulls `current` towards `target` for dt seconds, starting with `velocity`.
    // A damping ratio above 1 uses the critically damped form unless
    // `allowOverdamped` is set.
    [[nodiscard]] static SpringStepResult springStep(bool allowOverdamped, double current, double target, double dt,
                                                     double mass, double stiffness, double damping, double velocity);
};

// The factors of one spring for the few most recent exact dt values.
// Per-frame samples repeat a handful of distinct time steps (neighbouring
// f / R differ only in their last bits), so a pass computes exp, sin and cos
// a few dozen times instead of once per sample.
class SpringFactorCache {
public:
    SpringFactorCache(double stiffness, double damping, double mass);

    [[nodiscard]] const SpringFactors& get(double dt);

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

} // namespace daderuz::scene
