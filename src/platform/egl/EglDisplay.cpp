/*
 * Opens and initialises EGL displays and makes surfaceless desktop GL contexts on them.
 * deviceDisplay() and surfacelessDisplay() check a client extension with clientHas(), fetch the
 * platform display and pass it through initialised(). makeCoreContext() then checks the display's
 * extensions, binds the desktop GL API and creates a 3.3 core context. hasExtension() does
 * whole-name matching for both kinds of extension list.
 */
#include "platform/egl/EglDisplay.h"

#include <fmt/format.h>

#include <cstring>

namespace daderuz::platform::egl {

namespace {

// Matches whole space-separated names only. In "EGL_KHR_fooX EGL_KHR_foo", a search for
// EGL_KHR_foo skips the first hit because 'X' follows it, then accepts the second, which has a
// space before it and the terminator after it. A null list has no extensions.
bool hasExtension(const char* list, const char* name)
{
    if (list == nullptr)
        return false;
    const std::size_t n = std::strlen(name);
    for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += n) {
        const bool startOk = p == list || p[-1] == ' ';
        const bool endOk = p[n] == '\0' || p[n] == ' ';
        if (startOk && endOk)
            return true;
    }
    return false;
}

bool clientHas(const char* name)
{
    // Client extensions are listed by querying EGL_NO_DISPLAY.
    return hasExtension(eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS), name);
}

EGLDisplay initialised(EGLDisplay display)
{
    if (display == EGL_NO_DISPLAY)
        return EGL_NO_DISPLAY;
    EGLint major = 0;
    EGLint minor = 0;
    // The version numbers are not used; only success matters.
    if (eglInitialize(display, &major, &minor) != EGL_TRUE)
        return EGL_NO_DISPLAY;
    return display;
}

} // namespace

std::string eglErrorText()
{
    // Four hex digits, zero-padded: an error code 0x12 reads "EGL error 0x0012".
    return fmt::format("EGL error 0x{:04x}", static_cast<unsigned>(eglGetError()));
}

EGLDisplay deviceDisplay(EGLDeviceEXT device)
{
    if (device == EGL_NO_DEVICE_EXT || !clientHas("EGL_EXT_platform_device"))
        return EGL_NO_DISPLAY;
    return initialised(eglGetPlatformDisplayEXT(EGL_PLATFORM_DEVICE_EXT, device, nullptr));
}

EGLDisplay surfacelessDisplay()
{
    if (!clientHas("EGL_MESA_platform_surfaceless"))
        return EGL_NO_DISPLAY;
    return initialised(eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr));
}

EGLContext makeCoreContext(EGLDisplay display, EGLContext share, std::string& error)
{
    const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
    // Checked first because the context is never given a surface.
    if (!hasExtension(extensions, "EGL_KHR_surfaceless_context")) {
        error = "the EGL display cannot make a context current without a surface";
        return EGL_NO_CONTEXT;
    }
    if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) {
        error = "desktop OpenGL is not available through EGL (" + eglErrorText() + ")";
        return EGL_NO_CONTEXT;
    }
    // With EGL_KHR_no_config_context the context is made without a config. Otherwise the first
    // config that renders desktop GL into pbuffers is taken.
    EGLConfig config = EGL_NO_CONFIG_KHR;
    if (!hasExtension(extensions, "EGL_KHR_no_config_context")) {
        const EGLint wanted[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_NONE};
        EGLint count = 0;
        if (eglChooseConfig(display, wanted, &config, 1, &count) != EGL_TRUE || count < 1) {
            error = "no EGL configuration for desktop OpenGL";
            return EGL_NO_CONTEXT;
        }
    }
    // Asking for 3.3 core gives the highest core version the driver has.
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                 3,
                                 EGL_CONTEXT_MINOR_VERSION,
                                 3,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                 EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                 EGL_NONE};
    EGLContext context = eglCreateContext(display, config, share, attributes);
    if (context == EGL_NO_CONTEXT)
        error = "no OpenGL 3.3 core context (" + eglErrorText() + ")";
    return context;
}

} // namespace daderuz::platform::egl
