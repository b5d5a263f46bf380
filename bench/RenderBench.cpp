// One exported 1080p frame of a representative scene, drawn by GlRenderer and
// read back, against the least any GL drawing of it must do: the same video
// uploads, one full-screen textured quad and the same read-back, written
// with bare GL calls. Both run in the same process, in alternating rounds,
// on a headless context on the selected device.
//
//   bench_render [frames per round] [rounds]
//
// The scene: a 960×540 background picture (uploaded once), a 1920×1080 video
// plane with a rounded-corner mask and a new YUV 4:2:0 frame every frame, a
// cursor plane on it, and a circular camera overlay with a new 640×360 frame
// every frame. Prints the median frames per second of each and their ratio
// (goal ≥ 0.8). Then the read-back picture made into the encoder's 4:2:0 by
// the export's converter against FFmpeg's threaded scaler, in alternating
// rounds (medians of processor time, milliseconds a picture). Run under `taskset -c 0,1` for
// two cores.
#include "platform/egl/GlContext.h"
#include "render/GlRenderer.h"
#include "platform/ffmpeg/Encoding.h"
#include "platform/ffmpeg/RgbToYuv.h"
#include "render/MetalSetup.h"

#include <epoxy/gl.h>
#include <fmt/format.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

namespace {

using namespace daderuz;
using Clock = std::chrono::steady_clock;

// Holds one picture as a single packed YUV 4:2:0 buffer: the full-size luma plane, then the two
// quarter-size chroma planes, shared so that frames made from it can keep it alive.
struct YuvPicture {
    int width;
    int height;
    std::shared_ptr<std::vector<uint8_t>> bytes;

    // Makes a frame that points into the shared buffer without copying it. For 1920×1080 the
    // second plane starts at 2,073,600 bytes and the third at 2,592,000; each stride equals its
    // plane's width, so rows are packed. Width and height are taken as even, since the chroma
    // sizes are halved with integer division.
    platform::VideoFrame frame(double t) const
    {
        platform::VideoFrame f;
        f.width = width;
        f.height = height;
        const int cw = width / 2;
        const int ch = height / 2;
        const uint8_t* base = bytes->data();
        f.planes = {base, base + width * height, base + width * height + cw * ch};
        f.strides = {width, cw, cw};
        f.timeSec = t;
        f.owner = bytes;
        return f;
    }
};

// Fills the luma with a diagonal ramp between 16 and 235 and the chroma with values between 64 and
// 191. The seed shifts both patterns, so pictures made with different seeds differ and every
// upload carries changed bytes.
YuvPicture makePicture(int width, int height, int seed)
{
    YuvPicture p{width, height, std::make_shared<std::vector<uint8_t>>(std::size_t(width * height * 3 / 2))};
    auto& b = *p.bytes;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            b[std::size_t(y * width + x)] = uint8_t(16 + (x * 7 + y * 3 + seed * 11) % 220);
    for (std::size_t i = std::size_t(width * height); i < b.size(); ++i)
        b[i] = uint8_t(64 + (i * 13 + std::size_t(seed)) % 128);
    return p;
}

// Takes the list by value so the caller's order is kept. For an even count it returns the upper of
// the two middle values. Callers always pass at least one value, because rounds is clamped to 1 or
// more.
double median(std::vector<double> v)
{
    std::ranges::sort(v);
    return v[v.size() / 2];
}

// ---- the bare-GL baseline ----

constexpr const char* kQuadVertex = R"(#version 330 core
layout(location = 0) in vec2 aCorner;
out vec2 vUv;
void main() { vUv = aCorner * 0.5 + 0.5; gl_Position = vec4(aCorner, 0.0, 1.0); }
)";
// Samples only the red channel, which holds the luma, and writes it as grey; no YUV-to-RGB
// conversion is done in the baseline.
constexpr const char* kQuadFragment = R"(#version 330 core
in vec2 vUv;
out vec4 fragColor;
uniform sampler2D uTex;
void main() { fragColor = vec4(texture(uTex, vUv).rrr, 1.0); }
)";

