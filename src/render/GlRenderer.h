// Draws a scene graph with OpenGL 3.3 core, into the preview's framebuffer or
// an off-screen target: the one renderer of the live preview and the export.
//
// A render at time t: the delegate's rendererUpdateAtTime(t) runs first, then
// the target is cleared to its clear colour (depth 1, stencil 0), then every
// visible plane is drawn through the scene's camera, back to front by the
// world z of its node, blended source-over in linear light (sRGB targets).
// Planes are drawn from both sides: the scene's single-sided video plane
// always faces the camera and its camera overlay is only ever turned round by
// a mirroring scale, so showing both sides gives the pictures that culling
// would. Before the colours, the depth of each opaque plane's fully opaque
// core is laid down, so what it hides is never shaded; the picture stays the
// one back-to-front blending gives (the target's depth buffer is only a
// scratch buffer: cleared to 1 each render, its contents mean nothing after).
//
// Cheaper per pixel on software GL, with the same picture to within one in
// 255 (linearising and encoding again round-trips an sRGB value):
// - the inside of a plane showing a video picture or an opaque colour (the
//   plane less its mask's edge band), flat before the camera, is drawn
//   first with its sRGB colour written as it is: no linear light, mask,
//   blending or encoding; only the band goes the full way, in its turn;
// - the target as cleared with the backmost plane on it (the background) is
//   kept in a texture of the target's size and copied in while the plane,
//   its picture, the camera and the target stay the same (only around the
//   largest inside, which is drawn over anyway);
// - a masked plane is shaded only within its mask's bounds (the rest of it
//   shows nothing), and a circle's inside is three rectangles, not one;
// - 4:2:0 pictures are drawn as NV12 (one texture fetch less per pixel),
//   with their colour conversion compiled into the program (one per matrix
//   and range) rather than passed in: the generated code folds it.
// Both need an sRGB RGBA8 target, the inside also a depth buffer; other
// targets get the full path.
//
// Resources: programs, the quad and every material's textures are made once
// and kept; a texture is reallocated only when its size or format changes,
// and a material's content is uploaded only when its generation changed.
// Textures of materials that are no longer in the scene (hidden ones stay)
// are freed by the next render.
//
// Threading: create, use and destroy it on one thread, with the same GL
// context (or one sharing with it) current. GL calls go through libepoxy, so
// the context may be Qt's or our own EGL context. The renderer sets every GL
// state it draws with and leaves blending and sRGB writes off afterwards.
// Failures (no GL 3.3, a shader that does not compile, a GL error) are
// errors with the reason logged; nothing aborts.
#pragma once

#include "base/Result.h"
#include "render/OffscreenTarget.h"
#include "render/RenderTarget.h"
#include "render/RendererDelegate.h"
#include "scene/SceneRoot.h"

#include <QImage>

#include <memory>
#include <optional>

namespace daderuz::render {

class GlRenderer {
public:
    // Needs a current OpenGL 3.3 core (or later) context.
    [[nodiscard]] static base::Result<std::unique_ptr<GlRenderer>> create();
    ~GlRenderer();
    GlRenderer(const GlRenderer&) = delete;
    GlRenderer& operator=(const GlRenderer&) = delete;

    // The scene drawn; null draws nothing but the clear colour.
    void setScene(scene::SceneRoot* scene) { m_scene = scene; }
    [[nodiscard]] scene::SceneRoot* scene() const { return m_scene; }
    // Not owned; null for none.
    void setDelegate(RendererDelegate* delegate) { m_delegate = delegate; }
    [[nodiscard]] RendererDelegate* delegate() const { return m_delegate; }
    // Forgets the scene and the delegate and what drawing them left behind,
    // for the next scene drawn with the same context: the programs stay,
    // with what the GL made of them; the materials' textures stay as spares
    // for the next scene's pictures of the same size and format (those it
    // has not taken within its first kSpareRenders renders are freed); the
    // kept background's storage stays for a target of the same size; the
    // snapshot target is freed.
    void releaseSceneResources();

    // Draws the scene at `timeSec` into `viewport` of `target`; the whole
    // target is cleared first.
    [[nodiscard]] base::VoidResult render(double timeSec, const Viewport& viewport, const RenderTarget& target);
    [[nodiscard]] base::VoidResult render(double timeSec, const Viewport& viewport, const OffscreenTarget& target)
    {
        return render(timeSec, viewport, target.renderTarget());
    }
    // On, a render that would draw what the last render left in the same
    // target (the same planes in the same poses, sizes, masks and contents,
    // the same camera, viewport and clear colour) draws nothing: the target
    // keeps its picture. Only for a target nothing else draws into between
    // renders (the export's). Off by default.
    void setKeepsUnchangedPicture(bool keeps);
    // Whether the last render left its target as it was.
    [[nodiscard]] bool keptPicture() const;
    // The scene at `timeSec` as a width × height picture (RGBA8, sRGB,
    // premultiplied alpha, cleared to transparent black), drawn into a
    // target the renderer keeps for snapshots.
    [[nodiscard]] base::Result<QImage> snapshot(double timeSec, int width, int height);

private:
    static constexpr int kSpareRenders = 10;
    struct Impl;
    explicit GlRenderer(std::unique_ptr<Impl> impl);

    std::unique_ptr<Impl> m_impl;
    scene::SceneRoot* m_scene = nullptr;
    RendererDelegate* m_delegate = nullptr;
    std::optional<OffscreenTarget> m_snapshotTarget;
};

} // namespace daderuz::render
