#include "render/Shaders.h"

#include <fmt/format.h>

#include <utility>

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
    float y = texture(uTex0, vUv).r;
    vec2 chroma = texture(uTex1, vUv).rg;
    vec3 rgb = YUV_TO_RGB(y, chroma.x, chroma.y);
#if defined(DIRECT)
    // The store into the 8-bit target clamps.
    fragColor = vec4(rgb, 1.0);
    return;
#endif
    c = vec4(srgbToLinear(clamp(rgb, 0.0, 1.0)), 1.0);
#endif
    float a = c.a;
#if defined(MASKED)
    a *= maskCoverage();
#endif
    fragColor = vec4(c.rgb * a, a);
}
)";

// One channel of the conversion as an expression in y, cb and cr, its zero
// terms left out.
std::string channel(const YuvToRgb& c, std::size_t at)
{
    std::string s = fmt::format("{:.9f}", c.bias[at]);
    const std::array<std::pair<float, const char*>, 3> terms{
        {{c.luma[at], "y"}, {c.blue[at], "cb"}, {c.red[at], "cr"}}};
    for (const auto& [factor, name] : terms)
        if (factor != 0)
            s += fmt::format(" + {:.9f} * ({})", factor, name);
    return s;
}

std::string conversionDefine(const YuvToRgb& c)
{
    return fmt::format("#define YUV_TO_RGB(y, cb, cr) vec3({}, {}, {})\n", channel(c, 0), channel(c, 1),
                       channel(c, 2));
}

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

std::string fragmentSource(Content content, bool masked, const YuvToRgb& conversion)
{
    std::string s = "#version 330 core\n";
    s += contentDefine(content);
    s += conversionDefine(conversion);
    if (masked)
        s += "#define MASKED\n";
    s += kFragmentBody;
    return s;
}

std::string directFragmentSource(Content content, const YuvToRgb& conversion)
{
    std::string s = "#version 330 core\n";
    s += contentDefine(content);
    s += conversionDefine(conversion);
    s += "#define DIRECT\n";
    s += kFragmentBody;
    return s;
}

} // namespace daderuz::render::shaders
