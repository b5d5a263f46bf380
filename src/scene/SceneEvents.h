// The scene's event layer: reads a project's mouse and keyboard event files
// into one time-ordered event list, turns the mouse events into one cursor
// sample per frame (in pixels, in scene units, and spring-smoothed in scene
// units), and for a fresh recording derives the automatic zoom blocks and the
// first camera path.
//
// Scene3D holds one and calls, while it is constructed and in this order,
// loadEvents, computeCursorPaths and (for a project without saved settings)
// generateAutoZoomGroups; it publishes `scenes` as its zoom blocks. Each
// operation replaces its lists as a whole. Per-frame lists are indexed by
// frame number at the render rate R and have equal lengths.
//
// A plain value: not thread-safe; the owner uses it from one thread at a time.
// A step may hand part of its work to a helper thread; it returns only when
// all of it is done.
#pragma once

#include "base/Log.h"
#include "base/Result.h"
#include "project/MouseEvent.h"
#include "project/NormalizedPointData.h"
#include "project/PointTS.h"
#include "project/TimelineZoomGroup.h"
#include "project/VideoConfig.h"
#include "scene/SpringAnimation.h"

#include <filesystem>
#include <vector>

namespace daderuz::scene {

class SceneEvents {
public:
    static constexpr const char* kMouseFileName = project::eventfile::kMouseFile;
    static constexpr const char* kKeyboardFileName = project::eventfile::kKeyboardFile;
    static constexpr double kCursorStiffness = 170;
    static constexpr double kCursorDamping = 26;
    static constexpr double kCursorMass = 1;

    std::vector<project::MouseEvent> mouseEvent;         // mouse file, by time stamp
    std::vector<project::MouseEvent> fakeKeyboardEvents; // keyboard file as keyDown events, by time stamp
    std::vector<project::MouseEvent> mouseEvents;        // both, by time stamp, mouse first on ties
    std::vector<project::PointTS> rawSampledPoints;      // one per frame, pixels
    std::vector<project::NormalizedPointData> sampledPositions;
    std::vector<project::NormalizedPointDataWithVelocity> springPositions;
    VelocityRange mouseVelocity;
    std::vector<project::PointTSWithVelocity> cameraMoveData; // camera path, one per frame
    std::vector<project::TimelineZoomGroup> scenes;           // set by generateAutoZoomGroups

    // Scene3D's three construction steps, from the project's recording
    // parameters: the event files (FilePaths' locations, else the standard
    // names in the project folder), the recorded area W x H, the output
    // resolution, the render rate R and the duration. Main thread of the
    // scene; `log` is the project's log.
    void loadEvents(const project::VideoConfig& videoConfig, const base::ProjectLogSink* log = nullptr);
    void computeCursorPaths(const project::VideoConfig& videoConfig);
    void generateAutoZoomGroups(const project::VideoConfig& videoConfig);

    // Reads both files; a file that cannot be read or parsed logs an ERROR
    // line to `log` and leaves its list as it was.
    void loadEvents(const std::filesystem::path& mouseFile, const std::filesystem::path& keyboardFile,
                    const base::ProjectLogSink* log = nullptr);

    // Resamples, normalises and smooths the mouse events; without mouse events
    // nothing changes.
    void computeCursorPaths(double inputWidth, double inputHeight, double outputWidth, double outputHeight,
                            double renderFps, double duration);

    // Replaces `scenes` by the automatic zoom blocks and fills
    // `cameraMoveData` with the camera path towards them.
    void generateAutoZoomGroups(double inputWidth, double inputHeight, double renderFps, double duration);

    [[nodiscard]] static std::filesystem::path mouseDataFile(const project::VideoConfig& videoConfig);
    [[nodiscard]] static std::filesystem::path keyboardDataFile(const project::VideoConfig& videoConfig);

    // A camera path at rest at the origin, one entry per sample: what the
    // path is before its first computation.
    [[nodiscard]] static std::vector<project::PointTSWithVelocity>
    zeroCameraPath(const std::vector<project::PointTS>& samples);

    // One event file, parsed and stably sorted by time stamp. A record that
    // lacks a key or holds a value of another type is skipped with an ERROR
    // line; a mouse record of an unknown event type becomes an event of kind
    // `other` at (0, 0), time 0, cursor "default" (with its ERROR line).
    // Fails when the file cannot be read, is not JSON or is not a list.
    [[nodiscard]] static base::Result<std::vector<project::MouseEvent>>
    readMouseEvents(const std::filesystem::path& file, const base::ProjectLogSink* log = nullptr);
    [[nodiscard]] static base::Result<std::vector<project::MouseEvent>>
    readKeyboardEvents(const std::filesystem::path& file, const base::ProjectLogSink* log = nullptr);
};

} // namespace daderuz::scene