// Owns the GL objects of the baseline. Both construction and frame() need the headless context to
// be current.
class BareGl {
public:
    BareGl()
    {
        auto compile = [](GLenum kind, const char* src) {
            GLuint s = glCreateShader(kind);
            glShaderSource(s, 1, &src, nullptr);
            glCompileShader(s);
            return s;
        };
        m_program = glCreateProgram();
        glAttachShader(m_program, compile(GL_VERTEX_SHADER, kQuadVertex));
        glAttachShader(m_program, compile(GL_FRAGMENT_SHADER, kQuadFragment));
        glLinkProgram(m_program);
        // Four clip-space corners drawn as a triangle strip cover the whole target; the vertex
        // shader maps −1..1 to texture coordinates 0..1.
        const float corners[] = {-1, -1, 1, -1, -1, 1, 1, 1};
        glGenVertexArrays(1, &m_vao);
        glBindVertexArray(m_vao);
        glGenBuffers(1, &m_vbo);
        glBindBuffer(GL_ARRAY_BUFFER, m_vbo);
        glBufferData(GL_ARRAY_BUFFER, sizeof(corners), corners, GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
        // Six one-byte textures, index f * 3 + p in frame(): the screen's three planes (1920×1080,
        // 960×540, 960×540), then the camera's (640×360, 320×180, 320×180). They are allocated
        // without data, so frame() only has to upload into them.
        glGenTextures(6, m_textures);
        const int sizes[6][2] = {{1920, 1080}, {960, 540}, {960, 540}, {640, 360}, {320, 180}, {320, 180}};
        for (int i = 0; i < 6; ++i) {
            glBindTexture(GL_TEXTURE_2D, m_textures[i]);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, sizes[i][0], sizes[i][1], 0, GL_RED, GL_UNSIGNED_BYTE, nullptr);
        }
        // The colour target matches the renderer's offscreen target in size and format, so both
        // paths read back the same 1920 × 1080 × 4 bytes.
        glGenTextures(1, &m_color);
        glBindTexture(GL_TEXTURE_2D, m_color);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1920, 1080, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glGenFramebuffers(1, &m_fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_color, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }

    void frame(const platform::VideoFrame& screen, const platform::VideoFrame& camera, uint8_t* out)
    {
        // With one-byte texels and alignment 1, the row length in pixels equals the plane's stride
        // in bytes, so any stride is accepted.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        const platform::VideoFrame* frames[2] = {&screen, &camera};
        for (int f = 0; f < 2; ++f)
            for (int p = 0; p < 3; ++p) {
                // Chroma planes are half the width and height of the frame, e.g. 320×180 for the
                // 640×360 camera, matching the texture sizes made in the constructor.
                const int w = p == 0 ? frames[f]->width : frames[f]->width / 2;
                const int h = p == 0 ? frames[f]->height : frames[f]->height / 2;
                glBindTexture(GL_TEXTURE_2D, m_textures[f * 3 + p]);
                glPixelStorei(GL_UNPACK_ROW_LENGTH, frames[f]->strides[std::size_t(p)]);
                glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RED, GL_UNSIGNED_BYTE,
                                frames[f]->planes[std::size_t(p)]);
            }
        // Resets the row length so that later uploads by the renderer in the same context do not
        // inherit the last plane's stride.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
        glViewport(0, 0, 1920, 1080);
        glUseProgram(m_program);
        glBindVertexArray(m_vao);
        glActiveTexture(GL_TEXTURE0);
        // Only the screen's luma texture is sampled; the other five are uploaded every frame but
        // only count as upload cost.
        glBindTexture(GL_TEXTURE_2D, m_textures[0]);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        // Blocks until the drawing is done; out must hold 1920 × 1080 × 4 bytes.
        glReadPixels(0, 0, 1920, 1080, GL_RGBA, GL_UNSIGNED_BYTE, out);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }

private:
    GLuint m_program = 0, m_vao = 0, m_vbo = 0, m_textures[6]{}, m_color = 0, m_fbo = 0;
};

// ---- the scene ----

std::unique_ptr<scene::SceneNode> planeNode(double w, double h)
{
    auto node = std::make_unique<scene::SceneNode>();
    node->geometry = std::make_unique<scene::Plane>(w, h);
    return node;
}

} // namespace

