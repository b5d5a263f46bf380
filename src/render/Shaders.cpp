#include "render/Shaders.h"

namespace daderuz::render::shaders {

namespace {

// A rectangle of the plane (plane units, centred on the plane: the whole
// plane, or one piece of it when the plane is drawn in parts), its corners
// taken as given so that pieces sharing an edge share its vertices exactly
// and every pixel falls to one of them; texture coordinates put the
// picture's first row at the plane's top edge.
constexpr const char* kVertex = R"(#version 330 core
layout(location = 0) in vec2 aCorner;
uniform mat4 uMvp;
uniform vec2 uPlaneSize;
uniform vec4 uRect;
out vec2 vLocal;
out vec2 vUv;
void main()
{
    vLocal = vec2(aCorner.x < 0.0 ? uRect.x : uRect.z, aCorner.y < 0.0 ? uRect.y : uRect.w);
    vUv = vec2(vLocal.x / uPlaneSize.x + 0.5, 0.5 - vLocal.y / uPlaneSize.y);
    gl_Position = uMvp * vec4(vLocal, 0.0, 1.0);
}
)";

// Output is premultiplied linear light: the target is sRGB, so blending
// (ONE, ONE_MINUS_SRC_ALPHA) happens in linear light and the store encodes.
// DIRECT (opaque content inside its mask's edge, written with sRGB writes
// and blending off) outputs the encoded colour itself: linearising and
// encoding again would give the same bytes, at the cost of a power per
// channel, the mask and the blend.
constexpr const char* kFragmentBody = R"(
in vec2 vLocal;
in vec2 vUv;
out vec4 fragColor;
uniform vec4 uColor;
uniform sampler2D uTex0;
uniform sampler2D uTex1;
uniform mat3 uYuvToRgb;
uniform vec3 uYuvOffset;
uniform vec2 uMaskHalf;
uniform float uMaskRadius;

vec3 srgbToLinear(vec3 c)
{
    return mix(c / 12.92, pow((c + 0.055) / 1.055, vec3(2.4)), step(vec3(0.04045), c));
}

// Coverage of the rounded rectangle (a circle when the radius is half of a
// square's side): signed distance in plane units, over the width of one
// pixel in those units, gives a one-pixel smooth edge.
float maskCoverage()
{
    vec2 q = abs(vLocal) - uMaskHalf + vec2(uMaskRadius);
    float d = length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - uMaskRadius;
    float pixel = max(length(vec2(dFdx(d), dFdy(d))), 1e-7);
    return clamp(0.5 - d / pixel, 0.0, 1.0);
}

void main()
{
    vec4 c;
#if defined(CONTENT_COLOR)
    c = uColor;
#elif defined(CONTENT_RGBA)
    c = texture(uTex0, vUv);
#else
    vec3 yuv = vec3(texture(uTex0, vUv).r, texture(uTex1, vUv).rg);
    vec3 rgb = clamp(uYuvToRgb * (yuv - uYuvOffset), 0.0, 1.0);
#if defined(DIRECT)
    fragColor = vec4(rgb, 1.0);
    return;
#endif
    c = vec4(srgbToLinear(rgb), 1.0);
#endif
    float a = c.a;
#if defined(MASKED)
    a *= maskCoverage();
#endif
    fragColor = vec4(c.rgb * a, a);
}
)";

const char* contentDefine(Content content)
{
    switch (content) {
    case Content::color:
        return "#define CONTENT_COLOR\n";
    case Content::rgbaTexture:
        return "#define CONTENT_RGBA\n";
    case Content::nv12:
        return "#define CONTENT_NV12\n";
    }
    return "";
}

} // namespace

std::string vertexSource()
{
    return kVertex;
}

std::string depthOnlyFragmentSource()
{
    return "#version 330 core\nvoid main() {}\n";
}

std::string fragmentSource(Content content, bool masked)
{
    std::string s = "#version 330 core\n";
    s += contentDefine(content);
    if (masked)
        s += "#define MASKED\n";
    s += kFragmentBody;
    return s;
}

std::string directFragmentSource(Content content)
{
    std::string s = "#version 330 core\n";
    s += contentDefine(content);
    s += "#define DIRECT\n";
    s += kFragmentBody;
    return s;
}

} // namespace daderuz::render::shaders
