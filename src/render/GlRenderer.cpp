#include "render/GlRenderer.h"

#include "base/Log.h"
#include "render/OffscreenTarget.h"
#include "render/RenderError.h"
#include "render/Shaders.h"

#include <QtEndian>

#include <epoxy/gl.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <unordered_map>
#include <vector>

namespace daderuz::render {

namespace {

using shaders::Content;

struct Program {
    GLuint id = 0;
    GLint mvp = -1;
    GLint planeSize = -1;
    GLint rect = -1;
    GLint color = -1;
    GLint maskHalf = -1;
    GLint maskRadius = -1;
};

// One material's textures and what they hold.
struct TextureSet {
    std::array<GLuint, 2> textures{}; // luma or picture, chroma
    std::array<std::array<GLint, 3>, 2> allocated{}; // width, height, internal format of each
    uint64_t generation = 0;
    uint64_t lastRender = 0;
    Content content = Content::color;
    bool usable = false;
    bool opaque = false; // every texel (or the colour) has alpha 1
    int conversion = 0; // a video picture's, see conversionIndex
};

using Cores = std::array<std::array<double, 2>, 3>; // sizes of centred rectangles

struct DrawItem {
    const scene::SceneNode* node;
    scene::Matrix4 world;
    double z;
    // Where the plane is fully opaque (its depth hides what lies behind), and
    // whether that inside is drawn apart, without sRGB writes or blending.
    Cores cores{};
    int coreCount = 0;
    bool split = false;
    // Half the size of the centred rectangle of the plane that can show
    // anything: the plane, or what of it lies within its mask's smoothed
    // edge. Nothing outside it is shaded.
    std::array<double, 2> shownHalf{};
};

// A piece of a plane, plane units from its centre.
struct Rect {
    float x0, y0, x1, y1;
};

// Cuts the shown rectangle of a plane (half sizes `shownHalf`) along the
// edges of its opaque cores into rectangles lying either inside a core or
// outside all of them; neighbours share their edge's coordinates exactly.
void cutAlongCores(const std::array<double, 2>& shownHalf, const Cores& cores, int coreCount,
                   std::vector<Rect>& inside, std::vector<Rect>& outside)
{
    inside.clear();
    outside.clear();
    std::vector<float> xs{float(-shownHalf[0]), float(shownHalf[0])};
    std::vector<float> ys{float(-shownHalf[1]), float(shownHalf[1])};
    for (int i = 0; i < coreCount; ++i) {
        const auto& core = cores[std::size_t(i)];
        xs.insert(xs.end(), {float(-core[0] / 2), float(core[0] / 2)});
        ys.insert(ys.end(), {float(-core[1] / 2), float(core[1] / 2)});
    }
    std::ranges::sort(xs);
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    std::ranges::sort(ys);
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    for (std::size_t row = 0; row + 1 < ys.size(); ++row) {
        const float cy = (ys[row] + ys[row + 1]) / 2;
        // Runs of cells of one kind along the row become one rectangle.
        std::size_t start = 0;
        bool startInside = false;
        for (std::size_t column = 0; column + 1 < xs.size(); ++column) {
            const float cx = (xs[column] + xs[column + 1]) / 2;
            bool isInside = false;
            for (int i = 0; i < coreCount; ++i) {
                const auto& core = cores[std::size_t(i)];
                isInside = isInside || (std::abs(cx) < core[0] / 2 && std::abs(cy) < core[1] / 2);
            }
            if (column == 0) {
                startInside = isInside;
            } else if (isInside != startInside) {
                (startInside ? inside : outside).push_back({xs[start], ys[row], xs[column], ys[row + 1]});
                start = column;
                startInside = isInside;
            }
        }
        (startInside ? inside : outside).push_back({xs[start], ys[row], xs.back(), ys[row + 1]});
    }
}

float srgbToLinear(float c)
{
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

base::Result<GLuint> compile(GLenum kind, const std::string& source)
{
    const GLuint shader = glCreateShader(kind);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == GL_TRUE)
        return shader;
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    std::string log(std::size_t(std::max(length, 1)), '\0');
    glGetShaderInfoLog(shader, length, nullptr, log.data());
    glDeleteShader(shader);
    return renderFailure(5, "A shader does not compile: " + log);
}

base::Result<Program> link(const std::string& vertex, const std::string& fragment)
{
    auto vs = compile(GL_VERTEX_SHADER, vertex);
    if (!vs)
        return std::unexpected(vs.error());
    auto fs = compile(GL_FRAGMENT_SHADER, fragment);
    if (!fs) {
        glDeleteShader(*vs);
        return std::unexpected(fs.error());
    }
    Program p;
    p.id = glCreateProgram();
    glAttachShader(p.id, *vs);
    glAttachShader(p.id, *fs);
    glBindAttribLocation(p.id, 0, "aCorner");
    glLinkProgram(p.id);
    glDeleteShader(*vs);
    glDeleteShader(*fs);
    GLint ok = GL_FALSE;
    glGetProgramiv(p.id, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        GLint length = 0;
        glGetProgramiv(p.id, GL_INFO_LOG_LENGTH, &length);
        std::string log(std::size_t(std::max(length, 1)), '\0');
        glGetProgramInfoLog(p.id, length, nullptr, log.data());
        glDeleteProgram(p.id);
        return renderFailure(5, "A shader program does not link: " + log);
    }
    p.mvp = glGetUniformLocation(p.id, "uMvp");
    p.planeSize = glGetUniformLocation(p.id, "uPlaneSize");
    p.rect = glGetUniformLocation(p.id, "uRect");
    p.color = glGetUniformLocation(p.id, "uColor");
    p.maskHalf = glGetUniformLocation(p.id, "uMaskHalf");
    p.maskRadius = glGetUniformLocation(p.id, "uMaskRadius");
    glUseProgram(p.id);
    for (int unit = 0; unit < 2; ++unit)
        if (const GLint at = glGetUniformLocation(p.id, fmt::format("uTex{}", unit).c_str()); at >= 0)
            glUniform1i(at, unit);
    glUseProgram(0);
    return p;
}

// The colour conversions a video picture may need, one program each.
constexpr int kConversionCount = 4;

int conversionIndex(platform::ColorMatrix matrix, platform::ColorRange range)
{
    return (matrix == platform::ColorMatrix::bt709 ? 0 : 2) + (range == platform::ColorRange::limited ? 0 : 1);
}

// Y'CbCr (texture values 0…1) to R'G'B' for conversion `index`: the range's
// scaling and offsets folded into the factors and the bias.
shaders::YuvToRgb yuvConversion(int index)
{
    const bool bt709 = index < 2;
    const bool limited = index % 2 == 0;
    const double kr = bt709 ? 0.2126 : 0.299;
    const double kb = bt709 ? 0.0722 : 0.114;
    const double kg = 1 - kr - kb;
    const double ys = limited ? 255.0 / 219.0 : 1.0;
    const double cs = limited ? 255.0 / 224.0 : 1.0;
    const double offset[3] = {limited ? 16.0 / 255.0 : 0.0, 128.0 / 255.0, 128.0 / 255.0};
    // rows: R, G, B; columns: Y, Cb, Cr
    const double rows[3][3] = {{ys, 0, 2 * (1 - kr) * cs},
                               {ys, -2 * kb * (1 - kb) / kg * cs, -2 * kr * (1 - kr) / kg * cs},
                               {ys, 2 * (1 - kb) * cs, 0}};
    shaders::YuvToRgb c;
    for (std::size_t row = 0; row < 3; ++row) {
        c.luma[row] = float(rows[row][0]);
        c.blue[row] = float(rows[row][1]);
        c.red[row] = float(rows[row][2]);
        c.bias[row] = float(-(rows[row][0] * offset[0] + rows[row][1] * offset[1] + rows[row][2] * offset[2]));
    }
    return c;
}

void configureTexture(GLuint texture)
{
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

// A texture, with its storage, that a released scene left for the next
// scene's pictures of the same size and format (see releaseSceneResources).
struct SpareTexture {
    GLuint name = 0;
    std::array<GLint, 3> allocated{}; // width, height, internal format
};

// Uploads one plane into texture `index` of `set`, reallocating only when
// its size or format changed. `rowLength` is in pixels of `format`. A new
// texture takes a spare one of its size and format when there is one: a
// software GL's fresh storage costs page faults (about 30 ms for a 1080p
// picture's first upload), the spare's pages are already the process's.
void uploadPlane(TextureSet& set, std::size_t index, std::vector<SpareTexture>& spares, GLint internalFormat,
                 GLenum format, int width, int height, const void* data, int rowLength,
                 GLenum type = GL_UNSIGNED_BYTE)
{
    GLuint& texture = set.textures[index];
    const std::array<GLint, 3> wanted{width, height, internalFormat};
    if (texture == 0) {
        if (auto spare = std::ranges::find(spares, wanted, &SpareTexture::allocated); spare != spares.end()) {
            texture = spare->name;
            set.allocated[index] = wanted;
            spares.erase(spare);
        } else {
            glGenTextures(1, &texture);
            configureTexture(texture);
        }
    }
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
    if (set.allocated[index] != wanted) {
        glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, width, height, 0, format, type, data);
        set.allocated[index] = wanted;
    } else {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, format, type, data);
    }
}

// Qt's own 32-bit pictures: a 0xAARRGGBB word a pixel.
bool isWordArgb(const QImage& image)
{
    const QImage::Format f = image.format();
    return f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 || f == QImage::Format_ARGB32_Premultiplied;
}

// Whether every pixel of an RGBA8888 picture or of Qt's own 32-bit one is
// opaque. Each row's pixels are ANDed together: a 1080p picture takes well
// under a millisecond.
bool isOpaque(const QImage& image)
{
    if (!image.hasAlphaChannel())
        return true;
    // Where alpha sits in a pixel's four bytes read as one native word.
    const uint32_t alphaMask = isWordArgb(image) ? 0xff000000u : qToLittleEndian(0xff000000u);
    const int width = image.width(); // a call: kept out of the loop, which then vectorises
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
        uint32_t all = ~0u;
        for (int x = 0; x < width; ++x)
            all &= line[x];
        if ((all & alphaMask) != alphaMask)
            return false;
    }
    return true;
}

