/*
 * Turns recorded mouse and key events into per-frame cursor samples, and then into automatic zoom
 * blocks and a camera path for rendering. sampleCursorPath resamples the events at each frame time
 * with EventSearch and smooths cursor-shape flicker with CursorRunFilter. activitySegments groups
 * the times of active events into gap-split segments and maps them to clamped sample frame ranges.
 * zoomGroups turns those ranges into timed zoom blocks, and cameraMoves splits each range into
 * moves that hold one focus while the cursor stays inside a dead zone. cameraTargets turns the
 * moves into per-frame targets for SpringAnimation, which cameraPath and updateCameraPath write
 * into a cache that can be resumed from a later frame. zoomAndFocus then reads one block and the
 * cached path per frame, while the normalizePoint family maps pixel positions into centred scene
 * coordinates.
 */
#include "scene/SceneCalculator.h"

#include "scene/SceneEvents.h"
#include "scene/SpringAnimation.h"
#include "scene/SpringPhysics.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace daderuz::scene {

using project::MouseEvent;
using project::MouseEventType;
using project::PointTS;
using project::PointTSWithVelocity;
using project::TimelineZoomGroup;
using project::ZoomGroup;

namespace {

// Presses, drags of any button and key presses count as activity; releases and every other type do
// not, so events that are only plain movement produce no activity segment.
bool isActive(MouseEventType type)
{
    switch (type) {
    case MouseEventType::leftMouseDown:
    case MouseEventType::leftMouseDragged:
    case MouseEventType::rightMouseDragged:
    case MouseEventType::otherMouseDragged:
    case MouseEventType::keyDown:
        return true;
    default:
        return false;
    }
}

// Picks the event for each frame time by the resampling's own binary search.
// The pick depends on the search path (a search that lands below the frame
// time keeps the earlier neighbour, one that lands above takes the nearer),
// so it must not be replaced by a plain nearest search.
//
// Frame times only grow, and a growing time never changes a step to the right
// (m > t and t[mid + 1] <= m stay true), so a search resumes at the first step
// to the left that the new time no longer takes, or at the last step when it
// still takes them all: the picks equal those of a search from the root.
class EventSearch {
public:
    // Keeps a reference, so the times must outlive the search and stay unchanged while it is used;
    // it starts unresumable, so the first pick searches from the root.
    explicit EventSearch(const std::vector<double>& times) : m_times(times) {}

    std::size_t pick(double m)
    {
        const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(m_times.size());
        Range r{0, n - 1};
        // Resumes only when the time has not gone back. The first recorded left step that m no
        // longer takes becomes the range to restart from, and the steps below it are dropped. If m
        // still takes every one, the search restarts in the range where the last pick ended.
        if (m_resumable && m >= m_lastTime) {
            std::size_t i = 0;
            while (i < m_leftSteps.size() && goesLeft((m_leftSteps[i].lo + m_leftSteps[i].hi) / 2, m))
                ++i;
            if (i < m_leftSteps.size()) {
                r = m_leftSteps[i];
                m_leftSteps.resize(i);
            } else {
                r = m_lastStep;
            }
        } else {
            // A first call, a time that went back, or a previous fall-through all discard the
            // recorded path, so the search runs from the root.
            m_leftSteps.clear();
        }
        m_lastTime = m;
        m_resumable = true;
        // Example with times {0, 1, 2}: m 1.8 meets mid 1, lies above it with t[2] = 2 still above
        // m, and picks 1 although 2 is nearer. m 0.6 lies below mid 1 and above 0, and 0.6 - 0 < 1
        // - 0.6 is false, so it picks 1. m 0.4 picks 0.
        while (r.lo <= r.hi) {
            const std::ptrdiff_t mid = (r.lo + r.hi) / 2;
            const double t = m_times[mid];
            std::ptrdiff_t picked = -1;
            if (std::abs(t - m) < SceneCalculator::kTimeMatchTolerance) {
                picked = mid;
            } else if (m > t) {
                // m lies between t[mid] and the next time, or past the last one, so the earlier
                // event holds.
                if (mid == n - 1 || m_times[mid + 1] > m)
                    picked = mid;
                else {
                    r.lo = mid + 1;
                    continue;
                }
            } else if (mid == 0) {
                picked = 0;
            } else {
                const double before = m_times[mid - 1];
                if (m > before) {
                    // The comparison is strict, so a time exactly between two events goes to mid.
                    picked = m - before < t - m ? mid - 1 : mid;
                } else {
                    // Only steps to the left are recorded, since steps to the right stay valid for
                    // any later time and resuming inside their range keeps them.
                    m_leftSteps.push_back(r);
                    r.hi = mid - 1;
                    continue;
                }
            }
            // Remembered so that a later time which still takes every recorded left step can
            // restart here instead of at the root.
            m_lastStep = r;
            return static_cast<std::size_t>(picked);
        }
        // Only events out of time order get here.
        m_resumable = false;
        // Clamping r.lo into [0, n - 1] makes an exhausted search still return an index of a real
        // event.
        return static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(r.lo, 0, n - 1));
    }

private:
    struct Range {
        std::ptrdiff_t lo;
        std::ptrdiff_t hi;
    };

