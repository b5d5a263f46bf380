#include "ui/editor/MetalViewCoordinator.h"

#include "base/Log.h"
#include "base/MainThread.h"
#include "render/GlRenderer.h"
#include "scene/Scene3D.h"

#include <epoxy/gl.h>

#include <cstdio>

namespace daderuz::ui {

MetalViewCoordinator::Loaders MetalViewCoordinator::startLoaders(const std::shared_ptr<project::VideoConfig>& config)
{
    return {std::make_unique<render::VideoFrameLoader>(config),
            std::make_unique<render::CameraVideoFrameLoader>(config)};
}

MetalViewCoordinator::MetalViewCoordinator(scene::Scene3D& scene, Loaders loaders)
    : m_scene(scene)
    , m_delegate(scene, "metalView")
{
    std::puts("init MetalViewCoordinator");
    std::fflush(stdout);
    if (!loaders.screen || !loaders.camera)
        loaders = startLoaders(scene.videoConfig());
    m_frameLoader = std::move(loaders.screen);
    m_cameraFrameLoader = std::move(loaders.camera);
    // A new coordinator stands at time 0 and waits for its first pictures.
    m_awaitingArrival = true;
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

base::VoidResult MetalViewCoordinator::setUpDrawing()
{
    auto made = render::GlRenderer::create();
    if (!made)
        return std::unexpected(made.error());
    m_renderer = std::move(*made);
    m_renderer->setScene(&m_scene.rootNode());
    m_renderer->setDelegate(&m_delegate);
    return {};
}

void MetalViewCoordinator::tearDownDrawing()
{
    m_target.reset();
    m_renderer.reset();
}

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

void MetalViewCoordinator::onFrameArrived()
{
    if (!m_awaitingArrival || !loadersSettled())
        return;
    m_awaitingArrival = false;
    if (m_redraw)
        m_redraw();
}

void MetalViewCoordinator::draw(unsigned framebuffer, int width, int height)
{
    if (!m_renderer || width < 1 || height < 1)
        return;
    if (!m_target || m_target->width() != width || m_target->height() != height) {
        m_target.reset();
        auto made = render::OffscreenTarget::create(width, height);
        if (!made) {
            if (!m_renderFailed)
                PLOGE(m_scene.currentLogger(), "The preview cannot draw: {}", made.error().describe());
            m_renderFailed = true;
            return;
        }
        m_target.emplace(std::move(*made));
    }
    // Whatever the loaders hold now is what this draw shows.
    if (loadersSettled())
        m_awaitingArrival = false;
    if (auto frame = m_frameLoader->copyFrame()) {
        if (auto texture = m_frameLoader->createTexture(*frame)) {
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
    render::RenderTarget target;
    target.framebuffer = m_target->framebuffer();
    target.width = width;
    target.height = height;
    target.topRowFirst = false; // the widget's rows: bottom first
    target.clearColor = kClearColor;
    const render::Viewport viewport { 0, 0, width, height };
    if (auto drawn = m_renderer->render(m_currentTime, viewport, target); !drawn) {
        if (!m_renderFailed)
            PLOGE(m_scene.currentLogger(), "The preview cannot draw: {}", drawn.error().describe());
        m_renderFailed = true;
        return;
    }
    copyToFramebuffer(framebuffer, width, height);
}

void MetalViewCoordinator::copyToFramebuffer(unsigned framebuffer, int width, int height)
{
    if (!m_blitOnly) {
        if (const auto destination = plainColorImage(framebuffer)) {
            while (glGetError() != GL_NO_ERROR) {
            }
            // From the plain storage where there is one: a copy between
            // the same encodings is a copy of bytes.
            const unsigned source = m_target->plainTexture() != 0 ? m_target->plainTexture() : m_target->colorTexture();
            glCopyImageSubData(source, GL_TEXTURE_2D, 0, 0, 0, 0, destination->name,
                               destination->target, destination->level, 0, 0, 0, width, height, 1);
            if (glGetError() == GL_NO_ERROR) {
                glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
                return;
            }
        }
        // Whatever refused the copy once refuses it again.
        m_blitOnly = true;
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_target->framebuffer());
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    glDisable(GL_FRAMEBUFFER_SRGB);
    glDisable(GL_SCISSOR_TEST);
    glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
}

std::optional<MetalViewCoordinator::ColorImage> MetalViewCoordinator::plainColorImage(unsigned framebuffer)
{
    if (framebuffer == 0 || (epoxy_gl_version() < 43 && !epoxy_has_gl_extension("GL_ARB_copy_image")))
        return std::nullopt;
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    const auto attachment = [](GLenum what) {
        GLint value = 0;
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, what, &value);
        return value;
    };
    GLint samples = 0;
    glGetIntegerv(GL_SAMPLES, &samples);
    const GLint type = attachment(GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE);
    const bool eightBitRgba = attachment(GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE) == 8
                              && attachment(GL_FRAMEBUFFER_ATTACHMENT_GREEN_SIZE) == 8
                              && attachment(GL_FRAMEBUFFER_ATTACHMENT_BLUE_SIZE) == 8
                              && attachment(GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE) == 8
                              && attachment(GL_FRAMEBUFFER_ATTACHMENT_COMPONENT_TYPE) == GL_UNSIGNED_NORMALIZED;
    if (samples != 0 || !eightBitRgba)
        return std::nullopt;
    ColorImage image;
    image.name = static_cast<unsigned>(attachment(GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME));
    if (type == GL_RENDERBUFFER) {
        image.target = GL_RENDERBUFFER;
    } else if (type == GL_TEXTURE && attachment(GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_CUBE_MAP_FACE) == 0
               && attachment(GL_FRAMEBUFFER_ATTACHMENT_LAYERED) == GL_FALSE) {
        image.target = GL_TEXTURE_2D;
        image.level = attachment(GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LEVEL);
    } else {
        return std::nullopt;
    }
    return image;
}

} // namespace daderuz::ui