// Half the size of what a plane shows: all of it without a mask, else the
// mask's rectangle grown by `margin` (plane units, more than the mask's
// smoothed edge reaches out) and cut to the plane.
std::array<double, 2> shownHalfSize(const scene::Plane& plane, const scene::Mask& mask, double margin)
{
    const double planeHalfWidth = std::abs(plane.width) / 2;
    const double planeHalfHeight = std::abs(plane.height) / 2;
    if (mask.shape == scene::MaskShape::none || !(margin < std::numeric_limits<double>::infinity()))
        return {planeHalfWidth, planeHalfHeight};
    double hx = std::max(mask.width, 0.0) / 2;
    double hy = std::max(mask.height, 0.0) / 2;
    if (mask.shape == scene::MaskShape::circle)
        hx = hy = std::min(hx, hy);
    return {std::min(hx + margin, planeHalfWidth), std::min(hy + margin, planeHalfHeight)};
}

// Sizes of centred rectangles of a plane where its drawn content is fully
// opaque: the whole plane without a mask, else what lies clear of the mask's
// corners and of its smoothed edge (`margin`, plane units). A circle gets
// three rectangles (corners at 25, 45 and 65 degrees), which cover 85 % of
// it where one square covers 64 %.
int opaqueCores(const scene::Plane& plane, const scene::Mask& mask, double margin, Cores& out)
{
    const double planeHalfWidth = std::abs(plane.width) / 2;
    const double planeHalfHeight = std::abs(plane.height) / 2;
    if (mask.shape == scene::MaskShape::none) {
        out[0] = {plane.width, plane.height};
        return 1;
    }
    const double hx = std::max(mask.width, 0.0) / 2;
    const double hy = std::max(mask.height, 0.0) / 2;
    Cores halves{};
    int n = 0;
    if (mask.shape == scene::MaskShape::circle) {
        const double reach = std::min(hx, hy) - margin;
        const double c = std::cos(25 * std::numbers::pi / 180);
        const double s = std::sin(25 * std::numbers::pi / 180);
        halves[n++] = {reach / std::numbers::sqrt2, reach / std::numbers::sqrt2};
        halves[n++] = {reach * c, reach * s};
        halves[n++] = {reach * s, reach * c};
    } else {
        const double r = std::clamp(mask.cornerRadius, 0.0, std::min(hx, hy));
        halves[n++] = {hx - margin, hy - r - margin};
        halves[n++] = {hx - r - margin, hy - margin};
    }
    int kept = 0;
    for (int i = 0; i < n; ++i) {
        const double w = std::min(halves[std::size_t(i)][0], planeHalfWidth);
        const double h = std::min(halves[std::size_t(i)][1], planeHalfHeight);
        if (w > 0 && h > 0)
            out[std::size_t(kept++)] = {2 * w, 2 * h};
    }
    return kept;
}