    // The search at `mid` goes on to the left for time m.
    bool goesLeft(std::ptrdiff_t mid, double m) const
    {
        // Repeats the conditions of the left branch in pick, in the same order; the two must stay
        // in step, or resumed picks stop matching picks from the root.
        const double t = m_times[mid];
        return !(std::abs(t - m) < SceneCalculator::kTimeMatchTolerance) && !(m > t) && mid != 0 &&
               !(m > m_times[mid - 1]);
    }

    const std::vector<double>& m_times;
    std::vector<Range> m_leftSteps; // the last path's steps to the left, from the root
    Range m_lastStep{0, 0};         // where the last path picked
    // Time of the previous pick; a smaller new time disables resuming.
    double m_lastTime = 0;
    // False before the first pick and after a search that fell through, which forces a root
    // search.
    bool m_resumable = false;
};

// Short cursor-shape runs, suppressed as the samples come (a run is renamed
// when the next one starts, while its samples are still at hand). Samples are
// in time order; add(points, i) sees sample i after every sample before it.
class CursorRunFilter {
public:
    explicit CursorRunFilter(double threshold) : m_threshold(threshold) {}

    // Example with threshold 0.5: A from 0 to 1.0, B at 1.1 and 1.2, then A at 1.3. At 1.1, A has
    // lasted 1.1, so it becomes the stable name. At 1.3, B has lasted only 0.2, so both B samples
    // become A.
    void add(std::vector<PointTS>& points, std::size_t i)
    {
        const PointTS& p = points[i];
        // The first sample opens the first run and is also the stable name, so a short opening run
        // is renamed to its own name and stays as it is.
        if (i == 0) {
            m_stableName = p.cursorName;
            m_runName = p.cursorName;
            m_runStart = p.timestamp;
            return;
        }
        if (p.cursorName == m_runName)
            return;
        // A run's length is measured from its first sample to the first sample of the next run; a
        // length exactly equal to the threshold counts as stable.
        if (m_threshold > p.timestamp - m_runStart)
            rename(points, i); // too short: the last stable name
        else
            m_stableName = m_runName;
        // After a rename the stable name is left unchanged, so several short runs in a row all
        // fall back to the same earlier name.
        m_runName = p.cursorName;
        m_runStart = p.timestamp;
    }

    void finish(std::vector<PointTS>& points)
    {
        // The last run has no successor, so its length runs to the last sample's time; with a
        // single sample nothing is renamed.
        if (points.size() >= 2 && m_threshold > points.back().timestamp - m_runStart)
            rename(points, points.size());
    }

private:
    // The samples before `end` from the current run's start on.
    void rename(std::vector<PointTS>& points, std::size_t end) const
    {
        // Walks back from end - 1 and stops at the first sample earlier than the run start, so it
        // relies on time order; samples whose time equals the run start are included.
        for (std::size_t j = end; j-- > 0 && points[j].timestamp >= m_runStart;)
            points[j].cursorName = m_stableName;
    }

    // Minimum run length in the samples' time units; shorter runs take the stable name.
    double m_threshold;
    std::string m_stableName;
    std::string m_runName;
    double m_runStart = 0;
};

