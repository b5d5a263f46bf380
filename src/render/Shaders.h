// The shader set of GlRenderer (GLSL 3.30 core), one program per kind of
// diffuse content, each with and without a shape mask. Kept in the program
// so the preview and the export always draw with the same sources.
#pragma once

#include <string>

namespace daderuz::render::shaders {

// Video pictures are drawn as NV12 (a 4:2:0 picture's chroma planes
// interleaved on upload).
enum class Content { color, rgbaTexture, nv12 };
inline constexpr int kContentCount = 3;

[[nodiscard]] std::string vertexSource();
[[nodiscard]] std::string fragmentSource(Content content, bool masked);
// For the opaque inside of a plane showing a colour or a video picture: the
// content's sRGB colour as it is (colours given encoded), for a target whose
// sRGB writes are off and without blending. Not for pictures, whose
// filtering must happen in linear light.
[[nodiscard]] std::string directFragmentSource(Content content);
// For the depth of opaque planes, drawn before the colours.
[[nodiscard]] std::string depthOnlyFragmentSource();

} // namespace daderuz::render::shaders
