// Set-up shared by everything that draws the scene: the choice of graphics
// device, and the off-screen target the export draws each frame into.
//
// selectHighPerformanceDevice() lists every device of the machine and logs a
// description of each to the application log (which is how a user's log
// tells which device drew and encoded), logs the default device, then
// chooses: the first device that is not low-power and has memory of its own
// (discrete), else the first that is not low-power and shares the system's
// memory (integrated), else the default device. Nothing is cached: each call
// lists and logs again. Any thread; it touches no current context.
// Contexts made with platform::GlContext::create(&device) then draw on it.
//
// makeOffscreenTarget() needs a current GL 3.3 context (see OffscreenTarget).
#pragma once

#include "base/Result.h"
#include "platform/egl/GpuDevice.h"
#include "render/OffscreenTarget.h"

#include <optional>
#include <string>
#include <vector>

namespace daderuz::render {

class MetalSetup {
public:
    [[nodiscard]] static std::optional<platform::GpuDevice> selectHighPerformanceDevice();

    // The choice and its log lines over a given list (what
    // selectHighPerformanceDevice does once the devices are known).
    [[nodiscard]] static std::optional<platform::GpuDevice>
    selectFrom(const std::vector<platform::GpuDevice>& devices,
               const std::optional<platform::GpuDevice>& defaultDevice);

    // The description that follows "- Name: " in the log.
    [[nodiscard]] static std::string deviceDetails(const platform::GpuDevice& device);

    // A target of `width` × `height` pixels, each truncated to a whole number
    // (1670.76 × 1080 gives 1670 × 1080); a size below one pixel, not finite
    // or beyond the context's limits is an error.
    [[nodiscard]] static base::Result<OffscreenTarget> makeOffscreenTarget(double width, double height);
};

} // namespace daderuz::render
