// The live preview's GL context and scene renderer, made on a thread of
// their own while the editor builds its scene, and kept for the next editor
// when this one closes.
//
// The preview draws on a context of its own, without a window (the export's
// kind, on the device MetalSetup chooses), and puts the read-back picture
// on screen as any widget paints. Making that context, compiling the
// renderer's programs and the first use of each drawing state (which a
// software rasteriser compiles into code for every new context) takes about
// as long as drawing a few pictures, and takes a core from the editor's
// opening on a small machine. So the process keeps one made drawing aside:
// - prepare() hands an editor the one kept aside, or makes one on a worker
//   thread, drawing a small stand-in of an editor's scene (background
//   picture, masked screen video, cursor, twice, as the first pictures do)
//   so that the editor's first picture finds it all made;
// - keep() takes an editor's drawing back when it closes: what it held of
//   that scene is freed, the context and the compiled programs stay aside
//   (one drawing; a second is destroyed);
// - dropSpare() destroys the one kept when the application object goes
//   (a post routine of it); drawings given back after it are destroyed.
// None is made ahead of the first editor: the first making of a process
// (the driver's and the compiler's start included) takes a few hundred
// milliseconds of a core, which a quit right after the launch would wait for.
//
// Threading: prepare() from any thread; keep() on the thread that used the
// drawing last. A prepared drawing is ready when its future is. A
// PreviewDrawing is used by one thread at a time: makeCurrent() binds its
// context to the calling thread. Destroy it on a thread where no other
// context is current that must stay current (its destructor makes its own
// context current to free the renderer's objects).
#pragma once

#include "base/Log.h"
#include "base/Result.h"
#include "platform/egl/GlContext.h"
#include "render/GlRenderer.h"

#include <future>
#include <memory>
#include <string>

namespace daderuz::ui {

class PreviewDrawing {
public:
    using Made = base::Result<std::unique_ptr<PreviewDrawing>>;

    // Starts making the context and the renderer; `logger` gets the line
    // naming the GL renderer the preview draws on (may be null).
    [[nodiscard]] static std::future<Made> prepare(base::ProjectLogSinkPtr logger);
    // Gives back a drawing whose editor closed (its context need not be
    // current; no scene may be drawn with it any more).
    static void keep(std::unique_ptr<PreviewDrawing> drawing);
    ~PreviewDrawing();
    PreviewDrawing(const PreviewDrawing&) = delete;
    PreviewDrawing& operator=(const PreviewDrawing&) = delete;

    [[nodiscard]] base::VoidResult makeCurrent() { return m_context->makeCurrent(); }
    void doneCurrent() { m_context->doneCurrent(); }
    [[nodiscard]] render::GlRenderer& renderer() { return *m_renderer; }

private:
    PreviewDrawing() = default;
    // Destroys the kept drawing; from now on keep() destroys what it is
    // given.
    static void dropSpare();
    [[nodiscard]] static Made make();
    void warmUp();

    std::unique_ptr<platform::GlContext> m_context;
    std::string m_rendererName; // the context's GL_RENDERER, for each editor's log
    std::unique_ptr<render::GlRenderer> m_renderer;
};

} // namespace daderuz::ui
