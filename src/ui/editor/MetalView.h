// The live preview of a project's scene in the editor: a GL widget that
// draws only when asked (no display loop) at the editor's current time,
// through its MetalViewCoordinator.
//
// What asks for a draw: a new current time (setCurrentTime), a video picture
// still missing at an update, the scene (refreshMetalView, after a setting
// changed or when the first picture arrived), the pictures of a new time
// arriving after the last draw, and Qt when the widget is shown or resized.
// The scene is drawn into an sRGB target, so blending happens in linear
// light as in the export, then copied into the widget; cleared to dark grey. When GL cannot be set up (no GL 3.3, a
// shader that does not compile) the widget shows the reason instead and the
// rest of the editor goes on.
//
// Qt makes the widget's context on the X display, so it cannot be put on
// the device MetalSetup::selectHighPerformanceDevice chooses for the export:
// when GL is first set up the view asks for that choice (the device lines
// reach the log once per process, whoever asks first) and logs the
// GL_RENDERER its own context draws on, warning when the two differ.
//
// Attaches itself to the scene as its redraw target and detaches when
// destroyed. The scene must outlive the view. Main thread only.
#pragma once

#include "scene/RedrawTarget.h"
#include "ui/editor/MetalViewCoordinator.h"

#include <QOpenGLWidget>

#include <memory>

namespace daderuz::ui {

class MetalView final : public QOpenGLWidget, public scene::RedrawTarget {
    Q_OBJECT
public:
    explicit MetalView(scene::Scene3D& scene, QWidget* parent = nullptr);
    // With loaders started earlier (MetalViewCoordinator::startLoaders).
    MetalView(scene::Scene3D& scene, MetalViewCoordinator::Loaders loaders, QWidget* parent = nullptr);
    ~MetalView() override;

    [[nodiscard]] double currentTime() const { return m_currentTime; }
    // The editor's time to show, in seconds: seeks and draws when it changed.
    void setCurrentTime(double time);
    // What the view framework's update does with the view's time: asks for a
    // draw while a video picture is missing, seeks and asks for one when the
    // time changed, nothing otherwise.
    void updateView();

    void setNeedsDisplay() override;

    [[nodiscard]] MetalViewCoordinator& coordinator() { return *m_coordinator; }
    // Empty while drawing works; else why the preview cannot draw.
    [[nodiscard]] const QString& setupError() const { return m_setupError; }

protected:
    void initializeGL() override;
    void paintGL() override;

private:
    void tearDown();

    scene::Scene3D& m_scene;
    double m_currentTime = 0;
    std::unique_ptr<MetalViewCoordinator> m_coordinator;
    QString m_setupError;
};

} // namespace daderuz::ui
