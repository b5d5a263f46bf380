// Turns a project's recorded events into everything that moves in the scene:
// one cursor sample per frame, their scene-space form, the automatic zoom
// blocks found from the user's activity, the camera moves inside a block, the
// spring-smoothed per-frame camera path and, for any moment, the camera's
// zoom and focus.
//
// Two spaces: pixel space (the recorded area, W x H, origin top left, y down;
// events, samples, moves, focus points and the camera path) and scene space
// (the video 1 unit high and A units wide, origin at its centre, y up).
// Per-frame lists hold frame f at time f / R, R the render rate.
//
// Stateless: every operation is a pure function of its arguments (cameraPath
// changes only the cache it is given). Any thread.
#pragma once

#include "base/Point.h"
#include "project/MouseEvent.h"
#include "project/NormalizedPointData.h"
#include "project/PointTS.h"
#include "project/TimelineZoomGroup.h"
#include "project/VideoConfig.h"
#include "project/ZoomGroup.h"

#include <cstddef>
#include <vector>

namespace daderuz::scene {

class SceneCalculator {
public:
    static constexpr double kTimeMatchTolerance = 1e-6;  // seconds, cursor resampling
    static constexpr double kShortestCursorRun = 0.1;    // seconds
    static constexpr double kActivityGap = 4.3;          // seconds between active events of one segment
    static constexpr float kAutomaticZoom = 2.0f;
    static constexpr double kBlockMargin = 1.0;          // seconds before and after a segment
    static constexpr double kDeadZone = 0.85;            // share of the visible area
    static constexpr double kCameraStiffness = 280;
    static constexpr double kCameraDamping = 60;
    static constexpr double kCameraMass = 4;
    static constexpr double kRampTime = 1.0;             // seconds
    static constexpr double kRampStiffness = 75;
    static constexpr double kRampDamping = 16;
    static constexpr double kRampMass = 1;
    static constexpr float kSampleDepth = 0.001f;        // scene z of cursor samples

    struct TimeIndexedEvent {
        project::MouseEvent event;
        bool isPressed = false; // left button held after this event
    };

    struct TimeSegment {
        double start = 0; // seconds
        double end = 0;

        friend bool operator==(const TimeSegment&, const TimeSegment&) = default;
    };

    // A whole number of frames from a product that may be huge or not a
    // number (only from nonsense input): floor(value), clamped far outside
    // any list instead of converting out of range; 0 for not a number.
    [[nodiscard]] static std::ptrdiff_t floorIndex(double value);

    struct FrameRange {
        std::ptrdiff_t first = 0; // frame indices, both included
        std::ptrdiff_t last = 0;

        friend bool operator==(const FrameRange&, const FrameRange&) = default;
    };

    struct ActivitySegments {
        std::vector<TimeSegment> timeSegments;
        std::vector<FrameRange> frameRanges;
    };

    struct RampFrames {
        std::ptrdiff_t rampInEnd = 0;    // last frame of the ramp in
        std::ptrdiff_t rampOutStart = 0; // first frame of the ramp out
    };

    struct ZoomAndFocus {
        double x = 0; // focus, pixel space
        double y = 0;
        double zoom = 1;
        double overlayFactor = 1; // 1 outside blocks, 1.5 fully zoomed
    };

    // The events with the left button's state after each.
    [[nodiscard]] static std::vector<TimeIndexedEvent>
    timeIndexedEvents(const std::vector<project::MouseEvent>& events);

    // One sample per frame (frameCount truncated) from events sorted by time;
    // short cursor-shape runs are suppressed. A frame count or rate that is
    // not a positive finite number gives no samples.
    [[nodiscard]] static std::vector<project::PointTS> sampleCursorPath(const std::vector<project::MouseEvent>& events,
                                                                       double frameCount, double fps);

    // Runs of one cursor name shorter than `threshold` seconds take the name
    // of the last run that was long enough. Samples are in time order.
    static void suppressShortCursorChanges(std::vector<project::PointTS>& points, double threshold);

    [[nodiscard]] static std::vector<project::NormalizedPointData>
    normalizePoints(const std::vector<project::PointTS>& points, double inputWidth, double inputHeight,
                    double outputWidth, double outputHeight, float sceneWidth, float sceneHeight);
    [[nodiscard]] static std::vector<project::NormalizedPointDataWithVelocity>
    normalizeSmoothedPoints(const std::vector<project::PointTSWithVelocity>& points, double inputWidth,
                            double inputHeight, double outputWidth, double outputHeight, float sceneWidth,
                            float sceneHeight);
    // One sample of either list.
    [[nodiscard]] static project::NormalizedPointData normalizePoint(const project::PointTS& point, double inputWidth,
                                                                     double inputHeight, double outputWidth,
                                                                     double outputHeight, float sceneWidth,
                                                                     float sceneHeight);
    [[nodiscard]] static project::NormalizedPointDataWithVelocity
    normalizePoint(project::PointTSWithVelocity point, double inputWidth, double inputHeight, double outputWidth,
                   double outputHeight, float sceneWidth, float sceneHeight);