// Splits sorted times wherever two neighbours lie more than gap apart; a gap exactly equal keeps
// them together. Example: {1, 1.5, 4, 4.2} with gap 2 gives {1, 1.5} and {4, 4.2}. A single time
// gives one zero-length segment. Nothing here sorts the input.
std::vector<SceneCalculator::TimeSegment> timeSegmentsOf(const std::vector<double>& sortedTimes, double gap)
{
    std::vector<SceneCalculator::TimeSegment> segments;
    if (sortedTimes.empty())
        return segments;
    double start = sortedTimes.front();
    for (std::size_t i = 1; i < sortedTimes.size(); ++i) {
        if (sortedTimes[i] - sortedTimes[i - 1] > gap) {
            segments.push_back({start, sortedTimes[i - 1]});
            start = sortedTimes[i];
        }
    }
    segments.push_back({start, sortedTimes.back()});
    return segments;
}

// In exact arithmetic u is x / inputWidth and v is 1 - y / inputHeight, so y is flipped to point
// up, and the scene is centred on the origin. Example with a 1920x1080 input and a 16x9 scene:
// (960, 0) gives u 0.5 and v 1, so the result is (0, 4.5, kSampleDepth).
template <class Point>
base::Vector3 normalized(const Point& p, double inputWidth, double inputHeight, double outputWidth,
                            double outputHeight, float sceneWidth, float sceneHeight)
{
    const double xs = p.x * (outputWidth / inputWidth);
    const double u = xs / outputWidth;
    const double ys = p.y * (outputHeight / inputHeight);
    const double v = (outputHeight - ys) / outputHeight;
    return {static_cast<float>(u) * sceneWidth - sceneWidth * 0.5f,
            static_cast<float>(v) * sceneHeight - 0.5f * sceneHeight, SceneCalculator::kSampleDepth};
}

// Builds each result from the original point and its scene position, keeping the input's order and
// length.
template <class Normalized, class Point>
std::vector<Normalized> normalizeAll(const std::vector<Point>& points, double inputWidth, double inputHeight,
                                     double outputWidth, double outputHeight, float sceneWidth, float sceneHeight)
{
    std::vector<Normalized> result;
    result.reserve(points.size());
    for (const Point& p : points)
        result.push_back(
            {p, normalized(p, inputWidth, inputHeight, outputWidth, outputHeight, sceneWidth, sceneHeight)});
    return result;
}

base::Point positionOf(const PointTS& p) { return {p.x, p.y}; }

// The left button's state after an event: a left press sets it, a left
// release clears it, anything else leaves it.
bool pressedAfter(MouseEventType type, bool pressed)
{
    if (type == MouseEventType::leftMouseDown)
        return true;
    if (type == MouseEventType::leftMouseUp)
        return false;
    return pressed;
}

} // namespace

// Floors toward negative infinity, so 2.7 gives 2 and -0.5 gives -1. NaN gives 0, and infinities
// are clamped to plus or minus 1e15 before the cast.
std::ptrdiff_t SceneCalculator::floorIndex(double value)
{
    constexpr double kLimit = 1e15;
    if (std::isnan(value))
        return 0;
    return static_cast<std::ptrdiff_t>(std::floor(std::clamp(value, -kLimit, kLimit)));
}

// Pairs each event with the left-button state after it, starting released. Example: leftMouseDown,
// leftMouseDragged, leftMouseUp, then any other type give true, true, false, false.
std::vector<SceneCalculator::TimeIndexedEvent> SceneCalculator::timeIndexedEvents(const std::vector<MouseEvent>& events)
{
    std::vector<TimeIndexedEvent> result;
    result.reserve(events.size());
    bool pressed = false;
    for (const MouseEvent& e : events) {
        pressed = pressedAfter(e.eventType, pressed);
        result.push_back({e, pressed});
    }
    return result;
}

std::vector<PointTS> SceneCalculator::sampleCursorPath(const std::vector<MouseEvent>& events, double frameCount,
                                                       double fps)
{
    std::vector<PointTS> points;
    // Needs events, at least one frame and a finite, positive frame rate; a NaN count or rate also
    // fails these tests, and the result is then empty.
    if (events.empty() || !std::isfinite(frameCount) || frameCount < 1 || !std::isfinite(fps) || !(fps > 0))
        return points;

    // The press state after each event, and the time stamps packed for the
    // search (the same as timeIndexedEvents, without copying the events).
    std::vector<double> times;
    std::vector<char> pressedStates;
    times.reserve(events.size());
    pressedStates.reserve(events.size());
    bool pressed = false;
    for (const MouseEvent& e : events) {
        pressed = pressedAfter(e.eventType, pressed);
        times.push_back(e.timestamp);
        pressedStates.push_back(pressed);
    }

    // The frame count is truncated, so 10.9 frames give 10 samples.
    const auto count = static_cast<std::size_t>(frameCount);
    points.reserve(count);
    EventSearch search(times);
    CursorRunFilter runs(kShortestCursorRun);
    for (std::size_t f = 0; f < count; ++f) {
        // Frame f is sampled at time f / fps; at 30 fps, frame 45 is sampled at 1.5.
        const double m = static_cast<double>(f) / fps;
        const std::size_t k = search.pick(m);
        const MouseEvent& e = events[k];
        points.push_back({e.position.x, e.position.y, e.cursorType, m, pressedStates[k] != 0});
        // f equals the new sample's index in points, which add expects; the filter may rename
        // earlier samples in place.
        runs.add(points, f);
    }
    // Settles the final run, which add never closes.
    runs.finish(points);
    return points;
}

