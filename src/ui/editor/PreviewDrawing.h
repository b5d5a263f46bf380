// The live preview's GL context and scene renderer, made on a thread of
// their own while the editor builds its scene.
//
// The preview draws on a context of its own, without a window (the export's
// kind, on the device MetalSetup chooses), and puts the read-back picture
// on screen as any widget paints. Making that context, compiling the
// renderer's programs and the first use of each drawing state (which a
// software rasteriser compiles into code for every new context) takes about
// as long as drawing a few pictures: prepare() does it on a worker thread,
// drawing a small stand-in of an editor's scene (background picture, masked
// screen video, cursor, twice, as the first pictures do), so that the
// editor's first picture finds it all made.
//
// Threading: prepare() from any thread; the result is ready when the future
// is. A PreviewDrawing is used by one thread at a time: makeCurrent() binds
// its context to the calling thread. Destroy it on a thread where no other
// context is current that must stay current (its destructor makes its own
// context current to free the renderer's objects).
#pragma once

#include "base/Log.h"
#include "base/Result.h"
#include "platform/egl/GlContext.h"
#include "render/GlRenderer.h"

#include <future>
#include <memory>

namespace daderuz::ui {

class PreviewDrawing {
public:
    using Made = base::Result<std::unique_ptr<PreviewDrawing>>;

    // Starts making the context and the renderer; `logger` gets the line
    // naming the GL renderer the preview draws on (may be null).
    [[nodiscard]] static std::future<Made> prepare(base::ProjectLogSinkPtr logger);

    ~PreviewDrawing();
    PreviewDrawing(const PreviewDrawing&) = delete;
    PreviewDrawing& operator=(const PreviewDrawing&) = delete;

    [[nodiscard]] base::VoidResult makeCurrent() { return m_context->makeCurrent(); }
    void doneCurrent() { m_context->doneCurrent(); }
    [[nodiscard]] render::GlRenderer& renderer() { return *m_renderer; }

private:
    PreviewDrawing() = default;
    [[nodiscard]] static Made make(const base::ProjectLogSinkPtr& logger);
    void warmUp();

    std::unique_ptr<platform::GlContext> m_context;
    std::unique_ptr<render::GlRenderer> m_renderer;
};

} // namespace daderuz::ui
