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
// Set-up: the loaders are made with the coordinator, or before it
// (startLoaders: an editor starts them first, so that the movies' first
// pictures are decoded while the rest of it is built); the renderer by
// setUpDrawing() once a GL 3.3 context is current. A failure there is an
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

    // Needs the view's GL context current. Errors say why drawing is off.
    [[nodiscard]] base::VoidResult setUpDrawing();
    // Frees the GL resources; the view's context must be current.
    void tearDownDrawing();
    [[nodiscard]] bool canDraw() const { return m_renderer != nullptr; }

    // The per-render hook shared with the export ("metalView"): it holds the
    // latest pictures and puts them on the scene's planes.
    [[nodiscard]] render::SceneRendererDelegate& delegate() { return m_delegate; }
    [[nodiscard]] bool hasVideoTexture() const { return m_delegate.videoTexture.has_value(); }
    [[nodiscard]] bool hasCameraVideoTexture() const { return m_delegate.cameraVideoTexture.has_value(); }

    [[nodiscard]] double currentTime() const { return m_currentTime; }
    void setTime(double time);

    // One draw into the whole of `framebuffer` (`width` × `height` pixels,
    // rows bottom first, as Qt's widgets have them), cleared to kClearColor.
    // The scene is drawn into an sRGB target of the same size (blending in
    // linear light) whose bytes are then copied unchanged: a widget's own
    // framebuffer is not sRGB-capable everywhere. The copy is a raw image
    // copy where the GL has one (4.3 or ARB_copy_image) and the widget's
    // buffer is plain single-sample RGBA8, else a framebuffer blit: on
    // llvmpipe a blit out of an sRGB buffer runs through a drawing path
    // compiled at its first use, which made it the dearest step of an
    // editor's first picture.
    void draw(unsigned framebuffer, int width, int height);

    // Called on the main thread when a draw is due because the pictures of
    // the current time have arrived after the last draw.
    void setRedrawHandler(std::function<void()> handler) { m_redraw = std::move(handler); }

    [[nodiscard]] render::VideoFrameLoader& frameLoader() { return *m_frameLoader; }
    [[nodiscard]] render::CameraVideoFrameLoader& cameraFrameLoader() { return *m_cameraFrameLoader; }
    [[nodiscard]] scene::Scene3D& scnScene() const { return m_scene; }

private:
    // A single-sample 8-bit RGBA colour buffer the picture's bytes can be
    // copied into as they are.
    struct ColorImage {
        unsigned name = 0;
        unsigned target = 0;
        int level = 0;
    };
    void copyToFramebuffer(unsigned framebuffer, int width, int height);
    [[nodiscard]] static std::optional<ColorImage> plainColorImage(unsigned framebuffer);
    void onFrameArrived();
    [[nodiscard]] bool loadersSettled() const;

    scene::Scene3D& m_scene;
    double m_currentTime = 0;
    double m_lastTime = -1.0; // no operation reads it
    std::unique_ptr<render::GlRenderer> m_renderer;
    std::optional<render::OffscreenTarget> m_target; // made and resized by draw()
    render::SceneRendererDelegate m_delegate;
    bool m_awaitingArrival = false; // a seek whose pictures no draw has shown yet
    bool m_renderFailed = false;    // logged once
    bool m_blitOnly = false;        // the framebuffer refused a plain copy
    std::function<void()> m_redraw;
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
    std::unique_ptr<render::VideoFrameLoader> m_frameLoader;
    std::unique_ptr<render::CameraVideoFrameLoader> m_cameraFrameLoader;
};

} // namespace daderuz::ui