// Runs the same filter that sampleCursorPath applies while sampling, but over an existing series
// and with the caller's threshold; fewer than two samples are left unchanged.
void SceneCalculator::suppressShortCursorChanges(std::vector<PointTS>& points, double threshold)
{
    if (points.size() < 2)
        return;
    CursorRunFilter filter(threshold);
    for (std::size_t i = 0; i < points.size(); ++i)
        filter.add(points, i);
    filter.finish(points);
}

project::NormalizedPointData SceneCalculator::normalizePoint(const PointTS& point, double inputWidth,
                                                             double inputHeight, double outputWidth,
                                                             double outputHeight, float sceneWidth, float sceneHeight)
{
    return {point, normalized(point, inputWidth, inputHeight, outputWidth, outputHeight, sceneWidth, sceneHeight)};
}

// Taken by value, so the point is moved into the result after its scene position has been read
// from it.
project::NormalizedPointDataWithVelocity SceneCalculator::normalizePoint(PointTSWithVelocity point, double inputWidth,
                                                                         double inputHeight, double outputWidth,
                                                                         double outputHeight, float sceneWidth,
                                                                         float sceneHeight)
{
    const base::Vector3 v = normalized(point, inputWidth, inputHeight, outputWidth, outputHeight, sceneWidth,
                                       sceneHeight);
    return {std::move(point), v};
}

std::vector<project::NormalizedPointData> SceneCalculator::normalizePoints(const std::vector<PointTS>& points,
                                                                            double inputWidth, double inputHeight,
                                                                            double outputWidth, double outputHeight,
                                                                            float sceneWidth, float sceneHeight)
{
    return normalizeAll<project::NormalizedPointData>(points, inputWidth, inputHeight, outputWidth, outputHeight,
                                                      sceneWidth, sceneHeight);
}

std::vector<project::NormalizedPointDataWithVelocity>
SceneCalculator::normalizeSmoothedPoints(const std::vector<PointTSWithVelocity>& points, double inputWidth,
                                         double inputHeight, double outputWidth, double outputHeight,
                                         float sceneWidth, float sceneHeight)
{
    return normalizeAll<project::NormalizedPointDataWithVelocity>(points, inputWidth, inputHeight, outputWidth,
                                                                  outputHeight, sceneWidth, sceneHeight);
}

std::vector<MouseEvent> SceneCalculator::activityEvents(const std::vector<MouseEvent>& events)
{
    std::vector<MouseEvent> active;
    for (const MouseEvent& e : events)
        if (isActive(e.eventType))
            active.push_back(e);
    // stable_sort keeps events that share a timestamp in their input order.
    std::stable_sort(active.begin(), active.end(),
                     [](const MouseEvent& a, const MouseEvent& b) { return a.timestamp < b.timestamp; });
    return active;
}

// Expects events already in time order, as activityEvents returns them; nothing here sorts, and
// timeSegmentsOf splits only on forward gaps.
std::vector<SceneCalculator::TimeSegment>
SceneCalculator::activityTimeSegments(const std::vector<MouseEvent>& sortedActive, double gap)
{
    std::vector<double> times;
    times.reserve(sortedActive.size());
    for (const MouseEvent& e : sortedActive)
        times.push_back(e.timestamp);
    return timeSegmentsOf(times, gap);
}

