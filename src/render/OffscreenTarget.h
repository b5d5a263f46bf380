// An off-screen render target: an sRGB RGBA8 colour texture (blending happens
// in linear light) with a 24-bit depth and 8-bit stencil buffer (scratch for
// the renderer, never read back), rows stored top first. Made cleared to transparent black; every render into it
// clears it to `clearColor` (transparent black unless the owner says
// otherwise).
//
// GPU objects: made once, kept as long as the target. Create, use and
// destroy it with the same GL context (or one sharing with it) current on
// the calling thread. Movable, not copyable.
#pragma once

#include "base/Result.h"
#include "render/RenderTarget.h"

#include <QImage>

#include <cstdint>

namespace daderuz::render {

class OffscreenTarget {
public:
    // `width` × `height` whole pixels, each at least 1 and within the
    // context's limits; otherwise an error.
    [[nodiscard]] static base::Result<OffscreenTarget> create(int width, int height);

    OffscreenTarget(OffscreenTarget&& other) noexcept;
    OffscreenTarget& operator=(OffscreenTarget&& other) noexcept;
    OffscreenTarget(const OffscreenTarget&) = delete;
    OffscreenTarget& operator=(const OffscreenTarget&) = delete;
    ~OffscreenTarget();

    [[nodiscard]] int width() const { return m_width; }
    [[nodiscard]] int height() const { return m_height; }
    // The picture as sRGB, as it is drawn and sampled.
    [[nodiscard]] unsigned colorTexture() const { return m_picture.view; }
    [[nodiscard]] unsigned framebuffer() const { return m_framebuffer; }

    scene::Color clearColor = scene::Color::clear();

    [[nodiscard]] RenderTarget renderTarget() const;

    // Copies the picture as RGBA8 (sRGB, premultiplied alpha), rows top
    // first, `bytesPerRow` apart (a multiple of 4, at least 4 × width).
    [[nodiscard]] base::VoidResult readPixels(uint8_t* destination, int bytesPerRow) const;
    // The picture as a new image (Format_RGBA8888_Premultiplied).
    [[nodiscard]] base::Result<QImage> readImage() const;

    // A second colour picture behind the same framebuffer (and the same
    // depth and stencil): after swapPictures() renders draw into the other
    // one, while the one drawn before stays for readPreviousPixels(). This
    // lets a picture be read back while the next one is being drawn. The
    // framebuffer keeps its name, so the renderer sees the same target.
    [[nodiscard]] base::VoidResult addSecondPicture();
    [[nodiscard]] bool hasSecondPicture() const { return m_otherPicture.view != 0; }
    void swapPictures();
    // As readPixels(), from the picture attached before the last swap.
    [[nodiscard]] base::VoidResult readPreviousPixels(uint8_t* destination, int bytesPerRow) const;

    // A picture's textures: `view` is the sRGB one (the storage itself where
    // there are no views, `storage` then 0).
    struct Picture {
        unsigned storage = 0;
        unsigned view = 0;
    };
    // A picture as the target's are (bound to nothing; linear filtering,
    // clamped), and its release. Pictures made this way copy into each other
    // as bytes, even through their sRGB views.
    [[nodiscard]] static Picture makePicture(int width, int height);
    static void deletePicture(Picture& picture);

private:
    OffscreenTarget() = default;
    void release();
    [[nodiscard]] base::VoidResult read(unsigned framebuffer, uint8_t* destination, int bytesPerRow) const;

    int m_width = 0;
    int m_height = 0;
    unsigned m_framebuffer = 0;
    Picture m_picture;
    unsigned m_depthStencil = 0;
    Picture m_otherPicture; // the second picture, not attached now
    unsigned m_otherFramebuffer = 0; // it alone, for reading it back
};

} // namespace daderuz::render
