/*
 * Converts a rendered picture held in an OpenGL texture into two 8-bit planes: a full-size luma
 * plane and a half-size plane of interleaved Cb, Cr pairs, both BT.709 limited range. create()
 * checks the context and the size, links two fragment programs that share one viewport-covering
 * triangle and a nearest sampler, and makes one renderbuffer-backed framebuffer per plane. read()
 * then draws both planes from the source texture and reads them into the caller's memory. Every
 * call acts on whatever OpenGL context is current, so the objects belong to the context that was
 * current at create().
 */
#include "render/Nv12Readback.h"

#include "render/GlProgram.h"
#include "render/RenderError.h"

#include <epoxy/gl.h>
#include <fmt/format.h>

#include <string>

namespace daderuz::render {

namespace {

// One triangle covering the viewport; no vertex data.
constexpr const char* kVertex = R"(#version 330 core
void main()
{
    gl_Position = vec4(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0, 0.0, 1.0);
}
)";

// The picture's sRGB values as stored: the sampler skips the decoding where
// the driver can (texelFetch would decode whatever the sampler says, so the
// texel is sampled, nearest, at its centre); otherwise the decoded value is
// encoded again (exact to far below one step of 255).
constexpr const char* kCommon = R"(
uniform sampler2D uPicture;
uniform vec2 uTexel;
out vec4 fragColor;
vec3 stored(ivec2 p)
{
    vec3 c = texture(uPicture, (vec2(p) + 0.5) * uTexel).rgb;
#ifdef ENCODE
    c = mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, step(vec3(0.0031308), c));
#endif
    return c;
}
)";

// BT.709 limited range of full-range R'G'B' (0…1).
constexpr const char* kLuma = R"(
void main()
{
    vec3 c = stored(ivec2(gl_FragCoord.xy));
    fragColor = vec4((16.0 + 219.0 * dot(c, vec3(0.2126, 0.7152, 0.0722))) / 255.0, 0.0, 0.0, 1.0);
}
)";

// A chroma sample stands for columns 2x, 2x+1 and rows 2y, 2y+1: the mean of
// its two columns over rows 2y−1 … 2y+2 weighted 1, 3, 3, 1 (edge rows
// repeated).
constexpr const char* kChroma = R"(
uniform int uLastRow;
void main()
{
    ivec2 o = ivec2(gl_FragCoord.xy) * 2;
    const float weight[4] = float[4](1.0, 3.0, 3.0, 1.0);
    vec3 sum = vec3(0.0);
    for (int i = 0; i < 4; ++i) {
        int row = clamp(o.y - 1 + i, 0, uLastRow);
        sum += weight[i] * (stored(ivec2(o.x, row)) + stored(ivec2(o.x + 1, row)));
    }
    vec3 c = sum / 16.0;
    float cb = 128.0 + 224.0 * dot(c, vec3(-0.2126 / 1.8556, -0.7152 / 1.8556, 0.5));
    float cr = 128.0 + 224.0 * dot(c, vec3(0.5, -0.7152 / 1.5748, -0.0722 / 1.5748));
    fragColor = vec4(cb / 255.0, cr / 255.0, 0.0, 1.0);
}
)";

} // namespace

