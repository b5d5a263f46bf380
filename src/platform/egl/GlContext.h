// An OpenGL context without a window or an X server: desktop GL 3.3 core or
// later, for the export and headless drawing. Made on a chosen device's EGL
// display (EGL_EXT_platform_device), or on Mesa's surfaceless display when no
// device is given or the device's display cannot be used.
//
// One context per drawing thread: makeCurrent() binds it to the calling
// thread, and only that thread may call GL until doneCurrent(). Contexts made
// with `shareWith` share textures and buffers. GL calls go through libepoxy,
// which also serves Qt's own context in the preview, so the drawing code
// does not know which kind of context it runs in.
//
// Destroy a context on the thread it is current on, or when it is current on
// none. Failures (no EGL, no GL 3.3) are errors, never aborts.
#pragma once

#include "base/Result.h"
#include "platform/egl/GpuDevice.h"

#include <memory>
#include <string>

namespace daderuz::platform {

inline constexpr const char* kGlContextDomain = "GlContext";

class GlContext {
public:
    // `device` null: the surfaceless display.
    [[nodiscard]] static base::Result<std::unique_ptr<GlContext>> create(const GpuDevice* device = nullptr,
                                                                         const GlContext* shareWith = nullptr);
    ~GlContext();

    GlContext(const GlContext&) = delete;
    GlContext& operator=(const GlContext&) = delete;

    [[nodiscard]] base::VoidResult makeCurrent();
    void doneCurrent();

    // True when the context was made on the requested device (false after
    // the surfaceless fall-back).
    [[nodiscard]] bool onRequestedDevice() const { return m_onRequestedDevice; }

private:
    GlContext() = default;

    void* m_display = nullptr;
    void* m_context = nullptr;
    bool m_onRequestedDevice = false;
};

} // namespace daderuz::platform
