// The live preview of a project's scene in the editor: a widget that draws
// only when asked (no display loop) at the editor's current time, through
// its MetalViewCoordinator.
//
// What asks for a draw: a new current time (setCurrentTime), a video picture
// still missing at an update, the scene (refreshMetalView, after a setting
// changed or when the first picture arrived), the pictures of a new time
// arriving after the last draw, and Qt when the widget is resized. A paint
// that nothing of this preceded (the window uncovered) shows the picture
// drawn last without drawing again.
//
// The scene is drawn on the preview's own context (PreviewDrawing: no
// window, on the device MetalSetup chooses for the export, made while the
// editor builds its scene or kept from the editor closed before) into an
// sRGB target, so blending happens in linear light as in the export,
// cleared to dark grey; the picture is read back and painted as any widget
// paints. The first picture is started when the window is shown and read
// back at its first paint: the GL draws it while the window is mapped. The editor's window thus stays a
// plain window: Qt does not compose it through GL (which on a software
// rasteriser redraws the whole window for every picture), and showing it
// makes no context. When GL cannot be set up (no GL 3.3, a shader that
// does not compile) the widget shows the reason instead and the rest of the
// editor goes on.
//
// Attaches itself to the scene as its redraw target and detaches when
// destroyed. The scene must outlive the view. Main thread only.
#pragma once

#include "scene/RedrawTarget.h"
#include "ui/editor/MetalViewCoordinator.h"

#include <QImage>
#include <QWidget>

#include <memory>

namespace daderuz::ui {

class MetalView final : public QWidget, public scene::RedrawTarget {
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
    // Starts drawing the picture now when it is out of date, so that the
    // paint that follows only reads it back and puts it on screen (a window
    // being shown: the GL draws while the window server maps the window).
    void drawAhead();

    [[nodiscard]] MetalViewCoordinator& coordinator() { return *m_coordinator; }
    // Empty while drawing works; else why the preview cannot draw.
    [[nodiscard]] const QString& setupError() const { return m_setupError; }

    // The picture last drawn (empty before the first draw).
    [[nodiscard]] QImage grabFramebuffer();

signals:
    // A drawn picture was put on screen.
    void frameSwapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Marks the picture out of date and asks Qt for a paint.
    void requestDraw();
    // Draws the scene into m_picture; false when it cannot.
    bool drawPicture() { return startPicture() && finishPicture(); }
    // drawPicture() in two steps: the GL draws between them.
    bool startPicture();
    bool finishPicture();
    void setUpDrawing();

    bool m_triedSetUp = false;
    QImage m_picture;
    bool m_pictureStale = true;
    bool m_drewAhead = false;    // drawAhead drew a picture no paint has shown yet
    bool m_readPending = false;  // a started picture is not yet in m_picture

    scene::Scene3D& m_scene;
    double m_currentTime = 0;
    std::unique_ptr<MetalViewCoordinator> m_coordinator;
    QString m_setupError;
};

} // namespace daderuz::ui