std::string checkFrame(const platform::VideoFrame& f)
{
    if (f.width < 1 || f.height < 1)
        return fmt::format("a video frame of {} x {} pixels", f.width, f.height);
    const int chromaWidth = (f.width + 1) / 2;
    if (f.planes[0] == nullptr || f.planes[1] == nullptr || f.strides[0] < f.width)
        return "a video frame without its planes";
    if (f.layout == platform::PixelLayout::yuv420p) {
        if (f.planes[2] == nullptr || f.strides[1] < chromaWidth || f.strides[2] < chromaWidth)
            return "a 4:2:0 video frame without its chroma planes";
    } else if (f.strides[1] < 2 * chromaWidth || f.strides[1] % 2 != 0) {
        return "an NV12 video frame with a bad chroma stride";
    }
    return {};
}

// What the backmost plane's drawing depends on: an unchanged key gives the
// same pixels.
struct BackdropKey {
    int targetWidth = 0;
    int targetHeight = 0;
    bool topRowFirst = false;
    std::array<float, 4> clear{};
    std::array<int, 4> viewport{};
    uint64_t material = 0;
    uint64_t generation = 0;
    scene::Mask mask;
    std::array<double, 2> size{};
    std::array<double, 16> mvp{};

    friend bool operator==(const BackdropKey&, const BackdropKey&) = default;
};

// Everything a render's picture depends on, besides the contents behind the
// materials' generations: the target, the viewport, the camera and each
// drawn plane in order with its pose, size, mask and content. Two renders
// with equal keys into the same target draw the same pixels.
struct PictureKey {
    struct Plane {
        const scene::SceneNode* node = nullptr;
        std::array<double, 16> world{};
        std::array<double, 2> size{};
        uint64_t material = 0;
        uint64_t generation = 0;
        scene::Mask mask;

        friend bool operator==(const Plane&, const Plane&) = default;
    };
    unsigned framebuffer = 0;
    int targetWidth = 0;
    int targetHeight = 0;
    bool topRowFirst = false;
    std::array<float, 4> clear{};
    std::array<int, 4> viewport{};
    std::array<double, 16> viewProjection{};
    std::vector<Plane> planes;

    friend bool operator==(const PictureKey&, const PictureKey&) = default;
};

// The target as cleared with the backmost plane drawn on it (the background
// picture, which stays the same through an export and while scrubbing),
// kept in a texture of the target's format and copied in for the next
// renders, in place of shading it again. Filled the second time in a row a
// render finds the same key, so that a backmost plane changing every frame
// costs nothing more.
struct BackdropCache {
    OffscreenTarget::Picture picture;
    GLuint framebuffer = 0;
    int width = 0;
    int height = 0;
    std::optional<BackdropKey> kept; // what the texture holds
    std::optional<BackdropKey> seen; // last render's
    bool blitOnly = false;           // a raw copy into the target was refused

    void release()
    {
        if (framebuffer != 0)
            glDeleteFramebuffers(1, &framebuffer);
        OffscreenTarget::deletePicture(picture);
        framebuffer = 0;
        width = height = 0;
        kept.reset();
    }

    // A picture of `w` × `h`, stored as the targets' are, so that copying
    // it into a target is a copy of bytes (see copyBackdrop). False when GL
    // cannot make it (the render then goes on without it). An error GL
    // reported before is handed back in `earlierError`.
    bool reserve(int w, int h, GLenum& earlierError)
    {
        if (picture.view != 0 && width == w && height == h)
            return true;
        release();
        earlierError = glGetError();
        while (glGetError() != GL_NO_ERROR) {
        }
        picture = OffscreenTarget::makePicture(w, h);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, picture.view, 0);
        const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        if (glGetError() != GL_NO_ERROR || !complete) {
            release();
            return false;
        }
        width = w;
        height = h;
        return true;
    }
};

// What a target allows: sRGB RGBA8 colour (the backdrop copy, direct
// writes) and a depth buffer (drawing insides first).
struct TargetTraits {
    bool srgb8 = false;
    bool depth = false;
    // The colour picture where a raw image copy can reach it (a
    // single-sample 2D texture and a GL with image copies), else 0.
    unsigned colorTexture = 0;
    int colorLevel = 0;
};

TargetTraits inspect(const RenderTarget& target)
{
    TargetTraits traits;
    if (target.framebuffer == 0)
        return traits;
    auto attachment = [](GLenum at, GLenum name) {
        GLint value = 0;
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, at, name, &value);
        return value;
    };
    if (attachment(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE) != GL_NONE) {
        traits.srgb8 = attachment(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_COLOR_ENCODING) == GL_SRGB &&
                       attachment(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_COMPONENT_TYPE) ==
                           GL_UNSIGNED_NORMALIZED;
        for (const GLenum size : {GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE, GL_FRAMEBUFFER_ATTACHMENT_GREEN_SIZE,
                                  GL_FRAMEBUFFER_ATTACHMENT_BLUE_SIZE, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE})
            traits.srgb8 = traits.srgb8 && attachment(GL_COLOR_ATTACHMENT0, size) == 8;
    }
    traits.depth = attachment(GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE) != GL_NONE;
    GLint samples = 0;
    glGetIntegerv(GL_SAMPLES, &samples);
    if (traits.srgb8 && samples == 0 && (epoxy_gl_version() >= 43 || epoxy_has_gl_extension("GL_ARB_copy_image"))
        && attachment(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE) == GL_TEXTURE
        && attachment(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_CUBE_MAP_FACE) == 0
        && attachment(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_LAYERED) == GL_FALSE) {
        traits.colorTexture =
            static_cast<unsigned>(attachment(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME));
        traits.colorLevel = attachment(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LEVEL);
    }
    return traits;
}

// Programs by kind: a colour, a picture, then a video picture per colour
// conversion.
constexpr std::size_t kProgramKinds = 2 + kConversionCount;

