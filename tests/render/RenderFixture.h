// Shared by the drawing tests: one headless GL context per test program,
// current on the test thread, and small helpers to build scenes and read
// pictures.
#pragma once

#include "platform/egl/GlContext.h"
#include "render/GlRenderer.h"
#include "scene/SceneRoot.h"
#include "support/TestEnv.h"

#include <QImage>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace daderuz::test {

class RenderFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (context())
            return;
        auto made = platform::GlContext::create();
        if (!made) {
            contextError() = made.error().describe();
            return;
        }
        if (auto current = (*made)->makeCurrent(); !current) {
            contextError() = current.error().describe();
            return;
        }
        context() = std::move(*made);
    }

    void SetUp() override
    {
        DZ_REQUIRE_RIG(context() != nullptr, "a headless GL 3.3 context (EGL surfaceless): " + contextError());
        auto made = render::GlRenderer::create();
        ASSERT_TRUE(made.has_value()) << made.error().describe();
        renderer = std::move(*made);
        renderer->setScene(&root);
    }

    void TearDown() override { renderer.reset(); }

    static std::unique_ptr<platform::GlContext>& context()
    {
        static std::unique_ptr<platform::GlContext> c;
        return c;
    }
    static std::string& contextError()
    {
        static std::string e;
        return e;
    }

    // The scene's camera: orthographic, one unit of height visible, at z 10.
    scene::SceneNode* addCamera()
    {
        auto node = std::make_unique<scene::SceneNode>("camera");
        node->camera = std::make_unique<scene::Camera>();
        node->camera->orthographicScale = 0.5;
        node->position = {0, 0, 10};
        return root.addChildNode(std::move(node));
    }

    static std::unique_ptr<scene::SceneNode> plane(double width, double height, const scene::Color& color)
    {
        auto node = std::make_unique<scene::SceneNode>();
        node->geometry = std::make_unique<scene::Plane>(width, height);
        node->geometry->firstMaterial().setDiffuseColor(color);
        return node;
    }

    QImage snapshot(int width = 1920, int height = 1080, double t = 0)
    {
        auto image = renderer->snapshot(t, width, height);
        EXPECT_TRUE(image.has_value()) << image.error().describe();
        return image.value_or(QImage());
    }

    scene::SceneRoot root;
    std::unique_ptr<render::GlRenderer> renderer;
};

// RGBA bytes of one pixel (premultiplied, as stored).
struct Rgba {
    int r, g, b, a;
    friend bool operator==(const Rgba&, const Rgba&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Rgba& c)
    {
        return os << "(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
    }
};

inline Rgba pixel(const QImage& image, int x, int y)
{
    const uchar* p = image.constScanLine(y) + 4 * x;
    return {p[0], p[1], p[2], p[3]};
}

inline constexpr Rgba kRed{255, 0, 0, 255};
inline constexpr Rgba kBlue{0, 0, 255, 255};
inline constexpr Rgba kGreen{0, 255, 0, 255};
inline constexpr Rgba kClear{0, 0, 0, 0};

// The mouse file of a `seconds` long recording in which the pointer rests at
// (x, y) and clicks once there at 3.0 s (up at 3.05 s).
inline std::string oneClickMouseEvents(double x, double y, double seconds)
{
    nlohmann::ordered_json mouse = nlohmann::ordered_json::array();
    const auto event = [&](double t, const char* type) {
        mouse.push_back({{"position", {{"x", x}, {"y", y}}}, {"eventType", type}, {"timestamp", t},
                         {"cursorType", "arrow"}});
    };
    for (int i = 0; i * 0.016 < seconds; ++i) {
        const double t = i * 0.016;
        if (t > 2.99 && t < 3.0)
            event(3.0, "leftMouseDown");
        if (t > 3.04 && t < 3.05)
            event(3.05, "leftMouseUp");
        event(t, "mouseMoved");
    }
    return mouse.dump();
}

} // namespace daderuz::test
