// The drawing machinery of one live preview: the renderer of the project's
// scene (the export's renderer, so both draw the same pixels), the
// per-render delegate (the export's too) that brings the scene to the drawn
// time and puts the video pictures on its planes,
// and the two frame loaders of the screen and camera movies.
//
// The preview draws only on request. setTime(t) moves both loaders to t
// (exact seeks; a new coordinator stands at 0); draw() takes the pictures
// the loaders hold for the current time (a loader still seeking has none:
// the previous picture stays) and renders the scene at the current time.
// When every loader has answered the latest time and the last draw did not
// show it, the frame-arrived handler asks the view for one more draw, so the
// video never lags behind cursor and zoom, which follow the time at once.
//
// Set-up: the loaders and the preview's drawing (PreviewDrawing: its own
// GL context and renderer) are started with the coordinator, or before it
// (startLoaders: an editor starts them first, so that the movies' first
// pictures are decoded and the drawing made while the rest of it is built);
// setUpDrawing() takes the drawing at the first draw. A failure there is an
// error for the view to show; nothing aborts.
// Main thread only (the loaders decode on their own threads).
#pragma once

#include "base/Result.h"
#include "platform/VideoFrame.h"
#include "render/CameraVideoFrameLoader.h"
#include "render/OffscreenTarget.h"
#include "render/RenderTarget.h"
#include "render/SceneRendererDelegate.h"
#include "render/VideoFrameLoader.h"
#include "ui/editor/PreviewDrawing.h"

#include <QImage>

#include <functional>
#include <memory>
#include <optional>

namespace daderuz::render {
class GlRenderer;
}
namespace daderuz::scene {
class Scene3D;
}

namespace daderuz::ui {

class MetalViewCoordinator {
public:
    // The screen and camera movies' loaders, standing at time 0.
    struct Loaders {
        std::unique_ptr<render::VideoFrameLoader> screen;
        std::unique_ptr<render::CameraVideoFrameLoader> camera;
        std::future<PreviewDrawing::Made> drawing;
    };
    // Loaders of the project's movies, already reading their first pictures.
    [[nodiscard]] static Loaders startLoaders(const std::shared_ptr<project::VideoConfig>& config);

    // Writes "init MetalViewCoordinator" to standard output. Takes `loaders`
    // (of the scene's VideoConfig) when given, else makes its own.
    explicit MetalViewCoordinator(scene::Scene3D& scene, Loaders loaders = {});
    ~MetalViewCoordinator();
    MetalViewCoordinator(const MetalViewCoordinator&) = delete;
    MetalViewCoordinator& operator=(const MetalViewCoordinator&) = delete;

    // The clear colour of the preview (dark grey).
    static constexpr scene::Color kClearColor{0.1f, 0.1f, 0.1f, 1.0f};

    // Takes the drawing prepared with the loaders (waiting for it when it is
    // not ready yet). Errors say why drawing is off.
    [[nodiscard]] base::VoidResult setUpDrawing();
    // Frees what the preview drew with and gives its drawing back for the
    // next editor (PreviewDrawing::keep).
    void tearDownDrawing();
    // Binds the preview's context to the calling thread; false when drawing
    // is off.
    [[nodiscard]] bool makeCurrent();

    // The per-render hook shared with the export ("metalView"): it holds the
    // latest pictures and puts them on the scene's planes.
    [[nodiscard]] render::SceneRendererDelegate& delegate() { return m_delegate; }
    [[nodiscard]] bool hasVideoTexture() const { return m_delegate.videoTexture.has_value(); }
    [[nodiscard]] bool hasCameraVideoTexture() const { return m_delegate.cameraVideoTexture.has_value(); }

    [[nodiscard]] double currentTime() const { return m_currentTime; }
    void setTime(double time);

    // One picture of `width` × `height` pixels, cleared to kClearColor,
    // into `picture` (RGBA8888, made or remade to that size; rows top
    // first). The scene is drawn into an sRGB target of the same size
    // (blending in linear light) whose bytes are read back unchanged. Needs
    // the preview's context current (makeCurrent); false when nothing could
    // be drawn (the error is logged once).
    [[nodiscard]] bool draw(int width, int height, QImage& picture)
    {
        return startPicture(width, height) && readPicture(picture);
    }
    // draw() in two steps: startPicture() hands the drawing to the GL, which
    // rasterises it on its own threads (a software rasteriser's too) while
    // the caller goes on; readPicture() then waits for it and reads it back.
    [[nodiscard]] bool startPicture(int width, int height);
    [[nodiscard]] bool readPicture(QImage& picture);

    // Called on the main thread when a draw is due because the pictures of
    // the current time have arrived after the last draw.
    void setRedrawHandler(std::function<void()> handler) { m_redraw = std::move(handler); }

    [[nodiscard]] render::VideoFrameLoader& frameLoader() { return *m_frameLoader; }
    [[nodiscard]] render::CameraVideoFrameLoader& cameraFrameLoader() { return *m_cameraFrameLoader; }
    [[nodiscard]] scene::Scene3D& scnScene() const { return m_scene; }

private:
    void onFrameArrived();
    [[nodiscard]] bool loadersSettled() const;

    scene::Scene3D& m_scene;
    double m_currentTime = 0;
    double m_lastTime = -1.0; // no operation reads it
    std::future<PreviewDrawing::Made> m_preparing;
    std::unique_ptr<PreviewDrawing> m_drawing;
    render::GlRenderer* m_renderer = nullptr; // m_drawing's
    std::optional<render::OffscreenTarget> m_target; // made and resized by draw()
    render::SceneRendererDelegate m_delegate;
    bool m_awaitingArrival = false; // a seek whose pictures no draw has shown yet
    bool m_renderFailed = false;    // logged once
    std::function<void()> m_redraw;
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
    std::unique_ptr<render::VideoFrameLoader> m_frameLoader;
    std::unique_ptr<render::CameraVideoFrameLoader> m_cameraFrameLoader;
};

} // namespace daderuz::ui