std::size_t programKind(Content content, int conversion)
{
    return content == Content::nv12 ? 2 + std::size_t(conversion) : std::size_t(content);
}

std::size_t programKind(const TextureSet& set)
{
    return programKind(set.content, set.conversion);
}

} // namespace

struct GlRenderer::Impl {
    // By kind (programKind), without and with a mask.
    std::array<std::array<Program, 2>, kProgramKinds> programs{};
    std::array<Program, kProgramKinds> directPrograms{}; // none for pictures
    Program depthOnly;
    std::vector<uint8_t> interleaved; // a 4:2:0 frame's chroma, kept to avoid allocating per frame
    std::vector<Rect> insideRects;
    std::vector<Rect> outsideRects;
    BackdropCache backdrop;
    GLenum earlierError = GL_NO_ERROR; // taken from GL by the backdrop's allocation, for the render's check
    GLuint vertexArray = 0;
    GLuint vertexBuffer = 0;
    std::unordered_map<uint64_t, TextureSet> textures;
    std::vector<SpareTexture> spareTextures; // a released scene's, until sparesUntil
    uint64_t sparesUntil = 0;
    uint64_t renderCount = 0;
    std::vector<DrawItem> items; // kept to avoid allocating per frame
    bool keepsUnchangedPicture = false;
    bool keptPicture = false;             // the last render left its target as it was
    std::optional<PictureKey> lastPicture; // what the last render that drew left in its target
    PictureKey picture;                    // this render's, kept to avoid allocating per frame

    ~Impl()
    {
        for (auto& byMask : programs)
            for (auto& p : byMask)
                if (p.id != 0)
                    glDeleteProgram(p.id);
        for (auto& p : directPrograms)
            if (p.id != 0)
                glDeleteProgram(p.id);
        backdrop.release();
        if (depthOnly.id != 0)
            glDeleteProgram(depthOnly.id);
        for (auto& [id, set] : textures)
            glDeleteTextures(2, set.textures.data());
        deleteSpareTextures();
        if (vertexBuffer != 0)
            glDeleteBuffers(1, &vertexBuffer);
        if (vertexArray != 0)
            glDeleteVertexArrays(1, &vertexArray);
    }

    void describe(const RenderTarget& target, const Viewport& viewport, const scene::Matrix4& viewProjection,
                  bool drawing)
    {
        picture.framebuffer = target.framebuffer;
        picture.targetWidth = target.width;
        picture.targetHeight = target.height;
        picture.topRowFirst = target.topRowFirst;
        picture.clear = {target.clearColor.red, target.clearColor.green, target.clearColor.blue,
                         target.clearColor.alpha};
        picture.viewport = {viewport.x, viewport.y, viewport.width, viewport.height};
        picture.viewProjection = viewProjection.m;
        picture.planes.clear();
        if (!drawing)
            return;
        for (const DrawItem& item : items) {
            const scene::Plane& plane = *item.node->geometry;
            const scene::Material& material = plane.firstMaterial();
            picture.planes.push_back({item.node, item.world.m, {plane.width, plane.height}, material.id(),
                                      material.diffuseGeneration(), material.mask});
        }
    }

    void collect(const scene::SceneNode& node, const scene::Matrix4& parentWorld)
    {
        if (node.isHidden)
            return;
        const scene::Matrix4 world = parentWorld * node.localTransform();
        if (node.geometry && node.geometry->width != 0 && node.geometry->height != 0)
            items.push_back({&node, world, world.at(2, 3)});
        for (const auto& child : node.childNodes())
            collect(*child, world);
    }

    // The programs of `kind` (direct, full and full with a mask), unless made.
    base::VoidResult makePrograms(std::size_t kind)
    {
        if (programs[kind][0].id != 0)
            return {};
        const Content content = kind >= 2 ? Content::nv12 : Content(kind);
        const shaders::YuvToRgb conversion = kind >= 2 ? yuvConversion(int(kind - 2)) : shaders::YuvToRgb{};
        const std::string vertex = shaders::vertexSource();
        std::array<std::optional<Program>, 3> made; // full, masked, direct
        for (std::size_t at = 0; at < made.size(); ++at) {
            if (at == 2 && content == Content::rgbaTexture)
                break;
            auto program = link(vertex, at == 2 ? shaders::directFragmentSource(content, conversion)
                                                : shaders::fragmentSource(content, at == 1, conversion));
            if (!program) {
                LOGE("{}", program.error().message);
                for (auto& p : made)
                    if (p)
                        glDeleteProgram(p->id);
                return std::unexpected(program.error());
            }
            made[at] = *program;
        }
        programs[kind] = {*made[0], *made[1]};
        if (made[2])
            directPrograms[kind] = *made[2];
        return {};
    }