base::Result<std::unique_ptr<Nv12Readback>> Nv12Readback::create(int width, int height)
{
    // epoxy reports the version times ten, so 3.3 is 33; the shaders need #version 330, samplers
    // and vertex arrays.
    if (epoxy_gl_version() < 33)
        return renderFailure(1, "No OpenGL 3.3 context is current");
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxSize);
    // Odd sides would leave a chroma sample without its second column or row; for example, 1920 x
    // 1080 gives a 960 x 540 chroma plane. Checking both sides against maxSize also covers the
    // smaller chroma plane.
    if (width < 2 || height < 2 || width % 2 != 0 || height % 2 != 0 || width > maxSize || height > maxSize)
        return renderFailure(2, fmt::format("No 4:2:0 picture of {} x {} pixels can be made", width, height));
    // Drains errors left by earlier code so that the glGetError check at the end reports only this
    // setup.
    while (glGetError() != GL_NO_ERROR) {
    }
    std::unique_ptr<Nv12Readback> self(new Nv12Readback());
    self->m_width = width;
    self->m_height = height;
    // With the extension, the sampler returns the stored sRGB bytes directly; without it, the
    // shaders get ENCODE and encode the decoded value again.
    const bool skipDecode = epoxy_has_gl_extension("GL_EXT_texture_sRGB_decode");
    const std::string header = std::string("#version 330 core\n") + (skipDecode ? "" : "#define ENCODE\n") + kCommon;
    auto luma = linkProgram(kVertex, header + kLuma);
    // An early return destroys self, whose destructor deletes any program already linked.
    if (!luma)
        return std::unexpected(luma.error());
    self->m_lumaProgram = *luma;
    auto chroma = linkProgram(kVertex, header + kChroma);
    if (!chroma)
        return std::unexpected(chroma.error());
    self->m_chromaProgram = *chroma;
    // Uniform values stay with each program object, so they are set once here; uTexel maps pixel
    // centres to texture coordinates, for example 1/1920 across.
    for (unsigned program : {self->m_lumaProgram, self->m_chromaProgram}) {
        glUseProgram(program);
        glUniform1i(glGetUniformLocation(program, "uPicture"), 0);
        glUniform2f(glGetUniformLocation(program, "uTexel"), 1.0f / float(width), 1.0f / float(height));
    }
    // The loop leaves the chroma program in use, which is the one glUniform1i addresses. uLastRow
    // clamps the 1, 3, 3, 1 filter at the bottom edge: at height 1080, row 1080 becomes 1079.
    glUniform1i(glGetUniformLocation(self->m_chromaProgram, "uLastRow"), height - 1);
    glUseProgram(0);

    glGenVertexArrays(1, &self->m_vertexArray);
    glGenSamplers(1, &self->m_sampler);
    glSamplerParameteri(self->m_sampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glSamplerParameteri(self->m_sampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glSamplerParameteri(self->m_sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(self->m_sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    if (skipDecode)
        glSamplerParameteri(self->m_sampler, GL_TEXTURE_SRGB_DECODE_EXT, GL_SKIP_DECODE_EXT);

    // Binding each plane's framebuffer below replaces the caller's binding, so the binding is
    // saved here and restored afterwards.
    GLint previous = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous);
    glGenRenderbuffers(2, self->m_planes);
    glGenFramebuffers(2, self->m_framebuffers);
    GLenum status = GL_FRAMEBUFFER_COMPLETE;
    for (int plane = 0; plane < 2; ++plane) {
        glBindRenderbuffer(GL_RENDERBUFFER, self->m_planes[plane]);
        // The luma plane holds one red byte per pixel at full size; the chroma plane holds two
        // bytes (Cb, Cr) per sample at half size.
        glRenderbufferStorage(GL_RENDERBUFFER, plane == 0 ? GL_R8 : GL_RG8, plane == 0 ? width : width / 2,
                              plane == 0 ? height : height / 2);
        glBindFramebuffer(GL_FRAMEBUFFER, self->m_framebuffers[plane]);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, self->m_planes[plane]);
        // Records an incomplete status without stopping, so both planes are still set up and the
        // bindings restored before failing.
        if (const GLenum s = glCheckFramebufferStatus(GL_FRAMEBUFFER); s != GL_FRAMEBUFFER_COMPLETE)
            status = s;
    }
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
    if (status != GL_FRAMEBUFFER_COMPLETE)
        return renderFailure(3, fmt::format("The 4:2:0 planes are incomplete (status 0x{:04x})", status));
    // Catches any error raised since the drain, such as a renderbuffer that could not be
    // allocated.
    if (const GLenum error = glGetError(); error != GL_NO_ERROR)
        return renderFailure(3, fmt::format("The 4:2:0 planes cannot be made (GL error 0x{:04x})", error));
    return self;
}

Nv12Readback::~Nv12Readback()
{
    // Zero means the object was never made, for example after a link failure in create().
    if (m_lumaProgram != 0)
        glDeleteProgram(m_lumaProgram);
    if (m_chromaProgram != 0)
        glDeleteProgram(m_chromaProgram);
    if (m_vertexArray != 0)
        glDeleteVertexArrays(1, &m_vertexArray);
    if (m_sampler != 0)
        glDeleteSamplers(1, &m_sampler);
    glDeleteFramebuffers(2, m_framebuffers);
    glDeleteRenderbuffers(2, m_planes);
}

base::VoidResult Nv12Readback::read(const OffscreenTarget& source, uint8_t* luma, int lumaBytesPerRow,
                                    uint8_t* chroma, int chromaBytesPerRow)
{
    // The shaders address the source pixel for pixel, so its size must equal the planes' size.
    if (source.width() != m_width || source.height() != m_height || source.colorTexture() == 0)
        return renderFailure(4, fmt::format("A {} x {} picture does not fit {} x {} planes", source.width(),
                                            source.height(), m_width, m_height));
    // Each chroma row holds width/2 two-byte pairs, so it needs at least width bytes, and an even
    // count because it is later halved into pixels.
    if (!luma || !chroma || lumaBytesPerRow < m_width || chromaBytesPerRow < m_width || chromaBytesPerRow % 2 != 0)
        return renderFailure(4, "Nothing to read the 4:2:0 planes into");
    GLint previousRead = 0;
    GLint previousDraw = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousDraw);
    // Blending, tests, masks and sRGB write encoding would each alter or drop the Y and C values
    // written below.
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_FRAMEBUFFER_SRGB);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, source.colorTexture());
    glBindSampler(0, m_sampler);
    glBindVertexArray(m_vertexArray);
    // With no pack buffer bound, glReadPixels writes to the client pointers; alignment 1 keeps it
    // from padding rows beyond the given row length.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    const struct {
        unsigned program;
        int width, height;
        GLenum format;
        uint8_t* into;
        int rowLength;
    } passes[2] = {{m_lumaProgram, m_width, m_height, GL_RED, luma, lumaBytesPerRow},
                   {m_chromaProgram, m_width / 2, m_height / 2, GL_RG, chroma, chromaBytesPerRow / 2}};
    // Both passes are drawn before either is read, so the reads wait once.
    for (int plane = 0; plane < 2; ++plane) {
        // Each viewport equals its plane's size, so gl_FragCoord, truncated by ivec2, is the plane
        // pixel being written.
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_framebuffers[plane]);
        glViewport(0, 0, passes[plane].width, passes[plane].height);
        glUseProgram(passes[plane].program);
        glDrawArrays(GL_TRIANGLES, 0, 3);
    }
    for (int plane = 0; plane < 2; ++plane) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m_framebuffers[plane]);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        // GL_PACK_ROW_LENGTH counts pixels: luma bytes equal pixels, and chroma is 1920 bytes →
        // 960 RG pixels.
        glPixelStorei(GL_PACK_ROW_LENGTH, passes[plane].rowLength);
        glReadPixels(0, 0, passes[plane].width, passes[plane].height, passes[plane].format, GL_UNSIGNED_BYTE,
                     passes[plane].into);
    }
    // Resets to OpenGL's defaults rather than to the values in place before read().
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glUseProgram(0);
    glBindVertexArray(0);
    glBindSampler(0, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    // Only the framebuffer bindings are restored; the capabilities disabled above stay disabled.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(previousRead));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(previousDraw));
    // Checked after the bindings are restored, so a failure still leaves the caller's framebuffers
    // bound.
    if (const GLenum error = glGetError(); error != GL_NO_ERROR)
        return renderFailure(4, fmt::format("Reading the 4:2:0 planes failed (GL error 0x{:04x})", error));
    return {};
}

} // namespace daderuz::render
