// Set-up shared by everything that draws the scene: the choice of graphics
// device, and the off-screen target the export draws each frame into.
//
// selectHighPerformanceDevice() is the one device choice of the process:
// the first call lists every device of the machine, logs a description of
// each to the application log (which is how a user's log tells which device
// drew and encoded), logs the default device, then chooses: the first device
// that is not low-power and has memory of its own (discrete), else the first
// that is not low-power and shares the system's memory (integrated), else
// the default device. Later calls return that same choice without listing or
// logging again, so the preview and every export draw on one device and the
// log holds the description once. Any thread (the first caller makes the
// choice while the others wait); it touches no current context. Contexts
// made with platform::GlContext::create(&device) then draw on it.
//
// logContextRenderer() writes the GL_RENDERER of the context current on the
// calling thread to the log, with the name of what it draws for, and warns
// when it is not the chosen device (a context made by Qt on the X display,
// which cannot be put on a chosen device).
//
// makeOffscreenTarget() needs a current GL 3.3 context (see OffscreenTarget).
#pragma once

#include "base/Log.h"
#include "base/Result.h"
#include "platform/egl/GpuDevice.h"
#include "render/OffscreenTarget.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace daderuz::render {

class MetalSetup {
public:
    [[nodiscard]] static std::optional<platform::GpuDevice> selectHighPerformanceDevice();

    // The choice and its log lines over a given list (what
    // selectHighPerformanceDevice does once the devices are known); no
    // state: each call chooses and logs.
    [[nodiscard]] static std::optional<platform::GpuDevice>
    selectFrom(const std::vector<platform::GpuDevice>& devices,
               const std::optional<platform::GpuDevice>& defaultDevice);

    // `user` names the drawing ("preview", "export"); `logger` may be null.
    static void logContextRenderer(const base::ProjectLogSinkPtr& logger, std::string_view user);
    // The same for a context's GL_RENDERER read earlier (`renderer`).
    static void logRenderer(const base::ProjectLogSinkPtr& logger, std::string_view user, const std::string& renderer);
    // The GL_RENDERER of the context current on the calling thread.
    [[nodiscard]] static std::string contextRenderer();

    // The description that follows "- Name: " in the log.
    [[nodiscard]] static std::string deviceDetails(const platform::GpuDevice& device);

    // A target of `width` × `height` pixels, each truncated to a whole number
    // (1670.76 × 1080 gives 1670 × 1080); a size below one pixel, not finite
    // or beyond the context's limits is an error.
    [[nodiscard]] static base::Result<OffscreenTarget> makeOffscreenTarget(double width, double height);
};

} // namespace daderuz::render
