/*
 * Tests the spring step and the two passes built on it. The step moves a position toward a target
 * over a time in seconds and reports velocity per millisecond. animate runs the step over
 * timestamped samples starting from the first sample. animateWithCache rewrites an existing path
 * after a start index and stops where the new path meets the cached one. The full pass is the
 * reference for the cached pass, and zero-filled caches play the part of a path never computed.
 */
#include "scene/SpringAnimation.h"
#include "scene/SpringPhysics.h"

#include "LogText.h"
#include "ScenePrinters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using daderuz::project::PointTS;
using daderuz::project::PointTSWithVelocity;
using daderuz::scene::SpringAnimation;
using daderuz::scene::SpringPhysics;

namespace {

// Spring constants, a step length in seconds, and the position reached when stepping from 0 toward
// 1 at rest.
struct StepCase {
    double stiffness;
    double damping;
    double mass;
    double dt;
    double expected;
};

class SpringStepFromZeroToOne : public ::testing::TestWithParam<StepCase> {};

TEST_P(SpringStepFromZeroToOne, MatchesTheWorkedPosition)
{
    const StepCase c = GetParam();
    // Arguments are overdamping allowed, start, target, seconds, mass, stiffness, damping and
    // start velocity. For 75/16/1, w0 = sqrt(75) ≈ 8.66 per second and the damping ratio is 16 /
    // (2 · 8.66) ≈ 0.92, so the path passes 1 (1.0005 at 1 s) before settling.
    const auto r = SpringPhysics::springStep(false, 0, 1, c.dt, c.mass, c.stiffness, c.damping, 0);
    // The tolerance matches the four decimals of the worked values.
    EXPECT_NEAR(r.position, c.expected, 5e-5);
}

// For 280/60/4, w0 = sqrt(70) ≈ 8.37 and the ratio is 60 / (2 · sqrt(1120)) ≈ 0.90, slightly more
// damped than the first set.
INSTANTIATE_TEST_SUITE_P(WorkedValues, SpringStepFromZeroToOne,
                         ::testing::Values(StepCase{75, 16, 1, 0.1, 0.2222}, StepCase{75, 16, 1, 0.25, 0.6679},
                                           StepCase{75, 16, 1, 0.5, 0.9576}, StepCase{75, 16, 1, 1.0, 1.0005},
                                           StepCase{280, 60, 4, 0.25, 0.6599}, StepCase{280, 60, 4, 1.0, 1.0011}));

TEST(SpringStep, ZeroTimeLeavesPositionAndVelocity)
{
    // With zero seconds the start position and the given velocity come back unchanged, whatever
    // the target.
    const auto r = SpringPhysics::springStep(false, 3.7, -12.25, 0, 1, 75, 16, 0.42);
    EXPECT_EQ(r.position, 3.7);
    EXPECT_EQ(r.velocity, 0.42);
}

TEST(SpringStep, VelocityIsTheDerivativeOfPositionPerMillisecond)
{
    // Central difference of the position over 1 ms against the returned velocity.
    for (double t : {0.05, 0.2, 0.6}) {
        const auto at = SpringPhysics::springStep(false, 0, 100, t, 1, 170, 26, 0);
        const auto before = SpringPhysics::springStep(false, 0, 100, t - 0.0005, 1, 170, 26, 0);
        const auto after = SpringPhysics::springStep(false, 0, 100, t + 0.0005, 1, 170, 26, 0);
        // The two samples lie 0.5 ms either side, so their difference over 1.0 ms is a rate per
        // millisecond, the unit of the returned velocity.
        EXPECT_NEAR(at.velocity, (after.position - before.position) / 1.0, 1e-4) << t;
    }
}

TEST(SpringStep, OverdampedOnlyWhenAllowed)
{
    // stiffness 1, damping 4, mass 1: damping ratio 2.
    const double t = 0.3;
    // w0 = sqrt(stiffness / mass) is 1 per second, that is 0.001 per millisecond, and the closed
    // forms below run in milliseconds.
    const double w0 = 1.0 / 1000; // per millisecond
    const double ms = t * 1000;
    // Not allowed, a ratio above 1 gives the critical form 1 − e^(−w0·t)(1 + w0·t) for a unit step
    // from rest.
    const auto critical = SpringPhysics::springStep(false, 0, 1, t, 1, 1, 4, 0);
    EXPECT_DOUBLE_EQ(critical.position, 1 - std::exp(-w0 * ms) * (1 + w0 * ms));

    // Allowed, the overdamped form with cosh and sinh of wd = w0 · sqrt(ζ² − 1) applies and lands
    // elsewhere.
    const auto over = SpringPhysics::springStep(true, 0, 1, t, 1, 1, 4, 0);
    const double zeta = 2;
    const double wd = w0 * std::sqrt(zeta * zeta - 1);
    const double e = std::exp(-zeta * w0 * ms);
    const double d = e * (std::cosh(wd * ms) + zeta * w0 * std::sinh(wd * ms) / wd);
    EXPECT_DOUBLE_EQ(over.position, 1 - d);
    EXPECT_NE(over.position, critical.position);
}

// n samples on a diagonal (x = i·step, y = −i·step/2), dt seconds apart; every 7th is iBeam and
// every 3rd pressed, so sample 0 is both.
std::vector<PointTS> line(int n, double dt, double step)
{
    std::vector<PointTS> pts;
    for (int i = 0; i < n; ++i)
        pts.push_back({i * step, -i * step / 2, i % 7 == 0 ? "iBeam" : "arrow", i * dt, i % 3 == 0});
    return pts;
}

TEST(SpringAnimate, EmptyAndSingleSample)
{
    const auto none = SpringAnimation::animate({}, 170, 26, 1);
    EXPECT_TRUE(none.points.empty());
    EXPECT_EQ(none.velocity, daderuz::scene::VelocityRange{});

    // A lone sample comes back at rest; the fields run x, xv, y, yv, name, time, pressed.
    const auto one = SpringAnimation::animate({{5, 6, "arrow", 1.5, true}}, 170, 26, 1);
    ASSERT_EQ(one.points.size(), 1u);
    EXPECT_EQ(one.points[0], (PointTSWithVelocity{5, 0, 6, 0, "arrow", 1.5, true}));
    EXPECT_EQ(one.velocity, daderuz::scene::VelocityRange{});
}

TEST(SpringAnimate, SameTimeStampKeepsThePreviousState)
{
    // No time passes, so the spring does not move: the second entry keeps the first one's position
    // and zero velocity but takes its own name and pressed state.
    const auto r = SpringAnimation::animate({{5, 6, "arrow", 1.0, false}, {50, 60, "iBeam", 1.0, true}}, 170, 26, 1);
    ASSERT_EQ(r.points.size(), 2u);
    EXPECT_EQ(r.points[1], (PointTSWithVelocity{5, 0, 6, 0, "iBeam", 1.0, true}));
}

TEST(SpringAnimate, FollowsStepsWithPerMillisecondVelocitiesAndTracksExtremes)
{
    // A jump of 100 pixels right and 100 up, sampled at 60 per second.
    std::vector<PointTS> pts{{0, 100, "arrow", 0, false}};
    for (int f = 1; f <= 120; ++f)
        pts.push_back({100, 0, "arrow", f / 60.0, false});
    // Damping 26 against 2 · sqrt(170) ≈ 26.08 gives a ratio just under 1.
    const auto r = SpringAnimation::animate(pts, 170, 26, 1);
    ASSERT_EQ(r.points.size(), pts.size());

    double maxXV = 0, minYV = 0;
    for (std::size_t i = 1; i < r.points.size(); ++i) {
        const double dt = pts[i].timestamp - pts[i - 1].timestamp;
        // Each entry is one step from the previous entry's state toward the current target, using
        // the gap between timestamps as the time.
        const auto expectX =
            SpringPhysics::springStep(false, r.points[i - 1].x, 100, dt, 1, 170, 26, r.points[i - 1].xv);
        EXPECT_EQ(r.points[i].x, expectX.position);
        maxXV = std::max(maxXV, r.points[i].xv);
        minYV = std::min(minYV, r.points[i].yv);
    }
    EXPECT_EQ(r.velocity.maxXV, maxXV);
    EXPECT_EQ(r.velocity.minYV, minYV);
    EXPECT_GT(r.velocity.maxXV, 0.3); // order of 1 pixel per millisecond, not 1000
    EXPECT_LT(r.velocity.maxXV, 3);
    // Two seconds at the held targets bring the path within 0.05 of them.
    EXPECT_NEAR(r.points.back().x, 100, 0.05);
    EXPECT_NEAR(r.points.back().y, 0, 0.05);
}

// Entries at zero position and velocity that carry each target's name, time and pressed state.
std::vector<PointTSWithVelocity> zeroCache(const std::vector<PointTS>& targets)
{
    std::vector<PointTSWithVelocity> cache;
    for (const auto& p : targets)
        cache.push_back({0, 0, 0, 0, p.cursorName, p.timestamp, p.isPressed});
    return cache;
}

TEST(SpringAnimateWithCache, FromZeroMatchesTheFullPassAndIsIdempotent)
{
    const auto targets = line(300, 1 / 60.0, 3);
    auto cache = zeroCache(targets);
    // From index 0, every later entry (299 of 300) is rewritten.
    EXPECT_EQ(SpringAnimation::animateWithCache(targets, 280, 60, 4, 0, cache), 299u);

    const auto full = SpringAnimation::animate(targets, 280, 60, 4);
    EXPECT_EQ(cache[0], (PointTSWithVelocity{0, 0, 0, 0, "iBeam", 0, true})); // entry 0 is never rewritten
    for (std::size_t i = 1; i < targets.size(); ++i)
        ASSERT_EQ(cache[i], full.points[i]) << i;

    const auto before = cache;
    // The first recomputed entry equals the cached one, so the pass stops without writing.
    EXPECT_EQ(SpringAnimation::animateWithCache(targets, 280, 60, 4, 0, cache), 0u);
    EXPECT_EQ(cache, before);
}

TEST(SpringAnimateWithCache, RewritesOnlyAsFarAsAnEditReaches)
{
    // A wandering cursor; a stretch of targets moves away and comes back.
    std::vector<PointTS> targets;
    for (int f = 0; f < 2000; ++f)
        targets.push_back({500 + 200 * std::sin(f / 45.0), 300 + 100 * std::cos(f / 70.0), "arrow", f / 60.0, false});
    auto cache = zeroCache(targets);
    SpringAnimation::animateWithCache(targets, 280, 60, 4, 0, cache);
    const auto settled = cache;

    for (int f = 100; f < 160; ++f)
        targets[f].x = 900;
    const std::size_t updates = SpringAnimation::animateWithCache(targets, 280, 60, 4, 99, cache);
    EXPECT_GT(updates, 60u);
    EXPECT_LT(updates, 60u + 600u); // meets the old path exactly within a few seconds
    // Entries up to the start index keep their old values.
    for (int f = 0; f < 100; ++f)
        ASSERT_EQ(cache[f], settled[f]);
    EXPECT_GT(cache[150].x, 700);
    for (int f = 0; f < 2000; ++f)
        ASSERT_EQ(cache[f].timestamp, targets[f].timestamp);
    // Past the edit, the path rejoins the old one, so the last entry is unchanged.
    EXPECT_EQ(cache.back(), settled.back());
}

TEST(SpringAnimateWithCache, LogsTheShareOfRewrittenEntriesOnlyWhenItRewrites)
{
    // Eight targets from index 5: entries 6 and 7 rewritten, a quarter.
    const auto targets = line(8, 0.1, 10);
    auto cache = zeroCache(targets);
    // The application log is shared, so only the growth of the count is compared.
    const std::size_t before = daderuz::test::occurrences(daderuz::test::applicationLogText(), "updateCount: ");
    EXPECT_EQ(SpringAnimation::animateWithCache(targets, 280, 60, 4, 5, cache), 2u);
    EXPECT_EQ(SpringAnimation::animateWithCache(targets, 280, 60, 4, 5, cache), 0u);
    const std::string log = daderuz::test::applicationLogText();
    EXPECT_EQ(daderuz::test::occurrences(log, "updateCount: "), before + 1);
    // The logged share is rewritten entries over all targets, here 2 / 8.
    EXPECT_NE(log.find("] [INFO] updateCount: 0.25\n"), std::string::npos) << log;
}

TEST(SpringAnimateWithCache, APathAtRestAtTheOriginIsNoMeetingWithAPlaceholder)
{
    // The cursor rests on pixel (0, 0) for a second, then moves: the spring
    // state is exactly the placeholder's at first, and the path must still
    // follow the later targets.
    std::vector<PointTS> targets;
    for (int f = 0; f < 180; ++f)
        targets.push_back({f < 60 ? 0.0 : 400.0, f < 60 ? 0.0 : 300.0, "arrow", f / 60.0, false});
    auto cache = zeroCache(targets);
    // The spring's resting state at (0, 0) equals the zero entries, yet the result must still
    // match the full pass.
    SpringAnimation::animateWithCache(targets, 280, 60, 4, 0, cache);
    const auto full = SpringAnimation::animate(targets, 280, 60, 4);
    for (std::size_t i = 1; i < targets.size(); ++i)
        ASSERT_EQ(cache[i], full.points[i]) << i;
    EXPECT_GT(cache.back().x, 300);
}

TEST(SpringAnimateWithCache, OutOfRangeStartIndexNeitherCrashesNorWrites)
{
    const auto targets = line(10, 0.1, 1);
    auto cache = zeroCache(targets);
    // Only 5 entries for 10 targets.
    cache.resize(5);
    const auto before = cache;
    // −1 lies before the path, 5 and above lie past the cache's last entry, and 9 is the last
    // target, with no entry after it.
    for (std::ptrdiff_t start : {-1, 5, 9, 10, 1000}) {
        EXPECT_EQ(SpringAnimation::animateWithCache(targets, 280, 60, 4, start, cache), 0u) << start;
        EXPECT_EQ(cache, before) << start;
    }
    std::vector<PointTSWithVelocity> empty;
    EXPECT_EQ(SpringAnimation::animateWithCache(targets, 280, 60, 4, 0, empty), 0u);
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(SpringAnimation::animateWithCache({}, 280, 60, 4, 0, cache), 0u);

    // A shorter cache is filled as far as it goes, never grown.
    EXPECT_EQ(SpringAnimation::animateWithCache(targets, 280, 60, 4, 0, cache), 4u);
    EXPECT_EQ(cache.size(), 5u);
}

} // namespace