int main(int argc, char** argv)
{
    // Defaults to 30 frames a round and 5 rounds. A non-numeric argument makes atoi return 0,
    // which is then raised to 1.
    const int framesPerRound = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

    const auto device = render::MetalSetup::selectHighPerformanceDevice();
    // When no device is selected, a null pointer is passed and the context is created without one.
    auto context = platform::GlContext::create(device ? &*device : nullptr);
    if (!context || !(*context)->makeCurrent()) {
        std::fprintf(stderr, "no headless GL context\n");
        return 1;
    }
    auto renderer = render::GlRenderer::create();
    if (!renderer) {
        std::fprintf(stderr, "%s\n", renderer.error().describe().c_str());
        return 1;
    }
    auto target = render::MetalSetup::makeOffscreenTarget(1920, 1080);
    if (!target)
        return 1;
    // Clears to dark grey, so any area the planes do not cover still has a fixed value in the
    // read-back.
    target->clearColor = {0.1f, 0.1f, 0.1f, 1};

    const double aspect = 16.0 / 9.0;
    scene::SceneRoot root;
    auto cameraNode = std::make_unique<scene::SceneNode>("camera");
    cameraNode->camera = std::make_unique<scene::Camera>();
    cameraNode->camera->orthographicScale = 0.5;
    cameraNode->position = {0, 0, 10};
    root.addChildNode(std::move(cameraNode));

    QImage background(960, 540, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&background);
        QLinearGradient gradient(0, 0, 960, 540);
        gradient.setColorAt(0, QColor(236, 72, 153));
        gradient.setColorAt(1, QColor(234, 179, 8));
        painter.fillRect(background.rect(), gradient);
    }
    // The background fills the full 16:9 plane of height 1. Its pointer is kept because the video
    // plane is added as its child.
    auto backgroundNode = planeNode(aspect, 1);
    backgroundNode->geometry->firstMaterial().setDiffuseImage(background);
    auto* backgroundPlane = root.addChildNode(std::move(backgroundNode));

    // The video plane sits one unit in front of its parent at 0.8 of its size, so the gradient
    // stays visible around its rounded corners.
    auto videoNode = planeNode(aspect, 1);
    videoNode->position = {0, 0, 1};
    videoNode->scale = {0.8, 0.8, 0.8};
    videoNode->geometry->firstMaterial().mask = scene::Mask::roundedRectangle(aspect, 1, 10.0 / 1024);
    auto* videoPlane = backgroundPlane->addChildNode(std::move(videoNode));

    QImage cursorPicture(64, 64, QImage::Format_ARGB32_Premultiplied);
    cursorPicture.fill(Qt::transparent);
    {
        QPainter painter(&cursorPicture);
        painter.setBrush(Qt::white);
        painter.drawPolygon(QPolygon({QPoint(0, 0), QPoint(0, 50), QPoint(36, 36)}));
    }
    // The cursor plane is given 64 picture pixels measured against the 1080-pixel height, then
    // drawn at twice that size.
    auto cursorNode = planeNode(64.0 / 1080, 64.0 / 1080);
    cursorNode->geometry->firstMaterial().setDiffuseImage(cursorPicture);
    cursorNode->position = {0.1, 0.1, 0.2};
    cursorNode->scale = {2, 2, 2};
    videoPlane->addChildNode(std::move(cursorNode));

    // 0.48 by 0.27 is a 16:9 plane that matches the camera frames; the circular mask is its height
    // in both directions. At z = 5 it is drawn in front of the video.
    auto overlayNode = planeNode(0.48, 0.27);
    overlayNode->position = {-0.5989, -0.315, 5};
    overlayNode->geometry->firstMaterial().mask = scene::Mask::circle(0.27, 0.27);
    auto* overlay = root.addChildNode(std::move(overlayNode));

    // Two pictures of each kind, picked by frameNumber % 2, so every frame brings new contents to
    // upload in both paths.
    const YuvPicture screens[2] = {makePicture(1920, 1080, 1), makePicture(1920, 1080, 2)};
    const YuvPicture cameras[2] = {makePicture(640, 360, 3), makePicture(640, 360, 4)};
    std::vector<uint8_t> readBack(std::size_t(1920 * 1080 * 4));
    (*renderer)->setScene(&root);
    BareGl bare;

    // frameNumber is shared by both lambdas and carries across rounds, so presentation time keeps
    // rising at 1/60 s a frame.
    int frameNumber = 0;
    auto ours = [&] {
        const auto start = Clock::now();
        for (int i = 0; i < framesPerRound; ++i, ++frameNumber) {
            const double t = frameNumber / 60.0;
            videoPlane->geometry->firstMaterial().setDiffuseVideoFrame(screens[frameNumber % 2].frame(t));
            overlay->geometry->firstMaterial().setDiffuseVideoFrame(cameras[frameNumber % 2].frame(t));
            // A failed render or read-back ends the process with status 1, so no timing is printed
            // from a broken frame.
            if (!(*renderer)->render(t, {0, 0, 1920, 1080}, *target) || !target->readPixels(readBack.data(), 1920 * 4))
                std::exit(1);
        }
        // Frames per second of wall-clock time, covering uploads, drawing and read-back.
        return framesPerRound / std::chrono::duration<double>(Clock::now() - start).count();
    };
    auto baseline = [&] {
        const auto start = Clock::now();
        for (int i = 0; i < framesPerRound; ++i, ++frameNumber) {
            const double t = frameNumber / 60.0;
            bare.frame(screens[frameNumber % 2].frame(t), cameras[frameNumber % 2].frame(t), readBack.data());
        }
        return framesPerRound / std::chrono::duration<double>(Clock::now() - start).count();
    };

    // Both warm-up rounds are timed but thrown away.
    ours(); // first uploads and shader warm-up
    baseline();
    std::vector<double> oursFps;
    std::vector<double> bareFps;
    // The two paths alternate within each round, so clock or thermal drift affects both alike.
    for (int r = 0; r < rounds; ++r) {
        oursFps.push_back(ours());
        bareFps.push_back(baseline());
    }
    const double a = median(oursFps);
    const double b = median(bareFps);
    std::printf("%s\n", fmt::format("renderer {:.1f} fps, bare GL {:.1f} fps, ratio {:.2f} (goal >= 0.8), "
                                    "{} rounds of {} frames, medians",
                                    a, b, a / b, rounds, framesPerRound)
                            .c_str());

    // Converts RGBA at 1920×1080 into 4:2:0 of the same size.
    auto scaler = platform::ffmpeg::makeRgbToYuvScaler(1920, 1080, AV_PIX_FMT_RGBA, 1920, 1080, 0);
    if (!scaler)
        return 1;
    // Same layout as YuvPicture: luma, then the 960×540 Cb plane, then the Cr plane.
    std::vector<uint8_t> planes(std::size_t(1920 * 1080 * 3 / 2));
    uint8_t* cb = planes.data() + 1920 * 1080;
    uint8_t* cr = cb + 960 * 540;
    // Processor time of the whole process (the scaler's threads included), milliseconds a picture.
    auto timed = [&](auto&& step) {
        const std::clock_t start = std::clock();
        for (int i = 0; i < framesPerRound; ++i)
            step();
        // Returns milliseconds of processor time per picture, averaged over framesPerRound calls.
        return 1000.0 * double(std::clock() - start) / CLOCKS_PER_SEC / framesPerRound;
    };
    auto converter = [&] {
        // Reads the last picture left in readBack, which is the final frame drawn by the bare-GL
        // baseline, and writes into the same planes that FFmpeg's scaler uses.
        platform::ffmpeg::rgbToYuv420(readBack.data(), 1920 * 4, false, 1920, 1080,
                                      {planes.data(), 1920, cb, 960, cr, 960}, 0, 540);
    };
    auto ffmpeg = [&] {
        const uint8_t* source[1] = {readBack.data()};
        const int sourceStride[1] = {1920 * 4};
        uint8_t* destination[3] = {planes.data(), cb, cr};
        const int strides[3] = {1920, 960, 960};
        // Scales all 1080 source rows in one call.
        sws_scale(scaler->get(), source, sourceStride, 0, 1080, destination, strides);
    };
    std::vector<double> oursMs;
    std::vector<double> ffmpegMs;
    // Alternating rounds again, so both converters see the same machine state; the medians are
    // printed below.
    for (int r = 0; r < rounds; ++r) {
        oursMs.push_back(timed(converter));
        ffmpegMs.push_back(timed(ffmpeg));
    }
    // A ratio below 1 means the converter used less processor time per picture than FFmpeg's
    // scaler.
    std::printf("%s\n", fmt::format("4:2:0 for the encoder: converter {:.2f} ms, FFmpeg's scaler {:.2f} ms of processor time, ratio {:.2f}",
                                    median(oursMs), median(ffmpegMs), median(oursMs) / median(ffmpegMs))
                            .c_str());
    return 0;
}