SceneCalculator::ActivitySegments SceneCalculator::activitySegments(const std::vector<MouseEvent>& events,
                                                                    const std::vector<PointTS>& samples, double gap,
                                                                    double fps)
{
    ActivitySegments result;
    // A NaN gap or rate also fails these tests, so only positive values go on.
    if (!(gap > 0) || !(fps > 0))
        return result;
    std::vector<double> times;
    for (const MouseEvent& e : events)
        if (isActive(e.eventType))
            times.push_back(e.timestamp);
    if (times.empty())
        return result;
    // The sort is skipped when the events already came in time order.
    if (!std::is_sorted(times.begin(), times.end()))
        std::sort(times.begin(), times.end());
    result.timeSegments = timeSegmentsOf(times, gap);

    // Without samples there are no frames to map to, so the time segments come back with no frame
    // ranges.
    if (!samples.empty()) {
        const auto lastIndex = static_cast<std::ptrdiff_t>(samples.size()) - 1;
        for (const TimeSegment& s : result.timeSegments) {
            // Each end is floor(time * fps), clamped into the samples, and last is never before
            // first. Example at 30 fps: {1.0, 2.5} gives (30, 75) with 100 samples and (30, 49)
            // with 50 samples.
            const std::ptrdiff_t first = std::min(std::max(floorIndex(s.start * fps), std::ptrdiff_t{0}), lastIndex);
            const std::ptrdiff_t last = std::min(std::max(floorIndex(s.end * fps), first), lastIndex);
            result.frameRanges.push_back({first, last});
        }
    }
    // Writes the ranges to standard output, for example "frameIndices: [(30, 75), (120, 140)]", or
    // "frameIndices: []" when there are none.
    std::string line = "frameIndices: [";
    for (std::size_t i = 0; i < result.frameRanges.size(); ++i)
        line += fmt::format("{}({}, {})", i ? ", " : "", result.frameRanges[i].first, result.frameRanges[i].last);
    line += "]\n";
    std::fputs(line.c_str(), stdout);
    return result;
}

std::vector<float> SceneCalculator::segmentZooms(const std::vector<FrameRange>& ranges, float zoom)
{
    return std::vector<float>(ranges.size(), zoom);
}

std::vector<TimelineZoomGroup> SceneCalculator::zoomGroups(const std::vector<PointTS>& samples,
                                                           const std::vector<FrameRange>& ranges,
                                                           const std::vector<float>& zooms, double duration)
{
    std::vector<TimelineZoomGroup> blocks;
    const auto count = static_cast<std::ptrdiff_t>(samples.size());
    // Ranges and zooms are paired only up to the shorter list, and out-of-bounds ranges are
    // skipped, so block i need not match range i.
    const std::size_t n = std::min(ranges.size(), zooms.size());
    for (std::size_t i = 0; i < n; ++i) {
        const FrameRange& r = ranges[i];
        if (r.first < 0 || r.last < 0 || r.first >= count || r.last >= count)
            continue; // not a range of these samples
        // A block runs from its first frame's time minus kBlockMargin to its last frame's time
        // plus kBlockMargin; neighbouring blocks may overlap and are not merged.
        blocks.push_back(TimelineZoomGroup::make(samples[r.first].timestamp - kBlockMargin,
                                                 samples[r.last].timestamp + kBlockMargin, zooms[i]));
    }
    // Only the outermost ends are clamped to [0, duration], which assumes the ranges come in time
    // order.
    if (!blocks.empty()) {
        blocks.front().startTime = std::max(blocks.front().startTime, 0.0);
        blocks.back().endTime = std::min(blocks.back().endTime, duration);
    }
    return blocks;
}