    // Brings the textures of `material` up to its content; false when there
    // is nothing to draw.
    bool prepare(const scene::Material& material, TextureSet& set)
    {
        set.lastRender = renderCount;
        if (set.generation == material.diffuseGeneration())
            return set.usable;
        set.generation = material.diffuseGeneration();
        set.usable = false;
        set.opaque = false;
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        glActiveTexture(GL_TEXTURE0);
        const auto& content = material.diffuse();
        if (const auto* color = std::get_if<scene::Color>(&content)) {
            set.content = Content::color;
            set.usable = true;
            set.opaque = color->alpha >= 1;
        } else if (const auto* image = std::get_if<QImage>(&content)) {
            if (image->isNull())
                return false;
            set.content = Content::rgbaTexture;
            set.usable = true;
            if (isWordArgb(*image) && isOpaque(*image)) {
                // Opaque, premultiplied and straight are the same: Qt's own
                // words go up as they are. Converting first took a fresh
                // 8 MB copy of a 1080p background and made Mesa convert
                // again on upload (40 ms of opening the editor, against 4).
                uploadPlane(set, 0, spareTextures, GL_SRGB8_ALPHA8, GL_BGRA, image->width(), image->height(),
                            image->constBits(), int(image->bytesPerLine() / 4), GL_UNSIGNED_INT_8_8_8_8_REV);
                set.opaque = true;
            } else {
                const QImage rgba = image->format() == QImage::Format_RGBA8888
                                        ? *image
                                        : image->convertToFormat(QImage::Format_RGBA8888);
                uploadPlane(set, 0, spareTextures, GL_SRGB8_ALPHA8, GL_RGBA, rgba.width(), rgba.height(),
                            rgba.constBits(), int(rgba.bytesPerLine() / 4));
                set.opaque = isOpaque(rgba);
            }
        } else if (const auto* frame = std::get_if<platform::VideoFrame>(&content)) {
            if (const std::string problem = checkFrame(*frame); !problem.empty()) {
                LOGE("Cannot draw {}", problem);
                return false;
            }
            const int cw = (frame->width + 1) / 2;
            const int ch = (frame->height + 1) / 2;
            uploadPlane(set, 0, spareTextures, GL_R8, GL_RED, frame->width, frame->height, frame->planes[0],
                        frame->strides[0]);
            if (frame->layout == platform::PixelLayout::yuv420p) {
                // Drawn as NV12: interleaving the chroma planes here costs
                // less than a third texture fetch for every pixel drawn, and
                // filtering gives each channel the same values.
                interleaved.resize(std::size_t(2 * cw * ch));
                for (int y = 0; y < ch; ++y) {
                    const uint8_t* u = frame->planes[1] + std::ptrdiff_t(y) * frame->strides[1];
                    const uint8_t* v = frame->planes[2] + std::ptrdiff_t(y) * frame->strides[2];
                    uint8_t* out = interleaved.data() + std::ptrdiff_t(y) * 2 * cw;
                    for (int x = 0; x < cw; ++x) {
                        out[2 * x] = u[x];
                        out[2 * x + 1] = v[x];
                    }
                }
                uploadPlane(set, 1, spareTextures, GL_RG8, GL_RG, cw, ch, interleaved.data(), cw);
                set.content = Content::nv12;
            } else {
                uploadPlane(set, 1, spareTextures, GL_RG8, GL_RG, cw, ch, frame->planes[1], frame->strides[1] / 2);
                set.content = Content::nv12;
            }
            set.conversion = conversionIndex(frame->matrix, frame->range);
            set.usable = bool(makePrograms(programKind(set)));
            set.opaque = true;
        }
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        return set.usable;
    }

    static void setMvp(const Program& p, const scene::Matrix4& mvp)
    {
        std::array<float, 16> m{};
        for (std::size_t i = 0; i < 16; ++i)
            m[i] = float(mvp.m[i]);
        glUniformMatrix4fv(p.mvp, 1, GL_FALSE, m.data());
    }

    // Finds each plane's opaque cores and whether its inside takes the
    // direct path: opaque content that needs no filtering in linear light
    // (a colour, a video picture), lying flat and unturned before an
    // orthographic camera, on a target that allows it (`direct`: sRGB, 8 bits
    // a channel, a depth buffer). The insides are drawn before everything
    // else, so they rely on the depth of their cores to hide what lies
    // behind: a plane at nearly the depth of one drawn before it (whose
    // order only the drawing order decides) keeps the full path.
    void plan(const scene::Matrix4& viewProjection, double pixelInWorld, bool direct, double closeDepth)
    {
        for (std::size_t at = 0; at < items.size(); ++at) {
            DrawItem& item = items[at];
            item.coreCount = 0;
            item.split = false;
            const scene::Plane& plane = *item.node->geometry;
            const scene::Material& material = plane.firstMaterial();
            const double scaleX = std::hypot(item.world.at(0, 0), item.world.at(1, 0));
            const double scaleY = std::hypot(item.world.at(0, 1), item.world.at(1, 1));
            const double smaller = std::min(scaleX, scaleY);
            // Two pixels: the smoothed edge reaches half a pixel out, its
            // slope measured over a two-pixel block.
            item.shownHalf = shownHalfSize(plane, material.mask,
                                           smaller > 0 ? 2 * pixelInWorld / smaller
                                                       : std::numeric_limits<double>::infinity());
            TextureSet& set = textures[material.id()];
            if (!prepare(material, set) || !set.opaque || !(smaller > 0))
                continue;
            item.coreCount = opaqueCores(plane, material.mask, 1.5 * pixelInWorld / smaller, item.cores);
            if (!direct || item.coreCount == 0 || set.content == Content::rgbaTexture || !(plane.width > 0) ||
                !(plane.height > 0))
                continue;
            const scene::Matrix4 mvp = viewProjection * item.world;
            const bool flat = mvp.at(0, 1) == 0 && mvp.at(1, 0) == 0 && mvp.at(3, 0) == 0 && mvp.at(3, 1) == 0 &&
                              mvp.at(3, 2) == 0;
            if (!flat || (at > 0 && items[at - 1].z > item.z - closeDepth))
                continue;
            item.split = true;
        }
    }

    // Depth of the opaque cores of every opaque plane, so that what lies
    // behind them (most of the background behind the screen video) is not
    // shaded at all. The main pass tests against it with LEQUAL and the
    // cores are pushed back a little, so a plane is never hidden by its own
    // core or by one at its own depth: the picture is the one back-to-front
    // source-over blending gives.
    // True when it drew any (the depth test is then on).
    bool drawOccluders(const scene::Matrix4& viewProjection, std::size_t first)
    {
        bool any = false;
        // The backmost plane hides nothing.
        for (std::size_t at = first + 1; at < items.size(); ++at) {
            const DrawItem& item = items[at];
            if (item.coreCount == 0)
                continue;
            if (!any) {
                any = true;
                glUseProgram(depthOnly.id);
                glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
                glEnable(GL_DEPTH_TEST);
                glDepthFunc(GL_LESS);
                glDepthMask(GL_TRUE);
                glEnable(GL_POLYGON_OFFSET_FILL);
                glPolygonOffset(0, 4);
            }
            setMvp(depthOnly, viewProjection * item.world);
            for (int core = 0; core < item.coreCount; ++core) {
                const auto& size = item.cores[std::size_t(core)];
                drawRect(depthOnly, {float(-size[0] / 2), float(-size[1] / 2), float(size[0] / 2), float(size[1] / 2)});
            }
        }
        if (!any)
            return false;
        glDisable(GL_POLYGON_OFFSET_FILL);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDepthFunc(GL_LEQUAL);
        glDepthMask(GL_FALSE);
        return true;
    }

    static void drawRect(const Program& p, const Rect& r)
    {
        glUniform4f(p.rect, r.x0, r.y0, r.x1, r.y1);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }

