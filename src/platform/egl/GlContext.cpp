/*
 * Makes a surfaceless OpenGL context on a chosen device's EGL display, falling back to the
 * surfaceless display, and binds or releases it on the calling thread. create() picks the display,
 * checks that a sharing partner lives on the same display, and hands the work to
 * makeCoreContext(). The display and context handles are kept as void* in the object. Failures are
 * returned as errors in the GlContext domain with codes 1 to 4.
 */
#include "platform/egl/GlContext.h"

#include "base/Log.h"
#include "platform/egl/EglDisplay.h"

namespace daderuz::platform {

using namespace egl;

base::Result<std::unique_ptr<GlContext>> GlContext::create(const GpuDevice* device, const GlContext* shareWith)
{
    EGLDisplay display = EGL_NO_DISPLAY;
    bool onDevice = false;
    if (device != nullptr && device->handle != nullptr) {
        // The stored const void* handle is cast to the EGL device type that deviceDisplay()
        // expects.
        display = deviceDisplay(static_cast<EGLDeviceEXT>(const_cast<void*>(device->handle)));
        onDevice = display != EGL_NO_DISPLAY;
        if (!onDevice)
            LOGW("The EGL display of {} cannot be used ({}); drawing on the surfaceless display", device->name,
                 eglErrorText());
    }
    // Reached when no device is given or its display failed; onDevice is false then.
    if (display == EGL_NO_DISPLAY)
        display = surfacelessDisplay();
    if (display == EGL_NO_DISPLAY)
        return base::fail(kGlContextDomain, 1, "No EGL display for drawing without a window (" + eglErrorText() + ")");

    EGLContext share = EGL_NO_CONTEXT;
    if (shareWith != nullptr) {
        // Sharing needs both contexts on one display, and display handles are compared directly.
        if (shareWith->m_display != display)
            return base::fail(kGlContextDomain, 2, "Contexts on different devices cannot share objects");
        share = static_cast<EGLContext>(shareWith->m_context);
    }
    std::string error;
    EGLContext context = makeCoreContext(display, share, error);
    if (context == EGL_NO_CONTEXT)
        return base::fail(kGlContextDomain, 3, std::move(error));

    // The constructor is private, so create() is the only way to get a context with handles set.
    std::unique_ptr<GlContext> made(new GlContext());
    made->m_display = display;
    made->m_context = context;
    made->m_onRequestedDevice = onDevice;
    return made;
}

GlContext::~GlContext()
{
    if (m_context == nullptr)
        return;
    // When this context is current on the calling thread, it is released before being destroyed.
    if (eglGetCurrentContext() == static_cast<EGLContext>(m_context))
        doneCurrent();
    eglDestroyContext(static_cast<EGLDisplay>(m_display), static_cast<EGLContext>(m_context));
}

base::VoidResult GlContext::makeCurrent()
{
    // The bound API is per thread in EGL, so it is set again on each call in case this thread last
    // used another API.
    if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE
        || eglMakeCurrent(static_cast<EGLDisplay>(m_display), EGL_NO_SURFACE, EGL_NO_SURFACE,
                          static_cast<EGLContext>(m_context))
               != EGL_TRUE)
        return base::fail(kGlContextDomain, 4, "The GL context cannot be made current (" + eglErrorText() + ")");
    return {};
}

void GlContext::doneCurrent()
{
    // Releases this thread's current context on this display; the result is not checked.
    eglMakeCurrent(static_cast<EGLDisplay>(m_display), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

} // namespace daderuz::platform