std::vector<std::vector<ZoomGroup>> SceneCalculator::cameraMoves(const std::vector<PointTS>& samples,
                                                                 const std::vector<FrameRange>& ranges,
                                                                 const std::vector<float>& zooms, double width,
                                                                 double height)
{
    // One list per range, even for ranges beyond the end of zooms, so list i always belongs to
    // range i.
    std::vector<std::vector<ZoomGroup>> result(ranges.size());
    const auto count = static_cast<std::ptrdiff_t>(samples.size());
    for (std::size_t i = 0; i < ranges.size() && i < zooms.size(); ++i) {
        const FrameRange& r = ranges[i];
        // A range starting outside the samples gets no moves; a range whose last frame is before
        // its first still gets a single move at its first sample.
        if (r.first < 0 || r.first >= count)
            continue;
        const float z = zooms[i];
        const double zoom = z;
        // The dead zone is kDeadZone times the view's size at this zoom, so doubling the zoom
        // halves it.
        const double zoneWidth = width / zoom * kDeadZone;
        const double zoneHeight = height / zoom * kDeadZone;
        auto& moves = result[i];

        // Example with a 100-wide zone around focus x 500: samples at x 520 and 540 stay inside
        // [450, 550), but 600 leaves it, so one move covers the first two and the next move starts
        // at the 600 sample.
        std::ptrdiff_t index = r.first;
        std::ptrdiff_t j = index + 1;
        // Each move's focus is its first sample, clamped so that the zoomed view stays inside the
        // frame.
        base::Point focus = clampFocus(positionOf(samples[index]), zoom, width, height);
        while (j < count && j <= r.last) {
            const double minX = focus.x - zoneWidth / 2;
            const double minY = focus.y - zoneHeight / 2;
            const PointTS& p = samples[j];
            // The box is half-open around the focus, so a sample exactly on its far edge already
            // counts as leaving.
            if (minX <= p.x && p.x < minX + zoneWidth && minY <= p.y && p.y < minY + zoneHeight) {
                ++j;
                continue;
            }
            // The move covers the samples held so far, from index to j - 1.
            moves.push_back({static_cast<int>(index), static_cast<int>(j - 1), focus, z});
            // The next move starts at the first sample later than the last one held.
            const double held = samples[j - 1].timestamp;
            index = j;
            while (index < count && samples[index].timestamp <= held)
                ++index;
            j = index + 1;
            // No later sample is left, so every move for this range has already been recorded.
            if (index >= count)
                break;
            focus = clampFocus(positionOf(samples[index]), zoom, width, height);
        }
        // The last move keeps the sample's own position; cameraPath clamps it.
        if (index < j && index < count)
            moves.push_back({static_cast<int>(index), static_cast<int>(j - 1), positionOf(samples[index]), z});
    }
    return result;
}

base::Point SceneCalculator::clampFocus(base::Point point, double zoom, double width, double height)
{
    const base::Point c{width / 2, height / 2};
    // At zoom 1 the allowed rectangle is the centre alone; below 1 (only from
    // a hand-edited file) it would be inverted: both give the centre.
    if (!(zoom > 1) || !std::isfinite(point.x) || !std::isfinite(point.y))
        return c;
    // The focus may only lie where a view of width / zoom by height / zoom around it stays inside
    // the frame. Example at 1920x1080 and zoom 2: x must be in [480, 1440] and y in [270, 810].
    const double minX = width / (2 * zoom);
    const double minY = height / (2 * zoom);
    const double maxX = width - width / (2 * zoom);
    const double maxY = height - height / (2 * zoom);
    if (point.x >= minX && point.x <= maxX && point.y >= minY && point.y <= maxY)
        return point;
    if (point == c)
        return c;
    // Outside that box, the point moves toward the centre along the line joining them until it
    // meets the box edge, so its direction from the centre is kept.
    const double dx = point.x - c.x;
    const double dy = point.y - c.y;
    const double hw = (width - width / zoom) / 2;
    const double hh = (height - height / zoom) / 2;
    const double s = std::abs(dy / dx);
    const double signX = std::copysign(1.0, dx);
    const double signY = std::copysign(1.0, dy);
    // hh / hw is the slope from the centre to the box corner: a steeper line leaves through the
    // top or bottom, a flatter one through a side. Example at 1920x1080, zoom 2: (1920, 540) gives
    // s 0 and lands on (1440, 540); (960, 0) gives an infinite s and lands on (960, 270).
    if (s > hh / hw)
        return {c.x + signX * hh / s, c.y + signY * hh};
    return {c.x + signX * hw, c.y + signY * hw * s};
}

