/*
 * Builds and runs an off-screen render target. create() checks the size against the renderbuffer
 * and texture limits, then makes one picture, a depth-stencil renderbuffer and a framebuffer. It
 * clears the picture and puts the caller's draw framebuffer binding back. An optional second
 * picture gets a framebuffer of its own for reading, and swapPictures() exchanges which picture
 * the main framebuffer draws into, so readPreviousPixels() sees the one drawn before. readPixels()
 * and readPreviousPixels() both go through read(), which sets pack state, copies with glReadPixels
 * and reports any GL error. release() frees every object on move assignment and on destruction.
 */
#include "render/OffscreenTarget.h"

#include "render/RenderError.h"

#include <epoxy/gl.h>
#include <fmt/format.h>

#include <utility>

namespace daderuz::render {

namespace {

// Texture views (GL 4.3, or the two extensions) let one picture be stored
// as plain RGBA8 and seen as sRGB.
bool hasTextureViews()
{
    // Texture views are looked for only on desktop GL; elsewhere every picture takes the single
    // sRGB texture path. epoxy reports versions times ten, so 43 is 4.3.
    return epoxy_is_desktop_gl()
           && (epoxy_gl_version() >= 43
               || (epoxy_has_gl_extension("GL_ARB_texture_view") && epoxy_has_gl_extension("GL_ARB_texture_storage")));
}

} // namespace

// One picture of the target: seen as sRGB so drawing blends in linear light,
// sampled linearly when it is drawn again. Where views exist it is stored as
// plain RGBA8 with an sRGB view on it: an image copy between two pictures
// stored so, or into a plain RGBA8 image, is then a copy of bytes, where a
// copy between the two encodings is a draw (on Mesa's software renderer one
// whose program is compiled again for every new context).
OffscreenTarget::Picture OffscreenTarget::makePicture(int width, int height)
{
    OffscreenTarget::Picture picture;
    if (hasTextureViews()) {
        glGenTextures(1, &picture.storage);
        glBindTexture(GL_TEXTURE_2D, picture.storage);
        // glTextureView accepts only an immutable-format original, hence glTexStorage2D. RGBA8 and
        // SRGB8_ALPHA8 are in the same 32-bit view class, so the view reads the same bytes with
        // sRGB decoding.
        glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, width, height);
        glGenTextures(1, &picture.view);
        // The view covers mipmap level 0 only (one level) and layer 0 only (one layer), the whole
        // of the storage.
        glTextureView(picture.view, GL_TEXTURE_2D, picture.storage, GL_SRGB8_ALPHA8, 0, 1, 0, 1);
        // The parameters below go to whichever texture is bound here, which is always the sRGB
        // name that is attached and sampled.
        glBindTexture(GL_TEXTURE_2D, picture.view);
    } else {
        glGenTextures(1, &picture.view);
        glBindTexture(GL_TEXTURE_2D, picture.view);
        // A null pointer only allocates the picture, and its contents stay undefined until
        // something clears or draws them.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_SRGB8_ALPHA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    return picture;
}

void OffscreenTarget::deletePicture(Picture& picture)
{
    // Either name may be 0 (storage is always 0 without views). Resetting to {} makes a second
    // call delete nothing.
    if (picture.view != 0)
        glDeleteTextures(1, &picture.view);
    if (picture.storage != 0)
        glDeleteTextures(1, &picture.storage);
    picture = {};
}

base::Result<OffscreenTarget> OffscreenTarget::create(int width, int height)
{
    if (epoxy_gl_version() < 33)
        return renderFailure(1, "No OpenGL 3.3 context is current");
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxSize);
    GLint maxTexture = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
    // The colour picture is a texture and the depth-stencil a renderbuffer, so the smaller limit
    // decides: 16384 for renderbuffers and 8192 for textures allow at most 8192 × 8192.
    maxSize = std::min(maxSize, maxTexture);
    if (width < 1 || height < 1 || width > maxSize || height > maxSize)
        return renderFailure(2, fmt::format("An off-screen target of {} x {} pixels cannot be made (limit {})", width,
                                            height, maxSize));
    // Clears errors already pending, so the check at the end reports only errors from making this
    // target.
    while (glGetError() != GL_NO_ERROR) {
    }

    OffscreenTarget target;
    target.m_width = width;
    target.m_height = height;
    target.m_picture = makePicture(width, height);

    glGenRenderbuffers(1, &target.m_depthStencil);
    glBindRenderbuffer(GL_RENDERBUFFER, target.m_depthStencil);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);

    // The draw binding is saved and restored at the end, so making a target leaves the framebuffer
    // the caller drew into bound.
    GLint previous = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous);
    glGenFramebuffers(1, &target.m_framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, target.m_framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target.m_picture.view, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, target.m_depthStencil);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    // The picture is cleared only when the framebuffer is complete. Scissor is off and the colour
    // mask fully open so the clear reaches every pixel whatever state the context had.
    if (status == GL_FRAMEBUFFER_COMPLETE) {
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
    // On either failure `target` is a local, so its destructor runs release() and deletes what was
    // made.
    if (status != GL_FRAMEBUFFER_COMPLETE)
        return renderFailure(3, fmt::format("The off-screen target is incomplete (status 0x{:04x})", status));
    if (const GLenum error = glGetError(); error != GL_NO_ERROR)
        return renderFailure(3, fmt::format("The off-screen target cannot be made (GL error 0x{:04x})", error));
    return target;
}

// Members start at their defaults (all names 0), so the release() inside move assignment deletes
// nothing.
OffscreenTarget::OffscreenTarget(OffscreenTarget&& other) noexcept
{
    *this = std::move(other);
}