    // Sets what `p` draws the plane of `item` with; `direct` gives colours
    // encoded, as the direct programs write them.
    void setContent(const Program& p, const DrawItem& item, const scene::Matrix4& viewProjection, const TextureSet& set,
                    bool direct)
    {
        const scene::Plane& plane = *item.node->geometry;
        const scene::Material& material = plane.firstMaterial();
        const scene::Mask& mask = material.mask;
        setMvp(p, viewProjection * item.world);
        glUniform2f(p.planeSize, float(plane.width), float(plane.height));
        if (p.maskHalf >= 0) {
            double halfWidth = std::max(mask.width, 0.0) / 2;
            double halfHeight = std::max(mask.height, 0.0) / 2;
            double radius = std::clamp(mask.cornerRadius, 0.0, std::min(halfWidth, halfHeight));
            if (mask.shape == scene::MaskShape::circle) {
                halfWidth = halfHeight = radius = std::min(halfWidth, halfHeight);
            }
            glUniform2f(p.maskHalf, float(halfWidth), float(halfHeight));
            glUniform1f(p.maskRadius, float(radius));
        }
        switch (set.content) {
        case Content::color: {
            const auto& c = std::get<scene::Color>(material.diffuse());
            if (direct)
                glUniform4f(p.color, c.red, c.green, c.blue, 1);
            else
                glUniform4f(p.color, srgbToLinear(c.red), srgbToLinear(c.green), srgbToLinear(c.blue), c.alpha);
            break;
        }
        case Content::nv12:
        case Content::rgbaTexture:
            for (std::size_t unit = 0; unit < set.textures.size(); ++unit) {
                glActiveTexture(GL_TEXTURE0 + GLenum(unit));
                glBindTexture(GL_TEXTURE_2D, set.textures[unit]);
            }
            break;
        }
    }

    // The insides of the planes that take the direct path, back to front,
    // before everything else: sRGB writes, blending and the depth test off
    // (one in front draws over one behind, and everything else comes later).
    // Their cores' depth keeps the planes behind them from drawing over them
    // later.
    void drawInsides(const scene::Matrix4& viewProjection, std::size_t first, bool depthTested)
    {
        bool any = false;
        for (std::size_t at = first; at < items.size(); ++at) {
            const DrawItem& item = items[at];
            if (!item.split)
                continue;
            if (!any) {
                any = true;
                glDisable(GL_FRAMEBUFFER_SRGB);
                glDisable(GL_BLEND);
                glDisable(GL_DEPTH_TEST);
            }
            const scene::Plane& plane = *item.node->geometry;
            const TextureSet& set = textures[plane.firstMaterial().id()];
            const Program& p = directPrograms[programKind(set)];
            glUseProgram(p.id);
            setContent(p, item, viewProjection, set, true);
            cutAlongCores(item.shownHalf, item.cores, item.coreCount, insideRects, outsideRects);
            for (const Rect& r : insideRects)
                drawRect(p, r);
        }
        if (!any)
            return;
        glEnable(GL_FRAMEBUFFER_SRGB);
        if (depthTested)
            glEnable(GL_DEPTH_TEST);
    }

    // The plane of `item` with the full path, or only what lies outside its
    // cores when its inside took the direct path.
    void draw(const DrawItem& item, const scene::Matrix4& viewProjection)
    {
        const scene::Plane& plane = *item.node->geometry;
        const scene::Material& material = plane.firstMaterial();
        TextureSet& set = textures[material.id()];
        if (!prepare(material, set))
            return;
        const bool masked = material.mask.shape != scene::MaskShape::none;
        const Program& p = programs[programKind(set)][masked ? 1 : 0];
        glUseProgram(p.id);
        // An opaque plane without a mask replaces what is behind it.
        if (set.opaque && !masked)
            glDisable(GL_BLEND);
        else
            glEnable(GL_BLEND);
        setContent(p, item, viewProjection, set, false);
        if (!item.split) {
            const auto [hx, hy] = item.shownHalf;
            drawRect(p, {float(-hx), float(-hy), float(hx), float(hy)});
            return;
        }
        cutAlongCores(item.shownHalf, item.cores, item.coreCount, insideRects, outsideRects);
        for (const Rect& r : outsideRects)
            drawRect(p, r);
    }