namespace {

// Per frame, what the camera heads for: the focus of the first move covering
// the frame (clamped at its range's zoom), else the cursor.
std::vector<base::Point> cameraTargets(const std::vector<std::vector<ZoomGroup>>& moves,
                                       const std::vector<PointTS>& samples, double width, double height)
{
    const auto count = static_cast<std::ptrdiff_t>(samples.size());
    std::vector<base::Point> targets;
    targets.reserve(samples.size());
    // Frames that no move covers follow the raw cursor position and are never clamped.
    for (const PointTS& s : samples)
        targets.push_back({s.x, s.y});
    std::vector<char> done(samples.size(), 0);
    // Ranges are visited in order, then the moves within each one, so the first move to cover a
    // frame sets its target and later overlaps are ignored; move indices are cut to the samples.
    for (const auto& range : moves) {
        for (const ZoomGroup& move : range) {
            const std::ptrdiff_t lo = std::max<std::ptrdiff_t>(move.startGroupIndex, 0);
            const std::ptrdiff_t hi = std::min<std::ptrdiff_t>(move.endGroupIndex, count - 1);
            for (std::ptrdiff_t f = lo; f <= hi; ++f) {
                if (!done[f]) {
                    targets[f] = move.scalePoint;
                    done[f] = 1;
                }
            }
        }
    }
    // Clamp: within a range's span, at the zoom of its first move.
    std::fill(done.begin(), done.end(), 0);
    // Empty ranges have no span and are skipped; a frame already clamped by an earlier range keeps
    // that clamp.
    for (const auto& range : moves) {
        if (range.empty())
            continue;
        const double zoom = range.front().zoom;
        const std::ptrdiff_t lo = std::max<std::ptrdiff_t>(range.front().startGroupIndex, 0);
        const std::ptrdiff_t hi = std::min<std::ptrdiff_t>(range.back().endGroupIndex, count - 1);
        for (std::ptrdiff_t f = lo; f <= hi; ++f) {
            if (!done[f]) {
                targets[f] = SceneCalculator::clampFocus(targets[f], zoom, width, height);
                done[f] = 1;
            }
        }
    }
    return targets;
}

} // namespace

void SceneCalculator::cameraPath(const std::vector<std::vector<ZoomGroup>>& moves, const std::vector<PointTS>& samples,
                                 std::vector<PointTSWithVelocity>& cache, std::ptrdiff_t startIndex, double width,
                                 double height)
{
    const auto count = static_cast<std::ptrdiff_t>(samples.size());
    if (startIndex < 0 || startIndex >= count || startIndex >= static_cast<std::ptrdiff_t>(cache.size()))
        return; // nothing to resume from; the spring pass would change nothing either

    // Targets are computed for every frame, not only from startIndex onward, and are passed with
    // the camera spring constants and the cache to SpringAnimation.
    const std::vector<base::Point> targets = cameraTargets(moves, samples, width, height);
    SpringAnimation::animateWithCache(samples, targets, kCameraStiffness, kCameraDamping, kCameraMass, startIndex,
                                      cache);
}

void SceneCalculator::updateCameraPath(const std::vector<std::vector<ZoomGroup>>& moves,
                                       const std::vector<PointTS>& samples, std::vector<PointTSWithVelocity>& cache,
                                       std::ptrdiff_t fromIndex, double width, double height)
{
    // Entry 0 of a full pass stays at rest while the spring starts on the
    // first target: a resume needs a real state before it, so from frame 2 on.
    if (cache.size() != samples.size() || fromIndex <= 1) {
        // A cache of the wrong length, or a start at frame 0 or 1, is rebuilt in full:
        // zeroCameraPath resets it from the samples before the pass from frame 0.
        cache = SceneEvents::zeroCameraPath(samples);
        cameraPath(moves, samples, cache, 0, width, height);
        return;
    }
    // Otherwise the entries before fromIndex are kept, and the spring resumes with targets rebuilt
    // from the current moves.
    SpringAnimation::resumeWithCache(samples, cameraTargets(moves, samples, width, height), kCameraStiffness,
                                     kCameraDamping, kCameraMass, fromIndex, cache);
}

SceneCalculator::RampFrames SceneCalculator::rampFrames(const TimelineZoomGroup& block, double fps, double rampTime)
{
    // rampInEnd is the frame rampTime after the block start, and rampOutStart the frame rampTime
    // before its end, both floored. Example: a block from 2 to 6 with rampTime 1 at 30 fps gives
    // 90 and 150. In blocks shorter than twice rampTime the two frames cross.
    return {floorIndex((block.startTime + rampTime) * fps), floorIndex(fps * (block.endTime - rampTime))};
}

void SceneCalculator::cameraPath(const std::vector<std::vector<ZoomGroup>>& moves, const std::vector<PointTS>& samples,
                                 std::vector<PointTSWithVelocity>& cache, std::ptrdiff_t startIndex,
                                 const project::VideoConfig& videoConfig)
{
    cameraPath(moves, samples, cache, startIndex, videoConfig.inputWidth(), videoConfig.inputHeight());
}

