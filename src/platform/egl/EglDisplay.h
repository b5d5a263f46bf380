// Internal to the EGL backend: opening displays and making contexts, shared
// by the device probe and GlContext. EGL displays are process-wide singletons
// per device, so they are initialised as often as needed and never
// terminated (terminating one would pull the contexts of every other user of
// that device from under them).
#pragma once

#include <epoxy/egl.h>

#include <string>

namespace daderuz::platform::egl {

// The initialised display of `device`, or EGL_NO_DISPLAY.
EGLDisplay deviceDisplay(EGLDeviceEXT device);
// The initialised Mesa surfaceless display, or EGL_NO_DISPLAY.
EGLDisplay surfacelessDisplay();
// A desktop GL 3.3 core (or later) context without a surface; EGL_NO_CONTEXT
// on failure, with the reason in `error`.
EGLContext makeCoreContext(EGLDisplay display, EGLContext share, std::string& error);
// The last EGL error as text.
std::string eglErrorText();

} // namespace daderuz::platform::egl
