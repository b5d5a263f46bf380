/*
 * Drives the preview's drawing. The constructor takes or starts the two frame loaders and the
 * prepared drawing, setUpDrawing binds that drawing's renderer to the scene and the delegate,
 * setTime seeks both loaders, and startPicture then readPicture draw into an offscreen target and
 * read it back. m_awaitingArrival ties these together: setTime sets it, a draw that finds both
 * loaders settled clears it, and an arrival clears it and calls the redraw handler once. Target,
 * render and read-back failures are logged only on the first one, through m_renderFailed.
 * tearDownDrawing hands the drawing back for a later editor.
 */
#include "ui/editor/MetalViewCoordinator.h"

#include "base/Log.h"
#include "base/MainThread.h"
#include "project/ProjectManager.h"
#include "render/GlRenderer.h"
#include "render/RenderError.h"
#include "scene/Scene3D.h"

#include <epoxy/gl.h>

#include <cstdio>

namespace daderuz::ui {

MetalViewCoordinator::Loaders MetalViewCoordinator::startLoaders(const std::shared_ptr<project::VideoConfig>& config)
{
    // Both loaders and the drawing are made from the same config, and the drawing logs to the
    // project logger of that config's project directory.
    return {std::make_unique<render::VideoFrameLoader>(config),
            std::make_unique<render::CameraVideoFrameLoader>(config),
            PreviewDrawing::prepare(
                project::ProjectManager::shared().projectLogger(config->filePaths().projectDirectory()))};
}

MetalViewCoordinator::MetalViewCoordinator(scene::Scene3D& scene, Loaders loaders)
    : m_scene(scene)
    , m_delegate(scene, "metalView")
{
    std::puts("init MetalViewCoordinator");
    std::fflush(stdout);
    // If any one of the three parts is missing, all three are made anew from the scene's config,
    // and the parts that were given are replaced.
    if (!loaders.screen || !loaders.camera || !loaders.drawing.valid())
        loaders = startLoaders(scene.videoConfig());
    m_frameLoader = std::move(loaders.screen);
    m_cameraFrameLoader = std::move(loaders.camera);
    m_preparing = std::move(loaders.drawing);
    // A new coordinator stands at time 0 and waits for its first pictures.
    m_awaitingArrival = true;
    // The handler runs on a loader's thread and posts the call to the main thread. The weak
    // pointer to m_lifetime tells whether the coordinator still exists when that posted call runs,
    // because capturing `this` alone could call into a destroyed object.
    std::weak_ptr<int> alive = m_lifetime;
    auto arrived = [this, alive] {
        base::runOnMain([this, alive] {
            if (alive.lock())
                onFrameArrived();
        });
    };
    m_frameLoader->setFrameArrivedHandler(arrived);
    m_cameraFrameLoader->setFrameArrivedHandler(arrived);
}

MetalViewCoordinator::~MetalViewCoordinator()
{
    // The loaders' threads stop first: no handler runs past this point.
    m_frameLoader.reset();
    m_cameraFrameLoader.reset();
}

// A future can be read only once. A second call therefore fails with the "already set up" error,
// and get() waits when the drawing is still being made.
base::VoidResult MetalViewCoordinator::setUpDrawing()
{
    if (!m_preparing.valid())
        return render::renderFailure(8, "The preview's drawing was already set up");
    auto made = m_preparing.get();
    if (!made)
        return std::unexpected(made.error());
    m_drawing = std::move(*made);
    // When the context cannot be made current, the drawing is dropped, so m_renderer stays null
    // and startPicture returns false.
    if (auto current = m_drawing->makeCurrent(); !current) {
        m_drawing.reset();
        return current;
    }
    m_renderer = &m_drawing->renderer();
    m_renderer->setScene(&m_scene.rootNode());
    m_renderer->setDelegate(&m_delegate);
    return {};
}

void MetalViewCoordinator::tearDownDrawing()
{
    if (m_target) {
        if (m_drawing && m_drawing->makeCurrent())
            m_target.reset();
        else // nothing to free its objects in: they go with the context
            (void)new render::OffscreenTarget(std::move(*m_target));
    }
    // The renderer belongs to m_drawing, which is handed away below. keep() does nothing with a
    // null drawing.
    m_renderer = nullptr;
    // A drawing still being made when the editor closes first is waited for:
    // the next editor takes it.
    if (!m_drawing && m_preparing.valid())
        if (auto made = m_preparing.get())
            m_drawing = std::move(*made);
    PreviewDrawing::keep(std::move(m_drawing));
}

bool MetalViewCoordinator::makeCurrent() { return m_drawing && m_drawing->makeCurrent(); }

// Seeks only. The new pictures come back later through onFrameArrived, and the view decides when
// to draw.
void MetalViewCoordinator::setTime(double time)
{
    m_currentTime = time;
    m_awaitingArrival = true;
    m_frameLoader->seek(time);
    m_cameraFrameLoader->seek(time);
}

bool MetalViewCoordinator::loadersSettled() const
{
    return m_frameLoader->isSettled() && m_cameraFrameLoader->isSettled();
}

// Example: after setTime(3), the screen picture arrives while the camera is still seeking, so
// nothing happens. When the camera picture arrives, both loaders are settled and one redraw is
// asked for. If a draw in between already found both settled, the flag is already clear and no
// extra redraw follows.
void MetalViewCoordinator::onFrameArrived()
{
    if (!m_awaitingArrival || !loadersSettled())
        return;
    m_awaitingArrival = false;
    if (m_redraw)
        m_redraw();
}

bool MetalViewCoordinator::startPicture(int width, int height)
{
    if (!m_renderer || width < 1 || height < 1)
        return false;
    // The target is remade only when the size changes, and the old one is freed before the new one
    // is made. If creation fails, m_target stays empty, so readPicture returns false.
    if (!m_target || m_target->width() != width || m_target->height() != height) {
        m_target.reset();
        auto made = render::OffscreenTarget::create(width, height);
        if (!made) {
            if (!m_renderFailed)
                PLOGE(m_scene.currentLogger(), "The preview cannot draw: {}", made.error().describe());
            m_renderFailed = true;
            return false;
        }
        m_target.emplace(std::move(*made));
    }
    // Whatever the loaders hold now is what this draw shows.
    if (loadersSettled())
        m_awaitingArrival = false;
    if (auto frame = m_frameLoader->copyFrame()) {
        if (auto texture = m_frameLoader->createTexture(*frame)) {
            // The first video texture ever set makes the scene ask for another draw. For the
            // camera this happens only while the camera video is shown.
            const bool first = !m_delegate.videoTexture.has_value();
            m_delegate.videoTexture = std::move(texture);
            if (first)
                m_scene.refreshMetalView();
        }
    }
    if (auto frame = m_cameraFrameLoader->copyFrame()) {
        if (auto texture = m_cameraFrameLoader->createTexture(*frame)) {
            const bool first = !m_delegate.cameraVideoTexture.has_value();
            m_delegate.cameraVideoTexture = std::move(texture);
            if (first && m_scene.showCameraVideo.get())
                m_scene.refreshMetalView();
        }
    }
    m_target->clearColor = kClearColor;
    const render::RenderTarget target = m_target->renderTarget();
    const render::Viewport viewport { 0, 0, width, height };
    // The scene is drawn at m_currentTime, which only setTime changes.
    if (auto drawn = m_renderer->render(m_currentTime, viewport, target); !drawn) {
        if (!m_renderFailed)
            PLOGE(m_scene.currentLogger(), "The preview cannot draw: {}", drawn.error().describe());
        m_renderFailed = true;
        return false;
    }
    glFlush(); // the rasteriser starts now
    return true;
}

bool MetalViewCoordinator::readPicture(QImage& picture)
{
    if (!m_renderer || !m_target)
        return false;
    const int width = m_target->width();
    const int height = m_target->height();
    // The image is remade only when its size or format differs, so draws of the same size reuse
    // its buffer. Its row length is passed as the stride.
    if (picture.width() != width || picture.height() != height || picture.format() != QImage::Format_RGBA8888)
        picture = QImage(width, height, QImage::Format_RGBA8888);
    if (auto read = m_target->readPixels(picture.bits(), static_cast<int>(picture.bytesPerLine())); !read) {
        if (!m_renderFailed)
            PLOGE(m_scene.currentLogger(), "The preview cannot draw: {}", read.error().describe());
        m_renderFailed = true;
        return false;
    }
    return true;
}

} // namespace daderuz::ui
