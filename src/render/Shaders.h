// The shader set of GlRenderer (GLSL 3.30 core), one program per kind of
// diffuse content, each with and without a shape mask; video pictures get one
// per colour conversion. Kept in the program so the preview and the export
// always draw with the same sources.
#pragma once

#include <array>
#include <string>

namespace daderuz::render::shaders {

// Video pictures are drawn as NV12 (a 4:2:0 picture's chroma planes
// interleaved on upload).
enum class Content { color, rgbaTexture, nv12 };
inline constexpr int kContentCount = 3;

// Y'CbCr to R'G'B' for a video picture (texture values 0…1):
// rgb = y · luma + cb · blue + cr · red + bias, each a column of R, G, B.
// Compiled into the program as constants, not passed as uniforms: software
// GL then folds them (and the matrix's zeros) into the generated code, which
// makes the video's per-pixel shading markedly cheaper.
struct YuvToRgb {
    std::array<float, 3> luma{};
    std::array<float, 3> blue{};
    std::array<float, 3> red{};
    std::array<float, 3> bias{};
};

[[nodiscard]] std::string vertexSource();
// `conversion` is used by nv12 content only.
[[nodiscard]] std::string fragmentSource(Content content, bool masked, const YuvToRgb& conversion = {});
// For the opaque inside of a plane showing a colour or a video picture: the
// content's sRGB colour as it is (colours given encoded), for a target whose
// sRGB writes are off and without blending. Not for pictures, whose
// filtering must happen in linear light.
[[nodiscard]] std::string directFragmentSource(Content content, const YuvToRgb& conversion = {});
// For the depth of opaque planes, drawn before the colours.
[[nodiscard]] std::string depthOnlyFragmentSource();

} // namespace daderuz::render::shaders
