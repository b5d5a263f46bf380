/*
 * Checks headless GL contexts from platform::GlContext. It tests that a context created with
 * another as its second argument sees that context's textures. It also tests that the renderer and
 * offscreen targets cannot be made while no context is current. Each check runs inside onOwnThread
 * and writes into captured variables, and the assertions run only after the thread has joined.
 */
#include "platform/egl/GlContext.h"
#include "render/GlRenderer.h"
#include "render/MetalSetup.h"
#include "support/TestEnv.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

using namespace daderuz;

// Each check runs on a thread of its own so that no context stays current
// on the test thread.
template <class F>
void onOwnThread(F f)
{
    std::thread(f).join();
}

TEST(GlContext, SharedContextsSeeEachOthersTextures)
{
    std::string error;
    bool seen = false;
    onOwnThread([&] {
        auto first = platform::GlContext::create();
        if (!first) {
            error = first.error().describe();
            return;
        }
        auto second = platform::GlContext::create(nullptr, first->get());
        if (!second || !(*first)->makeCurrent()) {
            error = second ? "first context not current" : second.error().describe();
            return;
        }
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        // glFinish completes the texture's creation before the first context is released and the
        // second one looks for it.
        glFinish();
        (*first)->doneCurrent();
        if (!(*second)->makeCurrent()) {
            error = "second context not current";
            return;
        }
        seen = glIsTexture(texture) == GL_TRUE;
        (*second)->doneCurrent();
    });
    DZ_REQUIRE_RIG(error.empty(), "a headless GL 3.3 context: " + error);
    EXPECT_TRUE(seen);
}

// A fresh thread has no current context, so both creations must fail.
TEST(GlContext, DrawingWithoutACurrentContextIsAnError)
{
    bool rendererRefused = false;
    bool targetRefused = false;
    onOwnThread([&] {
        rendererRefused = !render::GlRenderer::create().has_value();
        targetRefused = !render::MetalSetup::makeOffscreenTarget(64, 64).has_value();
    });
    EXPECT_TRUE(rendererRefused);
    EXPECT_TRUE(targetRefused);
}

} // namespace
