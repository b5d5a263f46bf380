// The per-frame update of Scene3D (cursor, zoom, camera overlay at a time)
// and the zoom-block editing with its delayed camera-path recomputation.
#include "scene/Scene3D.h"

#include "base/DispatchQueue.h"
#include "base/MainThread.h"
#include "scene/CameraVideoSetup.h"
#include "scene/DebouncedCall.h"
#include "scene/SceneCalculator.h"
#include "scene/SceneNode.h"
#include "scene/StdoutLine.h"

#include <QUuid>

#include <algorithm>
#include <cmath>

namespace daderuz::scene {

namespace {

using project::TimelineZoomGroup;

// Sorts stably by start. Where that reorders blocks (moved by a time-range
// edit), the first one in the list now wins at their overlaps: returns the
// earliest start among the blocks that changed place, if any did.
std::optional<double> sortByStart(std::vector<TimelineZoomGroup>& blocks)
{
    if (std::ranges::is_sorted(blocks, {}, &TimelineZoomGroup::startTime))
        return std::nullopt;
    std::vector<std::string> before;
    for (const TimelineZoomGroup& b : blocks)
        before.push_back(b.id);
    std::ranges::stable_sort(blocks, {}, &TimelineZoomGroup::startTime);
    std::optional<double> earliest;
    for (std::size_t i = 0; i < blocks.size(); ++i)
        if (blocks[i].id != before[i])
            earliest = std::min(earliest.value_or(blocks[i].startTime), blocks[i].startTime);
    return earliest;
}

// The camera moves of `blocks`, each over frames floor(start·R) to
// min(n − 1, floor(R·end)); every block takes part, disabled or manual.
std::vector<std::vector<project::ZoomGroup>> cameraMovesOf(const std::vector<TimelineZoomGroup>& blocks,
                                                           const std::vector<project::PointTS>& samples,
                                                           const project::VideoConfig& config)
{
    if (blocks.empty())
        return {};
    const double rate = config.renderFps();
    const auto n = static_cast<std::ptrdiff_t>(samples.size());
    std::vector<SceneCalculator::FrameRange> ranges;
    std::vector<float> zooms;
    for (const TimelineZoomGroup& b : blocks) {
        ranges.push_back({SceneCalculator::floorIndex(b.startTime * rate),
                          std::min(n - 1, SceneCalculator::floorIndex(rate * b.endTime))});
        zooms.push_back(b.zoom);
    }
    return SceneCalculator::cameraMoves(samples, ranges, zooms, config.inputWidth(), config.inputHeight());
}

} // namespace

// ---- the per-frame update ----

void Scene3D::updateFrame(double time)
{
    // A time that is not finite or before the start poses nothing.
    if (!std::isfinite(time) || time < 0)
        return;
    const auto frame = SceneCalculator::floorIndex(m_videoConfig->renderFps() * time);
    if (frame < 0 || frame >= static_cast<std::ptrdiff_t>(events.springPositions.size()))
        return;
    currentCursorType.set(CursorType::fromRawValue(events.springPositions[std::size_t(frame)].point.cursorName));
    updateCursorNode();
    updateMouseNode(frame);
    updateCamera(frame, time);
}

void Scene3D::updateMouseNode(std::ptrdiff_t frame)
{
    const auto& smoothed = events.springPositions[std::size_t(frame)];
    if (m_mouseNode)
        m_mouseNode->position = smoothed.normalized;
    const bool pressed = events.sampledPositions[std::size_t(frame)].point.isPressed;
    if (!m_mouseNode) {
        printLine("mouseNode is nil");
        return;
    }
    const double s = static_cast<float>(mouseBaseScale * (pressed ? 0.8 : 1.0));
    m_mouseNode->scale = {s, s, s};
    // Leaning against the horizontal motion, fully at the recording's fastest
    // sideways speed; a recording that never moved sideways does not lean.
    const VelocityRange& v = events.mouseVelocity;
    const double fastest = std::max(std::abs(v.minXV), std::abs(v.maxXV));
    const float ratio = fastest > 0 ? static_cast<float>(smoothed.point.xv / fastest) : 0.0f;
    m_mouseNode->rotationZ = -rotationIntensity.get() * ratio;
}

void Scene3D::updateCamera(std::ptrdiff_t frame, double time)
{
    if (events.cameraMoveData.empty()) {
        applyZoom(0, 0, 1);
        return;
    }
    if (frame >= static_cast<std::ptrdiff_t>(events.cameraMoveData.size()))
        return;
    const CameraState state = cameraState(frame, time);
    updateCameraOverlayForZoom(static_cast<float>(state.overlayFactor));
    applyZoom(state.focus.x, state.focus.y, state.zoom);
}

Scene3D::CameraState Scene3D::cameraState(std::ptrdiff_t frame, double time) const
{
    const project::PointTSWithVelocity& entry = events.cameraMoveData[std::size_t(frame)];
    const auto zf = SceneCalculator::zoomAndFocus(entry, frame, scenes.get(), events.cameraMoveData, *m_videoConfig,
                                                  time);
    // As SceneCalculator::normalizePoints does for a scene 1 unit high.
    const project::VideoResolution out = m_videoConfig->resolution();
    const double u = (zf.x * (out.width / m_videoConfig->inputWidth())) / out.width;
    const double v = (out.height - zf.y * (out.height / m_videoConfig->inputHeight())) / out.height;
    const auto a = static_cast<float>(out.width / out.height);
    CameraState state;
    state.focus = {static_cast<float>(u) * a - a * 0.5f, static_cast<float>(v) - 0.5f, 0.001};
    state.zoom = zf.zoom;
    state.overlayFactor = zf.overlayFactor;
    state.entry = entry;
    state.entry.x = zf.x;
    state.entry.y = zf.y;
    return state;
}

void Scene3D::applyZoom(double x, double y, double zoom)
{
    if (!m_videoPlaneNode)
        return;
    const double s = scale;
    m_videoPlaneNode->position = {-x * zoom * s, -y * zoom * s, 1.0};
    m_videoPlaneNode->scale = {s * zoom, s * zoom, s * zoom};
}

// ---- zoom-block editing ----

void Scene3D::addZoomGroup(double startTime, float zoom, double duration)
{
    TimelineZoomGroup block;
    block.startTime = startTime;
    block.endTime = startTime + duration;
    block.zoom = zoom;
    block.type = TimelineZoomGroup::kZoomType;
    block.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    auto blocks = scenes.get();
    const bool wasSorted = std::ranges::is_sorted(blocks, {}, &TimelineZoomGroup::startTime);
    blocks.push_back(block);
    const std::optional<double> reordered = sortByStart(blocks);
    scenes.set(std::move(blocks));
    // Blocks that only made room for the new one change nothing.
    TimelineZoomGroup from = block;
    if (!wasSorted && reordered)
        from.startTime = std::min(from.startTime, *reordered);
    scheduleCameraMoveUpdate(from);
}

void Scene3D::removeZoomGroup(std::ptrdiff_t index)
{
    auto blocks = scenes.get();
    if (index < 0 || index >= std::ssize(blocks))
        return;
    blocks.erase(blocks.begin() + index);
    scenes.set(std::move(blocks));
}

void Scene3D::setZoomGroupTimeRange(std::ptrdiff_t index, double startTime, double endTime)
{
    auto blocks = scenes.get();
    if (index < 0 || index >= std::ssize(blocks))
        return;
    TimelineZoomGroup& block = blocks[std::size_t(index)];
    // The path changes from wherever the block began or begins now.
    TimelineZoomGroup earliest = block;
    earliest.startTime = std::min(block.startTime, startTime);
    block.startTime = startTime;
    block.endTime = endTime;
    scenes.set(std::move(blocks));
    scheduleCameraMoveUpdate(earliest);
}

void Scene3D::toggleZoomGroupDisabled(std::ptrdiff_t index)
{
    auto blocks = scenes.get();
    if (index < 0 || index >= std::ssize(blocks))
        return;
    blocks[std::size_t(index)].isDisabled = !blocks[std::size_t(index)].isDisabled;
    scenes.set(std::move(blocks));
}

void Scene3D::setAllZoomGroupsDisabled(bool disabled)
{
    auto blocks = scenes.get();
    for (TimelineZoomGroup& b : blocks)
        b.isDisabled = disabled;
    const std::optional<double> reordered = sortByStart(blocks);
    scenes.set(std::move(blocks));
    // A new order decides anew which block leads the camera where they overlap.
    if (reordered) {
        TimelineZoomGroup from;
        from.startTime = *reordered;
        scheduleCameraMoveUpdate(from);
    }
}

void Scene3D::setZoomGroupZoom(std::ptrdiff_t index, float zoom)
{
    auto blocks = scenes.get();
    if (index < 0 || index >= std::ssize(blocks))
        return;
    blocks[std::size_t(index)].zoom = zoom;
    const TimelineZoomGroup changed = blocks[std::size_t(index)];
    scenes.set(std::move(blocks));
    scheduleCameraMoveUpdate(changed);
}

void Scene3D::setZoomGroupManual(std::ptrdiff_t index, bool manual)
{
    auto blocks = scenes.get();
    if (index < 0 || index >= std::ssize(blocks))
        return;
    blocks[std::size_t(index)].isManual = manual;
    scenes.set(std::move(blocks));
}

void Scene3D::setZoomGroupScalePoint(std::ptrdiff_t index, double x, double y)
{
    auto blocks = scenes.get();
    if (index < 0 || index >= std::ssize(blocks))
        return;
    blocks[std::size_t(index)].scalePoint = base::Point{x, y};
    const TimelineZoomGroup changed = blocks[std::size_t(index)];
    scenes.set(std::move(blocks));
    scheduleCameraMoveUpdate(changed);
}

std::vector<std::vector<project::ZoomGroup>> Scene3D::computeCameraMoveData() const
{
    return cameraMovesOf(scenes.get(), events.rawSampledPoints, *m_videoConfig);
}

std::ptrdiff_t Scene3D::frameOf(double time) const
{
    const double frame = std::floor(time * m_videoConfig->renderFps());
    const auto last = static_cast<double>(std::max<std::ptrdiff_t>(std::ssize(events.rawSampledPoints) - 1, 0));
    return static_cast<std::ptrdiff_t>(std::isfinite(frame) ? std::clamp(frame, 0.0, last) : 0.0);
}

void Scene3D::setClock(const base::Clock& clock)
{
    m_clock = &clock;
    if (m_cameraMoveUpdate)
        m_cameraMoveUpdate->setClock(clock);
}

void Scene3D::scheduleCameraMoveUpdate(const TimelineZoomGroup& block)
{
    ++m_cameraGeneration;
    const std::ptrdiff_t from = frameOf(block.startTime);
    m_pendingCameraFrom = std::min(m_pendingCameraFrom.value_or(from), from);
    if (!m_cameraMoveUpdate)
        m_cameraMoveUpdate = std::make_unique<DebouncedCall>(*m_clock, kCameraMoveUpdateDelaySec,
                                                             [this] { runCameraMoveUpdate(); });
    m_cameraMoveUpdate->schedule();
}

// The delay is over: hands the recomputation to the worker with copies of
// what edits may change, and stores its path on the main thread unless a
// newer edit came meanwhile.
void Scene3D::runCameraMoveUpdate()
{
    if (!m_cameraQueue)
        m_cameraQueue = std::make_unique<base::DispatchQueue>("camera path");
    const uint64_t generation = m_cameraGeneration;
    const std::ptrdiff_t from = m_pendingCameraFrom.value_or(0);
    m_cameraQueue->async([this, generation, from, blocks = scenes.get(), alive = std::weak_ptr<int>(m_lifetime)] {
        if (generation != m_cameraGeneration)
            return; // a newer edit has its own update coming
        std::vector<project::PointTSWithVelocity> path;
        if (!blocks.empty()) {
            const auto moves = cameraMovesOf(blocks, events.rawSampledPoints, *m_videoConfig);
            {
                std::lock_guard lock(m_cameraPathMutex);
                path = events.cameraMoveData;
            }
            SceneCalculator::updateCameraPath(moves, events.rawSampledPoints, path, from,
                                              m_videoConfig->inputWidth(), m_videoConfig->inputHeight());
        }
        base::runOnMain([this, generation, alive, path = std::move(path)]() mutable {
            if (alive.expired() || generation != m_cameraGeneration)
                return; // the scene is gone, or a newer edit supersedes this path
            storeCameraPath(std::move(path));
            m_pendingCameraFrom.reset();
            refreshMetalView();
        });
    });
}

void Scene3D::storeCameraPath(std::vector<project::PointTSWithVelocity> path)
{
    {
        std::lock_guard lock(m_cameraPathMutex);
        events.cameraMoveData.swap(path);
    }
    // Freeing a long recording's path takes a while: not on the main thread.
    if (m_cameraQueue && !path.empty())
        m_cameraQueue->async([old = std::move(path)] {});
}

// At creation, synchronously from frame 0, so the scene (an export copy
// too) is complete when its constructor returns.
void Scene3D::recomputeCameraMoveData()
{
    std::vector<project::PointTSWithVelocity> path;
    if (!scenes.get().empty()) {
        path = events.cameraMoveData;
        SceneCalculator::updateCameraPath(computeCameraMoveData(), events.rawSampledPoints, path, 0,
                                          m_videoConfig->inputWidth(), m_videoConfig->inputHeight());
    }
    storeCameraPath(std::move(path));
}

void Scene3D::cancelCameraMoveUpdate()
{
    if (m_cameraMoveUpdate)
        m_cameraMoveUpdate->cancel();
    ++m_cameraGeneration; // queued workers skip their work
    if (m_cameraQueue)
        m_cameraQueue->stop();
}

} // namespace daderuz::scene