    // Puts the target's clear colour with the backmost plane drawn on it
    // into the target from the kept copy, first making the copy when the
    // last render drew the same; false when the plane is drawn as usual.
    bool copyBackdrop(const RenderTarget& target, const TargetTraits& traits, const Viewport& viewport, int glY,
                      const scene::Matrix4& viewProjection)
    {
        const DrawItem& item = items.front();
        const scene::Plane& plane = *item.node->geometry;
        const scene::Material& material = plane.firstMaterial();
        const TextureSet& set = textures[material.id()];
        if (!set.usable || (set.content != Content::color && set.content != Content::rgbaTexture)) {
            backdrop.seen.reset();
            return false;
        }
        BackdropKey key;
        key.targetWidth = target.width;
        key.targetHeight = target.height;
        key.topRowFirst = target.topRowFirst;
        key.clear = {target.clearColor.red, target.clearColor.green, target.clearColor.blue, target.clearColor.alpha};
        key.viewport = {viewport.x, viewport.y, viewport.width, viewport.height};
        key.material = material.id();
        key.generation = material.diffuseGeneration();
        key.mask = material.mask;
        key.size = {plane.width, plane.height};
        key.mvp = (viewProjection * item.world).m;
        if (backdrop.kept != key) {
            if (backdrop.seen != key) {
                backdrop.seen = key;
                return false;
            }
            if (!backdrop.reserve(target.width, target.height, earlierError)) {
                glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
                return false;
            }
            glBindFramebuffer(GL_FRAMEBUFFER, backdrop.framebuffer);
            glClear(GL_COLOR_BUFFER_BIT);
            glViewport(viewport.x, glY, viewport.width, viewport.height);
            DrawItem whole = item;
            whole.split = false;
            draw(whole, viewProjection);
            glViewport(0, 0, target.width, target.height);
            backdrop.kept = key;
        }
        // Both sides sRGB, unscaled: the same bytes, copied as they are.
        // Mesa copies memory for a raw image copy between pictures stored
        // alike; a blit between sRGB views it draws with a shader (several
        // times slower, and compiled for every new context), so the blit
        // is only the way where the GL has no image copy or the target is
        // not a texture. What an opaque inside covers is drawn over next:
        // only the frame around it is copied.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, backdrop.framebuffer);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target.framebuffer);
        bool raw = traits.colorTexture != 0 && !backdrop.blitOnly;
        auto copy = [&](int x0, int y0, int x1, int y1) {
            if (x1 <= x0 || y1 <= y0)
                return;
            if (raw)
                glCopyImageSubData(backdrop.picture.view, GL_TEXTURE_2D, 0, x0, y0, 0, traits.colorTexture,
                                   GL_TEXTURE_2D, traits.colorLevel, x0, y0, 0, x1 - x0, y1 - y0, 1);
            else
                glBlitFramebuffer(x0, y0, x1, y1, x0, y0, x1, y1, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        };
        if (raw) {
            // Only the copy's own errors decide whether it was refused.
            if (const GLenum before = glGetError(); before != GL_NO_ERROR && earlierError == GL_NO_ERROR)
                earlierError = before;
            while (glGetError() != GL_NO_ERROR) {
            }
        }
        const int w = target.width;
        const int h = target.height;
        const auto [x0, y0, x1, y1] = coveredByInsides(viewProjection, viewport, glY, w, h);
        auto copyFrame = [&] {
            copy(0, 0, w, y0);
            copy(0, y1, w, h);
            copy(0, y0, x0, y1);
            copy(x1, y0, w, y1);
        };
        copyFrame();
        if (raw && glGetError() != GL_NO_ERROR) {
            // Refused (a texture of another kind): blit, now and from now on.
            backdrop.blitOnly = true;
            raw = false;
            copyFrame();
        }
        glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
        return true;
    }

    // Pixels (window coordinates, rows bottom first, ends excluded) that
    // the insides drawn after the backdrop cover for certain: the largest
    // opaque core of a plane taking the direct path, less a pixel on every
    // side for the rasteriser's rounding; empty (all zero) when none.
    std::array<int, 4> coveredByInsides(const scene::Matrix4& viewProjection, const Viewport& viewport, int glY,
                                        int width, int height) const
    {
        std::array<int, 4> best{};
        long long bestArea = 0;
        // From the second plane on: the backmost one comes from the copy and
        // its inside is not drawn again, so what it covers must be copied.
        for (std::size_t at = 1; at < items.size(); ++at) {
            const DrawItem& item = items[at];
            if (!item.split)
                continue;
            const scene::Matrix4 mvp = viewProjection * item.world;
            const double w = mvp.at(3, 3);
            if (!(w > 0))
                continue;
            for (int core = 0; core < item.coreCount; ++core) {
                const double hx = std::min(item.cores[std::size_t(core)][0] / 2, item.shownHalf[0]);
                const double hy = std::min(item.cores[std::size_t(core)][1] / 2, item.shownHalf[1]);
                auto window = [w](double scale, double offset, double half, int origin, int size) {
                    const double a = (offset - scale * half) / w;
                    const double b = (offset + scale * half) / w;
                    return std::array<double, 2>{origin + (std::min(a, b) + 1) / 2 * size,
                                                 origin + (std::max(a, b) + 1) / 2 * size};
                };
                const auto xs = window(mvp.at(0, 0), mvp.at(0, 3), hx, viewport.x, viewport.width);
                const auto ys = window(mvp.at(1, 1), mvp.at(1, 3), hy, glY, viewport.height);
                auto pixels = [](const std::array<double, 2>& ends, int low, int high) {
                    const double from = std::max(std::ceil(ends[0]) + 1, double(low));
                    const double to = std::min(std::floor(ends[1]) - 1, double(high));
                    return to > from ? std::array<int, 2>{int(from), int(to)} : std::array<int, 2>{};
                };
                const auto px = pixels(xs, std::max(viewport.x, 0), std::min(viewport.x + viewport.width, width));
                const auto py = pixels(ys, std::max(glY, 0), std::min(glY + viewport.height, height));
                const long long area = (long long)(px[1] - px[0]) * (py[1] - py[0]);
                if (area > bestArea) {
                    bestArea = area;
                    best = {px[0], py[0], px[1], py[1]};
                }
            }
        }
        return best;
    }

    // Keeps the textures of every material in the tree, hidden ones too, so
    // that showing a node again (a cursor kind coming back) uploads nothing.
    void mark(const scene::SceneNode& node)
    {
        if (node.geometry)
            if (auto it = textures.find(node.geometry->firstMaterial().id()); it != textures.end())
                it->second.lastRender = renderCount;
        for (const auto& child : node.childNodes())
            mark(*child);
    }

    // Frees the textures of materials no longer in the scene, and the spare
    // ones the scene did not take in time.
    void sweep()
    {
        std::erase_if(textures, [this](auto& entry) {
            if (entry.second.lastRender == renderCount)
                return false;
            glDeleteTextures(2, entry.second.textures.data());
            return true;
        });
        if (renderCount >= sparesUntil)
            deleteSpareTextures();
    }

    void deleteSpareTextures()
    {
        for (const SpareTexture& spare : spareTextures)
            glDeleteTextures(1, &spare.name);
        spareTextures.clear();
    }
};

GlRenderer::GlRenderer(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}

GlRenderer::~GlRenderer()
{
    m_snapshotTarget.reset();
}

base::Result<std::unique_ptr<GlRenderer>> GlRenderer::create()
{
    if (epoxy_gl_version() < 33 || epoxy_is_desktop_gl() == 0) {
        LOGE("Drawing needs desktop OpenGL 3.3; the current context offers {}", epoxy_gl_version());
        return renderFailure(1, "Drawing needs desktop OpenGL 3.3 or later");
    }
    auto impl = std::make_unique<Impl>();
    // A video picture's programs for other colour conversions than the
    // recorder's are made when a picture first needs them.
    for (const std::size_t kind : {programKind(Content::color, 0), programKind(Content::rgbaTexture, 0),
                                   programKind(Content::nv12, conversionIndex(platform::ColorMatrix::bt709,
                                                                              platform::ColorRange::limited))})
        if (auto made = impl->makePrograms(kind); !made)
            return std::unexpected(made.error());
    auto depthOnly = link(shaders::vertexSource(), shaders::depthOnlyFragmentSource());
    if (!depthOnly) {
        LOGE("{}", depthOnly.error().message);
        return std::unexpected(depthOnly.error());
    }
    impl->depthOnly = *depthOnly;
    const std::array<float, 8> corners{-0.5f, -0.5f, 0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f};
    glGenVertexArrays(1, &impl->vertexArray);
    glBindVertexArray(impl->vertexArray);
    glGenBuffers(1, &impl->vertexBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, impl->vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof(corners), corners.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    if (const GLenum error = glGetError(); error != GL_NO_ERROR) {
        LOGE("The renderer cannot be set up (GL error 0x{:04x})", error);
        return renderFailure(6, fmt::format("The renderer cannot be set up (GL error 0x{:04x})", error));
    }
    return std::unique_ptr<GlRenderer>(new GlRenderer(std::move(impl)));
}

base::VoidResult GlRenderer::render(double timeSec, const Viewport& viewport, const RenderTarget& target)
{
    if (m_delegate != nullptr)
        m_delegate->rendererUpdateAtTime(*this, timeSec);
    while (glGetError() != GL_NO_ERROR) {
    }
    Impl& d = *m_impl;
    ++d.renderCount;
    d.earlierError = GL_NO_ERROR;

    glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    const TargetTraits traits = inspect(target);
    glEnable(GL_FRAMEBUFFER_SRGB);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_CULL_FACE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    glViewport(0, 0, target.width, target.height);
    const scene::Color& clear = target.clearColor;
    glClearColor(clear.red, clear.green, clear.blue, clear.alpha);
    glClearDepth(1.0);
    glClearStencil(0);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);

    const scene::SceneNode* cameraNode = m_scene != nullptr ? m_scene->cameraNode() : nullptr;
    const bool drawing = cameraNode != nullptr && viewport.width > 0 && viewport.height > 0;
    const int glY = target.topRowFirst ? viewport.y : target.height - viewport.y - viewport.height;
    scene::Matrix4 viewProjection;
    std::size_t first = 0; // items before it come from the backdrop copy
    if (drawing) {
        const scene::Camera& camera = *cameraNode->camera;
        const double halfHeight = camera.orthographicScale;
        const double halfWidth = halfHeight * viewport.width / viewport.height;
        scene::Matrix4 projection =
            scene::Matrix4::orthographic(-halfWidth, halfWidth, -halfHeight, halfHeight, camera.zNear, camera.zFar);
        if (target.topRowFirst)
            projection = scene::Matrix4::scaling({1, -1, 1}) * projection;
        viewProjection = projection * cameraNode->worldTransform().affineInverse();

        d.items.clear();
        d.collect(*m_scene, scene::Matrix4{});
        std::ranges::stable_sort(d.items, {}, &DrawItem::z);
    }
    d.describe(target, viewport, viewProjection, drawing);
    d.keptPicture = d.keepsUnchangedPicture && d.lastPicture && *d.lastPicture == d.picture;
    if (d.keptPicture) {
        // The target already holds this very picture.
        if (m_scene != nullptr)
            d.mark(*m_scene);
        d.sweep();
        glDisable(GL_FRAMEBUFFER_SRGB);
        return {};
    }
    d.lastPicture.reset();
    if (drawing) {
        const scene::Camera& camera = *cameraNode->camera;
        d.plan(viewProjection, 2 * camera.orthographicScale / viewport.height, traits.srgb8 && traits.depth,
               1e-4 * std::abs(camera.zFar - camera.zNear));
        glBindVertexArray(d.vertexArray);
        if (traits.srgb8 && !d.items.empty() && d.copyBackdrop(target, traits, viewport, glY, viewProjection))
            first = 1;
    }
    glClear((first == 0 ? GL_COLOR_BUFFER_BIT : 0) | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);

    if (drawing) {
        glViewport(viewport.x, glY, viewport.width, viewport.height);
        const bool depthTested = d.drawOccluders(viewProjection, first);
        d.drawInsides(viewProjection, first, depthTested);
        for (std::size_t at = first; at < d.items.size(); ++at)
            d.draw(d.items[at], viewProjection);
        glBindVertexArray(0);
        glUseProgram(0);
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_TRUE);
    }
    if (m_scene != nullptr)
        d.mark(*m_scene);
    d.sweep();
    glDisable(GL_FRAMEBUFFER_SRGB);
    glActiveTexture(GL_TEXTURE0);
    if (const GLenum error = d.earlierError != GL_NO_ERROR ? d.earlierError : glGetError(); error != GL_NO_ERROR) {
        LOGE("Drawing the scene failed (GL error 0x{:04x})", error);
        return renderFailure(7, fmt::format("Drawing the scene failed (GL error 0x{:04x})", error));
    }
    d.lastPicture = d.picture;
    return {};
}