SceneCalculator::RampFrames SceneCalculator::rampFrames(const TimelineZoomGroup& block,
                                                        const project::VideoConfig& videoConfig, double rampTime)
{
    return rampFrames(block, videoConfig.renderFps(), rampTime);
}

SceneCalculator::ZoomAndFocus SceneCalculator::zoomAndFocus(const PointTSWithVelocity& current,
                                                            std::ptrdiff_t frameIndex,
                                                            const std::vector<TimelineZoomGroup>& blocks,
                                                            const std::vector<PointTSWithVelocity>& cameraPath,
                                                            const project::VideoConfig& videoConfig, double time)
{
    return zoomAndFocus(current, frameIndex, blocks, cameraPath, videoConfig.inputWidth(), videoConfig.inputHeight(),
                        videoConfig.renderFps(), time);
}

SceneCalculator::ZoomAndFocus SceneCalculator::zoomAndFocus(const PointTSWithVelocity& current,
                                                            std::ptrdiff_t frameIndex,
                                                            const std::vector<TimelineZoomGroup>& blocks,
                                                            const std::vector<PointTSWithVelocity>& cameraPath,
                                                            double width, double height, double fps, double time)
{
    const base::Point c{width / 2, height / 2};
    // The first enabled block whose closed interval holds the time is used; when none does, the
    // result is built from the frame centre and two values of 1.
    const auto it = std::find_if(blocks.begin(), blocks.end(), [time](const TimelineZoomGroup& b) {
        return b.startTime <= time && time <= b.endTime && !b.isDisabled;
    });
    if (it == blocks.end())
        return {c.x, c.y, 1, 1};
    const TimelineZoomGroup& block = *it;
    // A manual block with a stored point holds that point for the whole block instead of following
    // the camera path.
    const bool fixed = block.isManual && block.scalePoint.has_value();
    const RampFrames ramp = rampFrames(block, fps, kRampTime);
    const double z = block.zoom;
    // Frames outside the cached path fall back to the frame centre.
    const auto pathAt = [&](std::ptrdiff_t frame) -> base::Point {
        if (fixed)
            return *block.scalePoint;
        if (frame >= 0 && frame < static_cast<std::ptrdiff_t>(cameraPath.size()))
            return {cameraPath[frame].x, cameraPath[frame].y};
        return c;
    };

    ZoomAndFocus result;
    // This case is checked first, so when a short block's ramps cross, the ramp-in wins. p is the
    // spring position for the time since the block start. Zoom grows from 1 by |z - 1| * p, and
    // the focus slides from the centre to the path at rampInEnd, clamped at the current zoom.
    // Example: z 2 and p 0.5 give zoom 1.5, a focus halfway to the target and an overlay factor of
    // 1.25.
    if (frameIndex <= ramp.rampInEnd) {
        const base::Point t = pathAt(ramp.rampInEnd);
        const double p = SpringPhysics::springStep(false, 0, 1, time - block.startTime, kRampMass, kRampStiffness,
                                                   kRampDamping, 0)
                             .position;
        result.zoom = 1 + std::abs(z - 1) * p;
        const base::Point f = clampFocus({c.x + (t.x - c.x) * p, c.y + (t.y - c.y) * p}, result.zoom, width, height);
        result.x = f.x;
        result.y = f.y;
        result.overlayFactor = 1 + 0.5 * p;
    } else if (frameIndex >= ramp.rampOutStart) {
        const base::Point t = pathAt(ramp.rampOutStart);
        const double p = SpringPhysics::springStep(false, 0, 1, time - (block.endTime - 1.0), kRampMass,
                                                   kRampStiffness, kRampDamping, 0)
                             .position;
        result.zoom = z - std::abs(z - 1) * p;
        const base::Point f = clampFocus({t.x + (c.x - t.x) * p, t.y + (c.y - t.y) * p}, result.zoom, width, height);
        result.x = f.x;
        result.y = f.y;
        result.overlayFactor = 1.5 - 0.5 * p;
    } else {
        // Between the ramps the focus follows the caller's current camera point, or the fixed
        // point, at the block's full zoom.
        const base::Point t = fixed ? *block.scalePoint : base::Point{current.x, current.y};
        result.zoom = z;
        const base::Point f = clampFocus(t, z, width, height);
        result.x = f.x;
        result.y = f.y;
        result.overlayFactor = 1.5;
    }
    return result;
}

} // namespace daderuz::scene
