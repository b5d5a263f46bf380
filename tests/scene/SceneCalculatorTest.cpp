/*
 * Checks SceneCalculator's static steps, which turn recorded mouse events into scene data. They
 * resample events to one cursor sample per frame, remove short cursor-shape runs, and map pixels
 * to scene coordinates. They also group clicks into activity segments and automatic zoom blocks,
 * clamp a zoom focus, split segments into dead-zone camera moves, write a camera path, and finally
 * evaluate zoom and focus for one frame. Most cases use a 1920x1080 recording at 60 frames per
 * second, with hand-traced expected values. event() encodes an index or marker in x, so each
 * sample reveals which event it was taken from.
 */
#include "scene/SceneCalculator.h"

#include "ScenePrinters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

using daderuz::base::Point;
using daderuz::project::MouseEvent;
using daderuz::project::MouseEventType;
using daderuz::project::PointTS;
using daderuz::project::PointTSWithVelocity;
using daderuz::project::TimelineZoomGroup;
using daderuz::scene::SceneCalculator;

namespace {

// Recording width and height in pixels, shared by every case.
constexpr double kW = 1920;
constexpr double kH = 1080;

// y is twice x, so both coordinates of a sample identify the picked event.
MouseEvent event(double t, double x, MouseEventType type = MouseEventType::mouseMoved, std::string cursor = "arrow")
{
    return {{x, 2 * x}, t, type, std::move(cursor)};
}

// Frames at `fps`, each sample's x identifies the event picked.
struct PickCase {
    double fps;
    int frame;
    double pickedX;
};

class CursorResampling : public ::testing::TestWithParam<PickCase> {};

TEST_P(CursorResampling, PicksTheEventTheSearchLandsOn)
{
    const PickCase c = GetParam();
    const std::vector<MouseEvent> events{event(0.0, 10), event(0.1, 20), event(0.2, 30)};
    // The second argument is the number of frames to produce; each sample's timestamp is frame /
    // fps.
    const auto samples = SceneCalculator::sampleCursorPath(events, 20, c.fps);
    ASSERT_EQ(samples.size(), 20u);
    EXPECT_EQ(samples[c.frame].x, c.pickedX);
    EXPECT_EQ(samples[c.frame].y, 2 * c.pickedX);
    EXPECT_EQ(samples[c.frame].timestamp, c.frame / c.fps);
}

INSTANTIATE_TEST_SUITE_P(
    WorkedValues, CursorResampling,
    ::testing::Values(PickCase{50, 3, 20},   // 0.06 s: the nearer neighbour, 0.1
                      PickCase{50, 2, 10},   // 0.04 s: the nearer neighbour, 0.0
                      PickCase{50, 8, 20},   // 0.16 s: the earlier neighbour although 0.2 is nearer
                      PickCase{50, 5, 20},   // 0.1 s: an exact match
                      PickCase{50, 19, 30})); // after the last event

// The resampling search exactly as it is defined, searching from the root
// for every frame: the reference for the faster search of the calculator.
std::size_t referencePick(const std::vector<MouseEvent>& e, double m)
{
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(e.size());
    std::ptrdiff_t lo = 0, hi = n - 1;
    for (;;) {
        const std::ptrdiff_t mid = (lo + hi) / 2;
        // Time stamps within 1e-6 of the frame time count as an exact hit.
        if (std::abs(e[mid].timestamp - m) < 1e-6)
            return mid;
        if (m > e[mid].timestamp) {
            if (mid == n - 1 || e[mid + 1].timestamp > m)
                return mid;
            lo = mid + 1;
        } else {
            if (mid == 0)
                return 0;
            if (m > e[mid - 1].timestamp)
                return std::abs(m - e[mid - 1].timestamp) < std::abs(e[mid].timestamp - m) ? mid - 1 : mid;
            hi = mid - 1;
        }
    }
}

TEST(CursorResampling, PicksWhatASearchFromTheRootPicks)
{
    // Regular, irregular, repeated and nearly repeated time stamps, and events
    // on frame times.
    std::vector<std::vector<double>> timeLists(5);
    // Five lists of 3000 stamps: even 16 ms steps, sine-jittered steps, each stamp repeated three
    // times at 20 ms steps, frame times nudged by 7e-7 (inside the 1e-6 tolerance) or 1.3e-6
    // (outside it), and pairs 5e-7 apart.
    for (int i = 0; i < 3000; ++i) {
        timeLists[0].push_back(i * 0.016);
        timeLists[1].push_back(i * 0.016 + 0.011 * std::sin(i * 1.7) + 0.0111);
        timeLists[2].push_back(std::floor(i / 3.0) * 0.02);
        timeLists[3].push_back(i / 60.0 + (i % 4 == 0 ? 7e-7 : 0) - (i % 5 == 0 ? 1.3e-6 : 0));
        timeLists[4].push_back(std::floor(i / 2.0) / 50.0 + (i % 2) * 5e-7);
    }
    for (const auto& times : timeLists) {
        std::vector<MouseEvent> events;
        for (std::size_t i = 0; i < times.size(); ++i)
            events.push_back(event(times[i], static_cast<double>(i)));
        for (double fps : {60.0, 50.0, 30.0, 144.0}) {
            // The frame count runs half a second past the last event, so frames after it are
            // covered too.
            const auto samples = SceneCalculator::sampleCursorPath(events, fps * (times.back() + 0.5), fps);
            for (std::size_t f = 0; f < samples.size(); ++f)
                ASSERT_EQ(samples[f].x, referencePick(events, f / fps)) << "frame " << f << " at " << fps;
        }
    }
}

TEST(CursorResampling, FrameBeforeTheFirstEventTakesItAndPressStateFollows)
{
    const std::vector<MouseEvent> events{event(0.5, 1), event(1.0, 2, MouseEventType::leftMouseDown),
                                         event(1.5, 3, MouseEventType::leftMouseDragged),
                                         event(2.0, 4, MouseEventType::leftMouseUp)};
    // Worked example: 2.5 s × 60 = 150 frames. Frame 0 (0 s) comes before the first event at 0.5 s
    // and still takes that event.
    const auto samples = SceneCalculator::sampleCursorPath(events, 2.5 * 60, 60);
    ASSERT_EQ(samples.size(), 150u);
    EXPECT_EQ(samples[0].x, 1);
    EXPECT_FALSE(samples[0].isPressed);
    EXPECT_TRUE(samples[60].isPressed);  // at the press
    EXPECT_TRUE(samples[90].isPressed);  // dragging
    EXPECT_FALSE(samples[120].isPressed); // released
    EXPECT_EQ(samples[149].x, 4);

    // timeIndexedEvents keeps one entry per event, with the same press state the samples get.
    const auto indexed = SceneCalculator::timeIndexedEvents(events);
    ASSERT_EQ(indexed.size(), 4u);
    EXPECT_FALSE(indexed[0].isPressed);
    EXPECT_TRUE(indexed[2].isPressed);
    EXPECT_FALSE(indexed[3].isPressed);
}

TEST(CursorResampling, SuppressesShortCursorShapeRuns)
{
    // Events every 16 ms; the cursor is an iBeam for one event at 1.0 s and
    // for the last event at 2.0 s.
    std::vector<MouseEvent> events;
    for (int i = 0; i <= 125; ++i)
        events.push_back(event(i * 0.016, i, MouseEventType::mouseMoved, i == 62 || i == 125 ? "iBeam" : "arrow"));
    // 121 frames reach 2.0 s, where frame 120 hits event 125 (125 × 0.016 = 2.0) exactly.
    const auto samples = SceneCalculator::sampleCursorPath(events, 121, 60);
    ASSERT_EQ(samples.size(), 121u);
    EXPECT_EQ(samples[60].x, 62); // the iBeam event is picked ...
    EXPECT_EQ(samples[120].x, 125);
    for (const PointTS& p : samples)
        EXPECT_EQ(p.cursorName, "arrow") << p.timestamp; // ... but never drawn
}

TEST(CursorResampling, NoEventsOrNoFramesGiveNothing)
{
    EXPECT_TRUE(SceneCalculator::sampleCursorPath({}, 100, 60).empty());
    // A count of 0.9 frames yields no frame, and neither does a NaN count or an fps of 0.
    EXPECT_TRUE(SceneCalculator::sampleCursorPath({event(0, 1)}, 0.9, 60).empty());
    EXPECT_TRUE(SceneCalculator::sampleCursorPath({event(0, 1)}, NAN, 60).empty());
    EXPECT_TRUE(SceneCalculator::sampleCursorPath({event(0, 1)}, 100, 0).empty());
}

// Runs of cursor names at 60 frames per second: (name, frames) in order.
struct RunCase {
    std::vector<std::pair<std::string, int>> runs;
    std::vector<std::pair<std::string, int>> expected;
};

class ShortCursorRuns : public ::testing::TestWithParam<RunCase> {};

// Timestamps are the running point index divided by 60, so runs of frames join into one continuous
// timeline.
std::vector<PointTS> framesOf(const std::vector<std::pair<std::string, int>>& runs)
{
    std::vector<PointTS> points;
    for (const auto& [name, count] : runs)
        for (int i = 0; i < count; ++i)
            points.push_back({0, 0, name, static_cast<double>(points.size()) / 60, false});
    return points;
}

TEST_P(ShortCursorRuns, TakeTheLastStableName)
{
    auto points = framesOf(GetParam().runs);
    SceneCalculator::suppressShortCursorChanges(points, SceneCalculator::kShortestCursorRun);
    const auto expected = framesOf(GetParam().expected);
    ASSERT_EQ(points.size(), expected.size());
    for (std::size_t i = 0; i < points.size(); ++i)
        EXPECT_EQ(points[i].cursorName, expected[i].cursorName) << "frame " << i;
}

// A 5-frame run is replaced and a 7-frame run is kept, which brackets kShortestCursorRun.
// Back-to-back short runs (5 then 4) all take the last stable name before them, and a short run at
// the end takes the run before it.
INSTANTIATE_TEST_SUITE_P(
    WorkedValues, ShortCursorRuns,
    ::testing::Values(RunCase{{{"arrow", 30}, {"iBeam", 5}, {"arrow", 30}}, {{"arrow", 65}}},
                      RunCase{{{"arrow", 30}, {"iBeam", 7}, {"arrow", 30}},
                              {{"arrow", 30}, {"iBeam", 7}, {"arrow", 30}}},
                      RunCase{{{"arrow", 30}, {"iBeam", 5}, {"pointingHand", 4}, {"arrow", 30}}, {{"arrow", 69}}},
                      RunCase{{{"arrow", 30}, {"iBeam", 30}, {"pointingHand", 5}}, {{"arrow", 30}, {"iBeam", 35}}}));

TEST(Normalisation, CornersAndCentreOfASixteenByNineRecording)
{
    const std::vector<PointTS> points{{0, 0, "arrow", 0, false}, {960, 540, "arrow", 0, false},
                                      {1920, 1080, "arrow", 0, false}};
    // The aspect ratio is 1920 / 1080 ≈ 1.7778. Normalised x spans ±0.8889, half of it.
    const float a = static_cast<float>(1920.0 / 1080.0);
    // Worked: x 0 gives (0/1920 − 0.5) × 1.7778 = −0.8889. y is flipped, so pixel row 0 gives +0.5
    // and row 1080 gives −0.5. z is 0.001 for every point.
    const auto n = SceneCalculator::normalizePoints(points, kW, kH, 1920, 1080, a, 1.0f);
    ASSERT_EQ(n.size(), 3u);
    EXPECT_NEAR(n[0].normalized.x, -0.8889, 5e-5);
    EXPECT_FLOAT_EQ(n[0].normalized.y, 0.5f);
    EXPECT_FLOAT_EQ(n[0].normalized.z, 0.001f);
    EXPECT_EQ(n[0].point, points[0]);
    EXPECT_FLOAT_EQ(n[1].normalized.x, 0);
    EXPECT_FLOAT_EQ(n[1].normalized.y, 0);
    EXPECT_NEAR(n[2].normalized.x, 0.8889, 5e-5);
    EXPECT_FLOAT_EQ(n[2].normalized.y, -0.5f);

    // A 4K recording shown in a 1080p output lands on the same scene points.
    const std::vector<PointTSWithVelocity> smoothed{{3840, 1, 0, -1, "arrow", 0, false}};
    const auto s = SceneCalculator::normalizeSmoothedPoints(smoothed, 3840, 2160, 1920, 1080, a, 1.0f);
    EXPECT_NEAR(s[0].normalized.x, 0.8889, 5e-5);
    EXPECT_FLOAT_EQ(s[0].normalized.y, 0.5f);
}

// Per-frame samples of a still cursor for `seconds` at 60 frames per second.
std::vector<PointTS> stillSamples(double seconds, double x = 960, double y = 540)
{
    std::vector<PointTS> points;
    for (int f = 0; f < static_cast<int>(seconds * 60); ++f)
        points.push_back({x, y, "arrow", f / 60.0, false});
    return points;
}

// Chains the three steps the scene uses: activity segments from events and samples, one zoom per
// segment, then timed blocks clipped to the recording length.
std::vector<TimelineZoomGroup> automaticBlocks(const std::vector<MouseEvent>& events, double seconds)
{
    const auto samples = stillSamples(seconds);
    const auto segments = SceneCalculator::activitySegments(events, samples, SceneCalculator::kActivityGap, 60);
    const auto zooms = SceneCalculator::segmentZooms(segments.frameRanges, SceneCalculator::kAutomaticZoom);
    return SceneCalculator::zoomGroups(samples, segments.frameRanges, zooms, seconds);
}

TEST(AutomaticZoomBlocks, ASingleClickGivesOneBlockAroundIt)
{
    const auto blocks = automaticBlocks({event(10.0, 500, MouseEventType::leftMouseDown)}, 60);
    ASSERT_EQ(blocks.size(), 1u);
    const TimelineZoomGroup& b = blocks[0];
    // A click at 10 s gives a block from 9 s to 11 s: one second of margin on each side.
    EXPECT_DOUBLE_EQ(b.startTime, 9.0);
    EXPECT_DOUBLE_EQ(b.endTime, 11.0);
    EXPECT_EQ(b.zoom, 2.0f);
    EXPECT_EQ(b.type, "ZOOM");
    EXPECT_FALSE(b.isDisabled);
    EXPECT_FALSE(b.isManual);
    EXPECT_FALSE(b.scalePoint.has_value());
    EXPECT_TRUE(std::regex_match(b.id, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")))
        << b.id;
    // Ids are fresh uppercase UUIDs, so the same input built twice gets different ids.
    EXPECT_NE(automaticBlocks({event(10.0, 500, MouseEventType::leftMouseDown)}, 60)[0].id, b.id);
}

struct ActivityCase {
    std::vector<MouseEvent> events;
    std::size_t blocks;
};

class ActivitySegments : public ::testing::TestWithParam<ActivityCase> {};

TEST_P(ActivitySegments, SplitAtGapsLongerThanTheLimit)
{
    EXPECT_EQ(automaticBlocks(GetParam().events, 60).size(), GetParam().blocks);
}

INSTANTIATE_TEST_SUITE_P(
    WorkedValues, ActivitySegments,
    ::testing::Values(
        ActivityCase{{event(1.0, 1, MouseEventType::leftMouseDown), event(5.3, 1, MouseEventType::leftMouseDown)}, 1},
        ActivityCase{{event(1.0, 1, MouseEventType::leftMouseDown), event(5.31, 1, MouseEventType::leftMouseDown)}, 2},
        ActivityCase{{event(1.0, 1, MouseEventType::leftMouseUp), event(2.0, 1, MouseEventType::mouseMoved),
                      event(3.0, 1, MouseEventType::rightMouseDown), event(4.0, 1, MouseEventType::keyUp)},
                     0},
        ActivityCase{{event(3.0, 1, MouseEventType::keyDown, "other")}, 1}));

TEST(AutomaticZoomBlocks, OnlyTheOuterBlocksAreClampedToTheRecording)
{
    // Margins would reach −0.5 s and 60.5 s. Only these outer edges are clamped, to 0 and 60, and
    // a drag counts as activity.
    const auto blocks = automaticBlocks({event(0.5, 1, MouseEventType::leftMouseDown),
                                         event(59.5, 1, MouseEventType::leftMouseDragged)},
                                        60);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].startTime, 0.0);
    EXPECT_DOUBLE_EQ(blocks[0].endTime, 1.5);
    EXPECT_DOUBLE_EQ(blocks[1].startTime, 58.5);
    EXPECT_EQ(blocks[1].endTime, 60.0);
}

TEST(FocusClamp, KeepsTheVisibleAreaInsideTheRecording)
{
    // At zoom z the focus may lie at most (W/2)(1 − 1/z) from the centre horizontally and (H/2)(1
    // − 1/z) vertically. For z = 2 that is 480 and 270.
    const Point c{960, 540};
    // Inside the allowed rectangle (480, 270)-(1440, 810), edges included.
    EXPECT_EQ(SceneCalculator::clampFocus({700, 300}, 2, kW, kH), (Point{700, 300}));
    EXPECT_EQ(SceneCalculator::clampFocus({480, 810}, 2, kW, kH), (Point{480, 810}));
    // Outside: along the line to the centre onto the border.
    const Point p = SceneCalculator::clampFocus({100, 100}, 2, kW, kH);
    EXPECT_DOUBLE_EQ(p.x, 480);
    EXPECT_DOUBLE_EQ(p.y, 540 - 480 * 440.0 / 860.0);
    const Point q = SceneCalculator::clampFocus({960, 1070}, 2, kW, kH); // straight below the centre
    EXPECT_DOUBLE_EQ(q.x, 960);
    EXPECT_DOUBLE_EQ(q.y, 810);
    // At zoom 1 only the centre is allowed, also straight above it (no NaN);
    // below 1 (a hand-edited file) the same.
    for (double zoom : {1.0, 0.5, 0.0, -2.0, std::nan("")})
        for (Point point : {Point{100, 100}, Point{960, 0}, Point{0, 540}, c})
            EXPECT_EQ(SceneCalculator::clampFocus(point, zoom, kW, kH), c) << zoom << " " << point.x << "," << point.y;
}

TEST(CameraMoves, HoldAFocusUntilTheCursorLeavesTheDeadZone)
{
    // Zoom 2 on 1920x1080: the dead zone is 816 x 459 around the focus.
    std::vector<PointTS> samples = stillSamples(4, 700, 500);
    for (int f = 60; f < 120; ++f)
        samples[f].x = 700 + 400; // still inside (the zone reaches 408 to the right)
    for (int f = 120; f < 240; ++f)
        samples[f].x = 700 + 410; // outside
    // Arguments are one frame range and one zoom per segment; the result holds one list of moves
    // per segment.
    const auto moves = SceneCalculator::cameraMoves(samples, {{10, 200}}, {2.0f}, kW, kH);
    ASSERT_EQ(moves.size(), 1u);
    ASSERT_EQ(moves[0].size(), 2u);
    // The first move ends at frame 119, just before the cursor leaves. The next move starts at
    // 120, focused on the cursor's new position (1110, 500).
    EXPECT_EQ(moves[0][0], (daderuz::project::ZoomGroup{10, 119, {700, 500}, 2.0f}));
    EXPECT_EQ(moves[0][1], (daderuz::project::ZoomGroup{120, 200, {1110, 500}, 2.0f}));
}

TEST(CameraPath, FollowsTheMovesClampedAndIsIdempotent)
{
    const auto samples = stillSamples(20, 100, 100);
    std::vector<daderuz::project::ZoomGroup> range{{120, 600, {100, 100}, 2.0f}};
    auto path = std::vector<PointTSWithVelocity>(samples.size());
    for (std::size_t f = 0; f < samples.size(); ++f)
        path[f].timestamp = samples[f].timestamp;
    // The camera path is written in place, from the given start index onward.
    SceneCalculator::cameraPath({range}, samples, path, 0, kW, kH);
    const Point target = SceneCalculator::clampFocus({100, 100}, 2, kW, kH);
    EXPECT_NEAR(path[590].x, target.x, 0.5); // settled on the clamped focus
    EXPECT_NEAR(path[590].y, target.y, 0.5);
    // Frame 1190 lies after the block ends at frame 600, so the camera follows the cursor itself,
    // unclamped.
    EXPECT_NEAR(path[1190].x, 100, 0.5); // back on the cursor after the block

    const auto before = path;
    // A second run from index 0 overwrites the path with identical values instead of building on
    // it.
    SceneCalculator::cameraPath({range}, samples, path, 0, kW, kH);
    EXPECT_EQ(path, before);
    // Outside the lists: nothing to do, nothing written.
    SceneCalculator::cameraPath({range}, samples, path, -1, kW, kH);
    SceneCalculator::cameraPath({range}, samples, path, static_cast<std::ptrdiff_t>(samples.size()), kW, kH);
    EXPECT_EQ(path, before);
    std::vector<PointTSWithVelocity> empty;
    SceneCalculator::cameraPath({range}, samples, empty, 0, kW, kH);
    EXPECT_TRUE(empty.empty());
}

TEST(ZoomAndFocus, RampsInHoldsAndFindsNoBlockOutside)
{
    TimelineZoomGroup block = TimelineZoomGroup::make(10, 20, 2.0f);
    std::vector<PointTSWithVelocity> path(1300);
    for (auto& p : path) {
        p.x = 700;
        p.y = 500;
    }
    const std::vector<TimelineZoomGroup> blocks{block};

    // Mid-block at 15 s, zoom 2 holds. The overlay factor is 1 + 0.5 × (zoom − 1) = 1.5, and the
    // focus (700, 500) lies inside the zoom-2 rectangle, so it is unchanged.
    const auto mid = SceneCalculator::zoomAndFocus(path[900], 900, blocks, path, kW, kH, 60, 15.0);
    EXPECT_EQ(mid.zoom, 2.0);
    EXPECT_EQ(mid.overlayFactor, 1.5);
    EXPECT_EQ(mid.x, 700);
    EXPECT_EQ(mid.y, 500);

    // 10.5 s is half a second into the block, still ramping: zoom 1.9576 gives an overlay factor
    // of 1 + 0.5 × 0.9576 ≈ 1.4788.
    const auto ramp = SceneCalculator::zoomAndFocus(path[630], 630, blocks, path, kW, kH, 60, 10.5);
    EXPECT_NEAR(ramp.zoom, 1.9576, 5e-5);
    EXPECT_NEAR(ramp.overlayFactor, 1 + 0.5 * 0.9576, 5e-5);

    const auto outside = SceneCalculator::zoomAndFocus(path[300], 300, blocks, path, kW, kH, 60, 5.0);
    // Outside every block the focus is the recording centre, with zoom and overlay factor both 1.
    EXPECT_EQ(outside.x, 960);
    EXPECT_EQ(outside.y, 540);
    EXPECT_EQ(outside.zoom, 1);
    EXPECT_EQ(outside.overlayFactor, 1);

    block.isDisabled = true;
    const auto disabled = SceneCalculator::zoomAndFocus(path[900], 900, {block}, path, kW, kH, 60, 15.0);
    EXPECT_EQ(disabled.zoom, 1);

    // A manual block with a fixed focus uses it; an empty path falls back to the centre.
    block.isDisabled = false;
    block.isManual = true;
    block.scalePoint = Point{1200, 700};
    const auto manual = SceneCalculator::zoomAndFocus(path[900], 900, {block}, path, kW, kH, 60, 15.0);
    EXPECT_EQ(manual.x, 1200);
    EXPECT_EQ(manual.y, 700);
    block.isManual = false;
    // With no path at all, the focus falls back to the centre (960, 540) even inside a block.
    const auto noPath = SceneCalculator::zoomAndFocus({}, 630, {block}, {}, kW, kH, 60, 10.5);
    EXPECT_DOUBLE_EQ(noPath.x, 960);
    EXPECT_DOUBLE_EQ(noPath.y, 540);
}

TEST(ZoomAndFocus, RampOutNeverGivesANonNumberFocus)
{
    // The ramp-out spring overshoots 1 near the block's end: the zoom dips
    // just below 1 and the focus must stay a point of the recording.
    const std::vector<TimelineZoomGroup> blocks{TimelineZoomGroup::make(10, 20, 2.0f)};
    // The cursor sits at (100, 100), far outside the clamp rectangle, so clamping is in play
    // throughout the ramp-out.
    const std::vector<PointTSWithVelocity> path(1300, PointTSWithVelocity{100, 0, 100, 0, "arrow", 0, false});
    // Frames 1140–1200 are 19–20 s, the block's last second.
    for (int f = 1140; f <= 1200; ++f) {
        const auto r = SceneCalculator::zoomAndFocus(path[f], f, blocks, path, kW, kH, 60, f / 60.0);
        ASSERT_TRUE(std::isfinite(r.x) && std::isfinite(r.y)) << f;
        // The overshoot may pull zoom below 1 only by less than 0.001.
        EXPECT_GE(r.zoom, 0.999) << f;
    }
}

} // namespace