void GlRenderer::releaseSceneResources()
{
    m_scene = nullptr;
    m_delegate = nullptr;
    m_snapshotTarget.reset();
    Impl& d = *m_impl;
    // The kept background's storage stays for a target of the same size.
    d.backdrop.kept.reset();
    d.backdrop.seen.reset();
    d.deleteSpareTextures();
    for (auto& [id, set] : d.textures)
        for (std::size_t i = 0; i < set.textures.size(); ++i)
            if (set.textures[i] != 0)
                d.spareTextures.push_back({set.textures[i], set.allocated[i]});
    d.textures.clear();
    d.sparesUntil = d.renderCount + kSpareRenders;
    d.lastPicture.reset();
    d.keptPicture = false;
}

void GlRenderer::setKeepsUnchangedPicture(bool keeps)
{
    m_impl->keepsUnchangedPicture = keeps;
    m_impl->lastPicture.reset();
}

bool GlRenderer::keptPicture() const
{
    return m_impl->keptPicture;
}

base::Result<QImage> GlRenderer::snapshot(double timeSec, int width, int height)
{
    if (!m_snapshotTarget || m_snapshotTarget->width() != width || m_snapshotTarget->height() != height) {
        m_snapshotTarget.reset();
        auto made = OffscreenTarget::create(width, height);
        if (!made) {
            LOGE("{}", made.error().message);
            return std::unexpected(made.error());
        }
        m_snapshotTarget = std::move(*made);
    }
    if (auto drawn = render(timeSec, {0, 0, width, height}, *m_snapshotTarget); !drawn)
        return std::unexpected(drawn.error());
    return m_snapshotTarget->readImage();
}

} // namespace daderuz::render
