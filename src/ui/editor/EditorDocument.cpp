/*
 * Routes every scene edit through edit(). edit() swaps the scene's redraw target for a probe, runs
 * the change, restores the preview, and then redraws and emits changed() at most once. The request
 * methods validate first (finite numbers, a real index, neighbour order, the block limit) and
 * return false without touching the scene. Zoom-block requests that would set a block's current
 * value return true without calling edit(). The reading helpers forward to Scene3D. Late redraws
 * for style and cursor edits run on single-shot timers whose context is the document.
 */
#include "ui/editor/EditorDocument.h"

#include "project/VideoConfig.h"
#include "render/Renderer.h"
#include "scene/RedrawTarget.h"
#include "scene/Scene3D.h"
#include "scene/StdoutLine.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

namespace daderuz::ui {

// Only a reference is held, so the scene must outlive the document.
EditorDocument::EditorDocument(scene::Scene3D& scene, QObject* parent) : QObject(parent), m_scene(scene) {}

EditorDocument::~EditorDocument() = default;

// The scene is returned through its SceneSettingValues view as a const reference, which leaves
// readers no way to write.
const scene::SceneSettingValues& EditorDocument::settings() const { return m_scene; }

scene::SceneSettingValues& EditorDocument::mutableSettings() { return m_scene; }

project::SceneConfig EditorDocument::snapshot() const { return m_scene.snapshot(); }

project::StreamType EditorDocument::streamType() const { return m_scene.streamType(); }

double EditorDocument::initialScale() const
{
    // A screen recording starts smaller than the other kinds.
    constexpr double kOtherStreamScale = 0.8;
    // A screen stream starts at Scene3D::kScreenRecordingScale; every other stream type starts at
    // 0.8.
    return m_scene.streamType() == project::StreamType::screen ? scene::Scene3D::kScreenRecordingScale
                                                                : kOtherStreamScale;
}

bool EditorDocument::hasCameraVideo() const { return m_scene.cameraVideoPlaneNode() != nullptr; }

bool EditorDocument::hasMicrophoneAudio() const { return m_scene.hasMicrophoneAudio.get(); }

bool EditorDocument::hasSystemAudio() const { return m_scene.hasSystemAudio.get(); }

QImage EditorDocument::cursorImage(const project::CursorType& type) const
{
    const auto found = m_scene.cursorImages().find(type);
    // A missing entry yields a null QImage, which CursorStyleButton treats as "draw the symbol
    // instead".
    return found == m_scene.cursorImages().end() ? QImage() : found->second;
}

std::vector<project::CursorType> EditorDocument::builtInCursorTypes()
{
    std::vector<project::CursorType> types;
    // A new vector is built on each call, in kBuiltInCursors order.
    for (const scene::Scene3D::BuiltInCursorConfig& builtIn : scene::Scene3D::kBuiltInCursors)
        types.push_back(builtIn.type);
    return types;
}

const base::Published<project::ZoomBlocks>& EditorDocument::zoomBlocks() const { return m_scene.scenes; }

const std::shared_ptr<project::VideoConfig>& EditorDocument::videoConfig() const { return m_scene.videoConfig(); }

void EditorDocument::playAudio(double seconds) { m_scene.playAudio(seconds); }

void EditorDocument::pauseAudio(double seconds) { m_scene.pauseAudio(seconds); }

void EditorDocument::seekAudio(double seconds)
{
    // Seeks each player directly and skips the null ones, so a project with one audio track seeks
    // only that one.
    for (platform::AudioPlayer* player : {m_scene.microphonePlayer.get(), m_scene.systemAudioPlayer.get()}) {
        if (player)
            player->seek(seconds);
    }
}

base::Result<std::shared_ptr<render::Renderer>>
EditorDocument::makeExportRenderer(const render::ExportSettings& settings,
                                   const std::filesystem::path& projectDirectory) const
{
    // The export scene gets its own settings copy from snapshot(), but it shares the same
    // VideoConfig pointer as the live scene.
    return render::Renderer::create(
        std::make_unique<scene::Scene3D>(snapshot(), m_scene.videoConfig(), projectDirectory), settings);
}

void EditorDocument::requestCursorHidden(bool hidden)
{
    // A plain edit redraws only if hideCursor() or updateCursorNode() asks the probe for a redraw.
    edit([&] {
        if (hidden) {
            m_scene.hideCursor();
        } else {
            m_scene.isCursorHidden.set(false);
            m_scene.updateCursorNode();
        }
    });
}

void EditorDocument::requestForcedCursorType(std::optional<project::CursorType> type)
{
    // The line is printed before the edit, even when the type is already the forced one.
    if (type)
        scene::printLine("Updating cursor type to: {}", type->rawValue());
    else
        scene::printLine("Selecting none cursor");
    // The cursor kind adds a redraw kLateCursorRedrawMs after the immediate one.
    edit(
        [&] {
            m_scene.forcedCursorType.set(std::move(type));
            m_scene.updateCursorNode();
        },
        EditKind::cursor);
}

void EditorDocument::requestCameraShape(std::string shape)
{
    edit([&] {
        m_scene.cameraShape.set(std::move(shape));
        m_scene.updateCameraOverlayPosition();
    });
}

// ---- zoom blocks ----

namespace {

// The recording's length when it is known, else none (nothing is clamped).
std::optional<double> recordingLength(const project::VideoConfig& video)
{
    const double length = video.duration();
    // A NaN, infinite, zero or negative duration gives nullopt, so the callers skip clamping to
    // the recording's length.
    return std::isfinite(length) && length > 0 ? std::optional(length) : std::nullopt;
}

// A zoom (not NaN) within the range the zoom panel offers.
float withinZoomRange(float zoom)
{
    const auto& range = project::kZoomBlockZoom;
    // Both callers reject NaN first; std::clamp would not turn NaN into a bound.
    return std::clamp(zoom, static_cast<float>(range.minimum), static_cast<float>(range.maximum));
}

} // namespace

bool EditorDocument::isBlockIndex(std::ptrdiff_t index) const
{
    // std::ssize keeps the comparison signed, so a negative index is refused instead of wrapping
    // around.
    return index >= 0 && index < std::ssize(m_scene.scenes.get());
}

bool EditorDocument::requestAddZoomBlock(double startTime, float zoom, double duration)
{
    const std::optional<double> length = recordingLength(*m_scene.videoConfig());
    // With a length of 10, a start of 10 is refused and 9.9 is accepted; the end (start plus
    // duration) is not limited here.
    if (!std::isfinite(startTime) || startTime < 0 || !std::isfinite(duration) || duration <= 0 || std::isnan(zoom)
        || (length && startTime >= *length) || !canAddZoomBlock())
        return false;
    edit([&] { m_scene.addZoomGroup(startTime, withinZoomRange(zoom), duration); }, EditKind::zoomBlocks);
    return true;
}

// Asks whether a list one block longer still fits the limit.
bool EditorDocument::canAddZoomBlock() const { return project::holdsZoomBlocks(m_scene.scenes.get().size() + 1); }

std::size_t EditorDocument::maxZoomBlocks() { return project::kMaxZoomBlocks; }

bool EditorDocument::requestRemoveZoomBlock(std::ptrdiff_t index)
{
    if (!isBlockIndex(index))
        return false;
    edit([&] { m_scene.removeZoomGroup(index); }, EditKind::zoomBlocks);
    return true;
}

bool EditorDocument::requestZoomBlockTimes(std::ptrdiff_t index, double startTime, double endTime)
{
    // start > end is refused before clamping, while start == end is accepted. Clamping cannot
    // reverse the order afterwards, because both values are clamped the same way.
    if (!isBlockIndex(index) || !std::isfinite(startTime) || !std::isfinite(endTime) || startTime > endTime)
        return false;
    const auto& blocks = m_scene.scenes.get();
    const auto at = static_cast<std::size_t>(index);
    // With a length of 10, (-2, 12) becomes (0, 10).
    startTime = std::max(startTime, 0.0);
    endTime = std::max(endTime, 0.0);
    if (const std::optional<double> length = recordingLength(*m_scene.videoConfig())) {
        startTime = std::min(startTime, *length);
        endTime = std::min(endTime, *length);
    }
    // The list stays in start order: the scene does not sort it again.
    const bool afterPrevious = at == 0 || startTime >= blocks[at - 1].startTime;
    const bool beforeNext = at + 1 == blocks.size() || startTime <= blocks[at + 1].startTime;
    if (!afterPrevious || !beforeNext)
        return false;
    // Unchanged times return true without edit(), so no redraw and no changed() signal.
    if (blocks[at].startTime == startTime && blocks[at].endTime == endTime)
        return true;
    edit([&] { m_scene.setZoomGroupTimeRange(index, startTime, endTime); }, EditKind::zoomBlocks);
    return true;
}

bool EditorDocument::requestToggleZoomBlockDisabled(std::ptrdiff_t index)
{
    if (!isBlockIndex(index))
        return false;
    edit([&] { m_scene.toggleZoomGroupDisabled(index); }, EditKind::zoomBlocks);
    return true;
}

bool EditorDocument::requestAllZoomBlocksDisabled(bool disabled)
{
    // No check is made and the result is always true; changed() fires only if the block list
    // actually changed.
    edit([&] { m_scene.setAllZoomGroupsDisabled(disabled); }, EditKind::zoomBlocks);
    return true;
}

bool EditorDocument::requestZoomBlockZoom(std::ptrdiff_t index, float zoom)
{
    if (!isBlockIndex(index) || std::isnan(zoom))
        return false;
    zoom = withinZoomRange(zoom);
    // The comparison happens after clamping, so asking for 6 when the block is already at 4 (the
    // maximum) is a no-op.
    if (m_scene.scenes.get()[static_cast<std::size_t>(index)].zoom == zoom)
        return true;
    edit([&] { m_scene.setZoomGroupZoom(index, zoom); }, EditKind::zoomBlocks);
    return true;
}

bool EditorDocument::requestZoomBlockManual(std::ptrdiff_t index, bool manual)
{
    if (!isBlockIndex(index))
        return false;
    if (m_scene.scenes.get()[static_cast<std::size_t>(index)].isManual == manual)
        return true;
    edit([&] { m_scene.setZoomGroupManual(index, manual); }, EditKind::zoomBlocks);
    return true;
}

bool EditorDocument::requestZoomBlockFocus(std::ptrdiff_t index, double x, double y)
{
    if (!isBlockIndex(index) || !std::isfinite(x) || !std::isfinite(y))
        return false;
    // The point is compared for exact equality; any difference at all goes through edit().
    if (m_scene.scenes.get()[static_cast<std::size_t>(index)].scalePoint == base::Point{x, y})
        return true;
    edit([&] { m_scene.setZoomGroupScalePoint(index, x, y); }, EditKind::zoomBlocks);
    return true;
}

namespace {

// Stands in for the preview while an edit runs: the scene's change actions
// ask it, not the preview, for their redraws.
struct RedrawAsked : scene::RedrawTarget {
    bool asked = false;
    // Records only that a redraw was requested; nothing is drawn.
    void setNeedsDisplay() override { asked = true; }
};

} // namespace

void EditorDocument::edit(const std::function<void()>& change, EditKind kind)
{
    RedrawAsked probe;
    scene::RedrawTarget* preview = m_scene.metalView();
    // While the change runs, the scene's setNeedsDisplay() calls land in the probe instead of the
    // preview.
    m_scene.setMetalView(&probe);
    // The scene draws nothing for its block list by itself: a change of it
    // is watched for while the edit runs.
    bool blocksChanged = false;
    // Some block-list changes do not ask the probe for a redraw, so this observer is the only
    // signal that they happened.
    const base::ObserverId blocksObserver = m_scene.scenes.onChange([&] { blocksChanged = true; });
    change();
    m_scene.scenes.removeObserver(blocksObserver);
    // The observer is removed and the real preview restored before redraw(), so the redraw reaches
    // the preview and not the probe.
    m_scene.setMetalView(preview);
    // An edit that changed nothing draws nothing and announces nothing,
    // unless it is one that always drew (the background's style).
    const bool blocksEdited = kind == EditKind::zoomBlocks && blocksChanged;
    // A style edit always counts as changed, even if the probe was never asked for a redraw.
    const bool changedSomething = probe.asked || kind == EditKind::style || blocksEdited;
    if (changedSomething)
        redraw();
    // Not cancelled by a later edit: each such edit draws once more.
    if (const int late = kind == EditKind::style    ? kLateStyleRedrawMs
                         : kind == EditKind::cursor ? kLateCursorRedrawMs
                                                    : 0;
        late > 0)
        QTimer::singleShot(late, this, [this] { redraw(); });
    if (changedSomething)
        emit changed(blocksEdited ? Edit::zoomBlocks : Edit::settings);
}

// The scene refreshes its preview once.
void EditorDocument::redraw() { m_scene.refreshMetalView(); }

} // namespace daderuz::ui
