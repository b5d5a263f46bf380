/*
 * Chooses the graphics device once per process and logs why, reports which renderer a GL context
 * really draws on, and makes export targets from fractional sizes. selectHighPerformanceDevice
 * keeps the result of selectFrom over the platform's device list, logRenderer compares a
 * GL_RENDERER string against that kept choice by name, and deviceDetails formats the description
 * that the listing and the selection log lines share.
 */
#include "render/MetalSetup.h"

#include "base/DecimalText.h"
#include "base/Log.h"
#include "render/RenderError.h"

#include <epoxy/gl.h>
#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace daderuz::render {

namespace {

const char* boolText(bool b)
{
    return b ? "true" : "false";
}

} // namespace

std::string MetalSetup::deviceDetails(const platform::GpuDevice& d)
{
    // The three threadgroup limits print as width, height and depth. Threadgroup memory is divided
    // by 1024 with integer division, so 49151 bytes prints as 47 KB. The working set is shown in
    // units of 2^30 bytes as decimal text.
    const auto& t = d.maxThreadsPerThreadgroup;
    return fmt::format("{}\n- Registry ID: {}\n- Is Low Power: {}\n- Has Unified Memory: {}\n"
                       "- Max Threads Per Threadgroup: MTLSize(width: {}, height: {}, depth: {})\n"
                       "- Max Threadgroup Memory Length: {} KB\n- Recommended Max Working Set Size: {} GB",
                       d.name, d.registryId, boolText(d.isLowPower), boolText(d.hasUnifiedMemory), t[0], t[1], t[2],
                       d.maxThreadgroupMemoryLength / 1024,
                       base::decimalText(double(d.recommendedMaxWorkingSetSize) / double(uint64_t(1) << 30)));
}

std::optional<platform::GpuDevice> MetalSetup::selectHighPerformanceDevice()
{
    // Made by the first caller; a static's initialisation is thread-safe.
    static const std::optional<platform::GpuDevice> chosen = [] {
        const platform::GpuDeviceList list = platform::listGpuDevices();
        return selectFrom(list.devices, list.defaultDevice);
    }();
    return chosen;
}

void MetalSetup::logContextRenderer(const base::ProjectLogSinkPtr& logger, std::string_view user)
{
    logRenderer(logger, user, contextRenderer());
}

std::string MetalSetup::contextRenderer()
{
    const auto* text = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    // glGetString yields null when it fails, for instance with no current context; the name is
    // then the empty string, which logRenderer compares like any other name.
    return text ? text : "";
}

void MetalSetup::logRenderer(const base::ProjectLogSinkPtr& logger, std::string_view user, const std::string& renderer)
{
    PLOGI(logger, "GL_RENDERER of the {} context: {}", user, renderer);
    const auto chosen = selectHighPerformanceDevice();
    // No warning is given when no device was chosen, and the match is exact string equality
    // between the device name and GL_RENDERER.
    if (chosen && chosen->name != renderer)
        PLOGW(logger, "The {} draws on {}, not on the selected device {}", user, renderer, chosen->name);
}

std::optional<platform::GpuDevice> MetalSetup::selectFrom(const std::vector<platform::GpuDevice>& devices,
                                                          const std::optional<platform::GpuDevice>& defaultDevice)
{
    LOGI("\n=== Available Metal Devices ===");
    for (std::size_t i = 0; i < devices.size(); ++i)
        LOGI("Device [{}]:\n- Name: {}", i, deviceDetails(devices[i]));

    LOGI("\n=== System Default Device ===");
    if (defaultDevice)
        LOGI("Default Device:\n- Name: {}", deviceDetails(*defaultDevice));
    else
        LOGE("No default Metal device found!");

    std::optional<platform::GpuDevice> chosen;
    // Discrete devices come first, then integrated ones, each in list order; a list holding only
    // low-power devices falls back to the default device, which may itself be empty.
    for (const auto& d : devices)
        if (!d.isLowPower && !d.hasUnifiedMemory) {
            chosen = d;
            break;
        }
    if (!chosen)
        for (const auto& d : devices)
            if (!d.isLowPower && d.hasUnifiedMemory) {
                chosen = d;
                break;
            }
    if (!chosen)
        chosen = defaultDevice;

    LOGI("\n=== Selected High Performance Device ===");
    if (chosen) {
        LOGI("Selected Device:\n- Name: {}", deviceDetails(*chosen));
        const char* reason = "Selected as system default device";
        // The reason is read from the chosen device's own flags, so a default device that is not
        // low-power is reported as the discrete or integrated choice.
        if (!chosen->isLowPower && !chosen->hasUnifiedMemory)
            reason = "Selected as high-performance discrete GPU (non-low-power, dedicated memory)";
        else if (!chosen->isLowPower && chosen->hasUnifiedMemory)
            reason = "Selected as high-performance integrated GPU (non-low-power, unified memory)";
        LOGI("Selection Reason: {}", reason);
    } else {
        LOGE("No Metal device found!");
    }
    LOGI("===============================\n");
    return chosen;
}

base::Result<OffscreenTarget> MetalSetup::makeOffscreenTarget(double width, double height)
{
    // The upper bound keeps the int conversion below in range; NaN and infinities fail isfinite,
    // and a side of 0.5 fails the lower bound.
    constexpr double kLimit = double(std::numeric_limits<int>::max());
    if (!std::isfinite(width) || !std::isfinite(height) || width < 1 || height < 1 || width > kLimit
        || height > kLimit) {
        LOGE("An off-screen target of {} x {} pixels cannot be made", width, height);
        return renderFailure(2, fmt::format("An off-screen target of {} x {} pixels cannot be made", width, height));
    }
    // int() truncates toward zero, so 1.9 × 1.9 becomes 1 × 1; a failure from
    // OffscreenTarget::create is logged and passed on unchanged.
    auto target = OffscreenTarget::create(int(width), int(height));
    if (!target)
        LOGE("{}", target.error().message);
    return target;
}

} // namespace daderuz::render
