#include "ui/editor/PreviewDrawing.h"

#include "render/MetalSetup.h"
#include "render/OffscreenTarget.h"
#include "scene/Material.h"
#include "scene/SceneRoot.h"
#include "scene/SceneSetup.h"

#include <QCoreApplication>

#include <epoxy/gl.h>

#include <pthread.h>

#include <mutex>
#include <utility>
#include <vector>

namespace daderuz::ui {

namespace {

constexpr double kAspect = 16.0 / 9.0;

// A picture of `width` × `height` filled with `pixel` (premultiplied ARGB).
QImage filled(int width, int height, QImage::Format format, QRgb pixel)
{
    QImage image(width, height, format);
    image.fill(pixel);
    return image;
}

// A small 4:2:0 picture, as the movie's decoder gives them.
platform::VideoFrame standInFrame()
{
    constexpr int w = 64;
    constexpr int h = 36;
    auto bytes = std::make_shared<std::vector<uint8_t>>(w * h * 3 / 2, uint8_t{128});
    platform::VideoFrame frame;
    frame.width = w;
    frame.height = h;
    frame.layout = platform::PixelLayout::yuv420p;
    frame.planes = {bytes->data(), bytes->data() + w * h, bytes->data() + w * h * 5 / 4};
    frame.strides = {w, w / 2, w / 2};
    frame.owner = bytes;
    return frame;
}

// The kinds of planes an editor's first pictures draw: an opaque
// background picture, the screen video with rounded corners, a cursor
// picture with transparent pixels, seen by the scene's camera.
std::unique_ptr<scene::SceneRoot> standInScene()
{
    auto root = std::make_unique<scene::SceneRoot>();
    auto background = std::make_unique<scene::SceneNode>("background");
    background->geometry = std::make_unique<scene::Plane>(kAspect, 1.0);
    background->geometry->firstMaterial().setDiffuseImage(
        filled(192, 108, QImage::Format_ARGB32_Premultiplied, qRgb(40, 80, 120)));
    scene::SceneNode* backgroundNode = root->addChildNode(std::move(background));

    auto video = scene::SceneSetup::makeVideoPlane(kAspect, 0.8);
    scene::Plane& plane = *video->geometry;
    plane.firstMaterial().mask = scene::Mask::roundedRectangle(plane.width, plane.height, 0.02);
    plane.firstMaterial().setDiffuseVideoFrame(standInFrame());
    scene::SceneNode* videoNode = backgroundNode->addChildNode(std::move(video));

    auto cursor = std::make_unique<scene::SceneNode>("cursor");
    cursor->geometry = std::make_unique<scene::Plane>(0.03, 0.03);
    QImage arrow = filled(32, 32, QImage::Format_ARGB32_Premultiplied, qRgba(0, 0, 0, 0));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x <= y; ++x)
            arrow.setPixel(x, y, qRgba(255, 255, 255, 255));
    cursor->geometry->firstMaterial().setDiffuseImage(arrow);
    cursor->position = {0, 0, scene::SceneSetup::kCursorDepth};
    videoNode->addChildNode(std::move(cursor));

    root->pointOfView = root->addChildNode(scene::SceneSetup::makeCamera());
    return root;
}

// The drawing kept aside for the next editor, given back by the last one to
// close.
struct Spare {
    std::mutex mutex;
    std::unique_ptr<PreviewDrawing> drawing;
    bool dropped = false;
    bool dropsWithApplication = false; // dropSpare() is a post routine of the application object
};

// Never destroyed: a drawing still kept when the process ends goes with the
// process (the GL's own exit handlers may have run before static objects
// are destroyed, and a context cannot be destroyed after them).
Spare& spare()
{
    static auto* kept = new Spare;
    return *kept;
}

} // namespace

std::future<PreviewDrawing::Made> PreviewDrawing::prepare(base::ProjectLogSinkPtr logger)
{
    std::unique_ptr<PreviewDrawing> kept;
    {
        std::lock_guard lock(spare().mutex);
        kept = std::move(spare().drawing);
    }
    if (kept) {
        render::MetalSetup::logRenderer(logger, "preview", kept->m_rendererName);
        std::promise<Made> ready;
        ready.set_value(std::move(kept));
        return ready.get_future();
    }
    return std::async(std::launch::async, [logger = std::move(logger)] {
        pthread_setname_np(pthread_self(), "previewGlSetup");
        Made made = make();
        if (made)
            render::MetalSetup::logRenderer(logger, "preview", (*made)->m_rendererName);
        return made;
    });
}

void PreviewDrawing::keep(std::unique_ptr<PreviewDrawing> drawing)
{
    if (!drawing || !drawing->makeCurrent())
        return; // destroyed here
    drawing->m_renderer->releaseSceneResources();
    drawing->doneCurrent();
    std::unique_lock lock(spare().mutex);
    if (spare().dropped || spare().drawing)
        return; // one is kept already: this one is destroyed, without the lock
    spare().drawing = std::move(drawing);
    // No context outlives the application object: the process's exit finds
    // none to tear down.
    if (!std::exchange(spare().dropsWithApplication, true))
        qAddPostRoutine(&PreviewDrawing::dropSpare);
}

void PreviewDrawing::dropSpare()
{
    std::unique_ptr<PreviewDrawing> kept;
    {
        std::lock_guard lock(spare().mutex);
        spare().dropped = true;
        kept = std::move(spare().drawing);
    }
    // destroyed here, without the lock
}

PreviewDrawing::Made PreviewDrawing::make()
{
    const std::optional<platform::GpuDevice> device = render::MetalSetup::selectHighPerformanceDevice();
    auto context = platform::GlContext::create(device ? &*device : nullptr);
    if (!context)
        return std::unexpected(context.error());
    if (auto current = (*context)->makeCurrent(); !current)
        return std::unexpected(current.error());
    std::unique_ptr<PreviewDrawing> drawing(new PreviewDrawing());
    drawing->m_context = std::move(*context);
    drawing->m_rendererName = render::MetalSetup::contextRenderer();
    auto renderer = render::GlRenderer::create();
    if (!renderer)
        return std::unexpected(renderer.error());
    drawing->m_renderer = std::move(*renderer);
    drawing->warmUp();
    drawing->doneCurrent();
    return drawing;
}

void PreviewDrawing::warmUp()
{
    auto target = render::OffscreenTarget::create(640, 360);
    if (!target)
        return; // the first picture will say why
    target->clearColor = scene::Color{0.1f, 0.1f, 0.1f, 1.0f};
    const std::unique_ptr<scene::SceneRoot> scene = standInScene();
    m_renderer->setScene(scene.get());
    const render::Viewport viewport{0, 0, target->width(), target->height()};
    // The second picture of an unchanged background keeps it aside.
    for (int i = 0; i < 2; ++i)
        (void)m_renderer->render(0, viewport, target->renderTarget());
    glFinish();
    m_renderer->releaseSceneResources();
}

PreviewDrawing::~PreviewDrawing()
{
    if (!m_renderer)
        return;
    if (m_context->makeCurrent()) {
        m_renderer.reset();
        m_context->doneCurrent();
    } else {
        // No context to free its objects in: they go with the context.
        (void)m_renderer.release();
    }
}

} // namespace daderuz::ui
