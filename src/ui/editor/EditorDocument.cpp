#include "ui/editor/EditorDocument.h"

#include "scene/RedrawTarget.h"
#include "scene/Scene3D.h"
#include "scene/StdoutLine.h"

#include <QTimer>

namespace daderuz::ui {

EditorDocument::EditorDocument(scene::Scene3D& scene, QObject* parent) : QObject(parent), m_scene(scene) {}

EditorDocument::~EditorDocument() = default;

const scene::SceneSettingValues& EditorDocument::settings() const { return m_scene; }

scene::SceneSettingValues& EditorDocument::mutableSettings() { return m_scene; }

project::SceneConfig EditorDocument::snapshot() const { return m_scene.snapshot(); }

project::StreamType EditorDocument::streamType() const { return m_scene.streamType(); }

double EditorDocument::initialScale() const
{
    // A screen recording starts smaller than the other kinds.
    constexpr double kOtherStreamScale = 0.8;
    return m_scene.streamType() == project::StreamType::screen ? scene::Scene3D::kScreenRecordingScale
                                                                : kOtherStreamScale;
}

bool EditorDocument::hasCameraVideo() const { return m_scene.cameraVideoPlaneNode() != nullptr; }

bool EditorDocument::hasMicrophoneAudio() const { return m_scene.hasMicrophoneAudio.get(); }

bool EditorDocument::hasSystemAudio() const { return m_scene.hasSystemAudio.get(); }

QImage EditorDocument::cursorImage(const project::CursorType& type) const
{
    const auto found = m_scene.cursorImages().find(type);
    return found == m_scene.cursorImages().end() ? QImage() : found->second;
}

std::vector<project::CursorType> EditorDocument::builtInCursorTypes()
{
    std::vector<project::CursorType> types;
    for (const scene::Scene3D::BuiltInCursorConfig& builtIn : scene::Scene3D::kBuiltInCursors)
        types.push_back(builtIn.type);
    return types;
}

void EditorDocument::requestCursorHidden(bool hidden)
{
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
    if (type)
        scene::printLine("Updating cursor type to: {}", type->rawValue());
    else
        scene::printLine("Selecting none cursor");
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

namespace {

// Stands in for the preview while an edit runs: the scene's change actions
// ask it, not the preview, for their redraws.
struct RedrawAsked : scene::RedrawTarget {
    bool asked = false;
    void setNeedsDisplay() override { asked = true; }
};

} // namespace

void EditorDocument::edit(const std::function<void()>& change, EditKind kind)
{
    RedrawAsked probe;
    scene::RedrawTarget* preview = m_scene.metalView();
    m_scene.setMetalView(&probe);
    change();
    m_scene.setMetalView(preview);
    // An edit that changed nothing draws nothing and announces nothing,
    // unless it is one that always drew (the background's style).
    const bool changedSomething = probe.asked || kind == EditKind::style;
    if (changedSomething)
        redraw();
    // Not cancelled by a later edit: each such edit draws once more.
    if (const int late = kind == EditKind::style    ? kLateStyleRedrawMs
                         : kind == EditKind::cursor ? kLateCursorRedrawMs
                                                    : 0;
        late > 0)
        QTimer::singleShot(late, this, [this] { redraw(); });
    if (changedSomething)
        emit changed();
}

void EditorDocument::redraw() { m_scene.refreshMetalView(); }

} // namespace daderuz::ui