OffscreenTarget& OffscreenTarget::operator=(OffscreenTarget&& other) noexcept
{
    // Without this guard a self-move would release its own objects and then copy back zeros.
    if (this != &other) {
        release();
        // std::exchange leaves `other` holding zero names, so its destructor deletes nothing that
        // now belongs to this target.
        m_width = std::exchange(other.m_width, 0);
        m_height = std::exchange(other.m_height, 0);
        m_framebuffer = std::exchange(other.m_framebuffer, 0);
        m_picture = std::exchange(other.m_picture, {});
        m_depthStencil = std::exchange(other.m_depthStencil, 0);
        m_otherPicture = std::exchange(other.m_otherPicture, {});
        m_otherFramebuffer = std::exchange(other.m_otherFramebuffer, 0);
        clearColor = other.clearColor;
    }
    return *this;
}

OffscreenTarget::~OffscreenTarget()
{
    release();
}

void OffscreenTarget::release()
{
    if (m_framebuffer != 0)
        glDeleteFramebuffers(1, &m_framebuffer);
    deletePicture(m_picture);
    if (m_depthStencil != 0)
        glDeleteRenderbuffers(1, &m_depthStencil);
    if (m_otherFramebuffer != 0)
        glDeleteFramebuffers(1, &m_otherFramebuffer);
    deletePicture(m_otherPicture);
    // deletePicture() already zeroed both pictures; zeroing the other names too makes a second
    // release() do nothing.
    m_framebuffer = m_depthStencil = m_otherFramebuffer = 0;
}

RenderTarget OffscreenTarget::renderTarget() const
{
    // Always marked as top row first, because read-backs of this target give rows top first.
    return RenderTarget{m_framebuffer, m_width, m_height, true, clearColor};
}

base::VoidResult OffscreenTarget::readPixels(uint8_t* destination, int bytesPerRow) const
{
    return read(m_framebuffer, destination, bytesPerRow);
}

base::VoidResult OffscreenTarget::readPreviousPixels(uint8_t* destination, int bytesPerRow) const
{
    if (m_otherFramebuffer == 0)
        return renderFailure(4, "The off-screen target has no second picture");
    return read(m_otherFramebuffer, destination, bytesPerRow);
}

base::VoidResult OffscreenTarget::read(unsigned framebuffer, uint8_t* destination, int bytesPerRow) const
{
    // Row length is passed to GL in pixels (bytesPerRow / 4), so a stride must be whole pixels. At
    // width 1920, 7680 and 8192 are accepted; 7000 (too short) and 7682 (not a multiple of 4) are
    // refused.
    if (framebuffer == 0 || destination == nullptr || bytesPerRow < 4 * m_width || bytesPerRow % 4 != 0)
        return renderFailure(4, "Nothing to read the off-screen target into");
    GLint previous = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    // With no pack buffer bound, `destination` is taken as client memory and not as an offset into
    // a buffer.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // For example, bytesPerRow 8192 at width 1920 gives a row length of 2048 pixels, leaving 512
    // unwritten bytes at the end of each row.
    glPixelStorei(GL_PACK_ROW_LENGTH, bytesPerRow / 4);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    glReadPixels(0, 0, m_width, m_height, GL_RGBA, GL_UNSIGNED_BYTE, destination);
    // Row length goes back to its default of 0 so later pack reads in this context use tight rows.
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(previous));
    if (const GLenum error = glGetError(); error != GL_NO_ERROR)
        return renderFailure(4, fmt::format("Reading the off-screen target failed (GL error 0x{:04x})", error));
    return {};
}

base::VoidResult OffscreenTarget::addSecondPicture()
{
    // The framebuffer is 0 only in a target that was moved from or released.
    if (m_framebuffer == 0)
        return renderFailure(3, "The off-screen target is gone");
    // A second call succeeds without making anything new.
    if (m_otherPicture.view != 0)
        return {};
    while (glGetError() != GL_NO_ERROR) {
    }
    m_otherPicture = makePicture(m_width, m_height);
    GLint previous = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
    // This framebuffer holds only the second picture and is bound only for reading, so the
    // depth-stencil stays with the main framebuffer.
    glGenFramebuffers(1, &m_otherFramebuffer);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_otherFramebuffer);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_otherPicture.view, 0);
    const GLenum status = glCheckFramebufferStatus(GL_READ_FRAMEBUFFER);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(previous));
    const GLenum error = glGetError();
    if (status == GL_FRAMEBUFFER_COMPLETE && error == GL_NO_ERROR)
        return {};
    // After a failure both names are 0, so hasSecondPicture() is false and the target goes on with
    // a single picture.
    glDeleteFramebuffers(1, &m_otherFramebuffer);
    deletePicture(m_otherPicture);
    m_otherFramebuffer = 0;
    return renderFailure(3, fmt::format("No second picture for the off-screen target (status 0x{:04x}, GL error 0x{:04x})",
                                        status, error));
}

void OffscreenTarget::swapPictures()
{
    if (m_otherPicture.view == 0)
        return;
    // Picture A attached and B spare: after the swap, renders draw into B through the same
    // framebuffer name, and readPreviousPixels() reads A through the other framebuffer.
    std::swap(m_picture, m_otherPicture);
    GLint previousDraw = 0;
    GLint previousRead = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousDraw);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_framebuffer);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_picture.view, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_otherFramebuffer);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_otherPicture.view, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(previousDraw));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(previousRead));
}

base::Result<QImage> OffscreenTarget::readImage() const
{
    QImage image(m_width, m_height, QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull())
        return renderFailure(4, "No memory for the picture of the off-screen target");
    // For RGBA8888, QImage lines are width × 4 bytes, a multiple of 4, so they pass read()'s
    // stride check.
    if (auto read = readPixels(image.bits(), int(image.bytesPerLine())); !read)
        return std::unexpected(read.error());
    return image;
}

} // namespace daderuz::render