    // Presses, drags and key presses, stably sorted by time.
    [[nodiscard]] static std::vector<project::MouseEvent>
    activityEvents(const std::vector<project::MouseEvent>& events);
    [[nodiscard]] static std::vector<TimeSegment>
    activityTimeSegments(const std::vector<project::MouseEvent>& sortedActive, double gap);
    // Segments of activity and their frame ranges within `samples`; writes
    // the ranges to standard output.
    [[nodiscard]] static ActivitySegments activitySegments(const std::vector<project::MouseEvent>& events,
                                                           const std::vector<project::PointTS>& samples, double gap,
                                                           double fps);
    [[nodiscard]] static std::vector<float> segmentZooms(const std::vector<FrameRange>& ranges, float zoom);

    // The automatic zoom blocks, one per range (and zoom), in range order.
    [[nodiscard]] static std::vector<project::TimelineZoomGroup>
    zoomGroups(const std::vector<project::PointTS>& samples, const std::vector<FrameRange>& ranges,
               const std::vector<float>& zooms, double duration);

    // Per range, the camera moves: a focus held until the cursor leaves the
    // dead zone around it.
    [[nodiscard]] static std::vector<std::vector<project::ZoomGroup>>
    cameraMoves(const std::vector<project::PointTS>& samples, const std::vector<FrameRange>& ranges,
                const std::vector<float>& zooms, double width, double height);

    // The nearest focus at `zoom` that keeps the visible area inside the
    // recording, along the line to the centre. At a zoom of 1 or less (or not
    // a number) only the centre is allowed.
    [[nodiscard]] static base::Point clampFocus(base::Point point, double zoom, double width, double height);

    // Updates the per-frame camera path `cache` from `startIndex` on towards
    // the moves' focus points (the cursor outside every move). A start index
    // outside the samples or the cache changes nothing.
    static void cameraPath(const std::vector<std::vector<project::ZoomGroup>>& moves,
                           const std::vector<project::PointTS>& samples,
                           std::vector<project::PointTSWithVelocity>& cache, std::ptrdiff_t startIndex, double width,
                           double height);

    // The same with W and H of the project's recording parameters.
    static void cameraPath(const std::vector<std::vector<project::ZoomGroup>>& moves,
                           const std::vector<project::PointTS>& samples,
                           std::vector<project::PointTSWithVelocity>& cache, std::ptrdiff_t startIndex,
                           const project::VideoConfig& videoConfig);

    // The camera path the moves give, as a full pass from the first frame
    // would compute it, rewriting `cache` only from `fromIndex` on: the
    // entries before it must be those of a full pass over moves that agree
    // with these before `fromIndex` (an edit's first frame). A cache of
    // another length than the samples, or a start at or before frame 1,
    // gives the full pass over a path at rest.
    static void updateCameraPath(const std::vector<std::vector<project::ZoomGroup>>& moves,
                                 const std::vector<project::PointTS>& samples,
                                 std::vector<project::PointTSWithVelocity>& cache, std::ptrdiff_t fromIndex,
                                 double width, double height);

    [[nodiscard]] static RampFrames rampFrames(const project::TimelineZoomGroup& block, double fps, double rampTime);
    [[nodiscard]] static RampFrames rampFrames(const project::TimelineZoomGroup& block,
                                               const project::VideoConfig& videoConfig, double rampTime);

    // The camera at time `time` (frame `frameIndex`, the whole part of R*time):
    // `current` is the camera path's entry for that frame.
    [[nodiscard]] static ZoomAndFocus zoomAndFocus(const project::PointTSWithVelocity& current,
                                                   std::ptrdiff_t frameIndex,
                                                   const std::vector<project::TimelineZoomGroup>& blocks,
                                                   const std::vector<project::PointTSWithVelocity>& cameraPath,
                                                   double width, double height, double fps, double time);
    // The same with W, H and R of the project's recording parameters.
    [[nodiscard]] static ZoomAndFocus zoomAndFocus(const project::PointTSWithVelocity& current,
                                                   std::ptrdiff_t frameIndex,
                                                   const std::vector<project::TimelineZoomGroup>& blocks,
                                                   const std::vector<project::PointTSWithVelocity>& cameraPath,
                                                   const project::VideoConfig& videoConfig, double time);
};

} // namespace daderuz::scene
