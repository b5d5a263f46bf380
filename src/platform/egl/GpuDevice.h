// The graphics devices of this machine as drawing sees them, and the GL
// contexts made on them. Stands where the platform's list of GPU devices
// stood: each device is described by what GL reports on a context made on it.
//
// Which facility stands for which detail (so a user's log tells what drew):
//   name                        GL_RENDERER
//   registryId                  the device number of its DRM node (0 for a
//                               software device, which has none)
//   isLowPower                  an integrated device on a machine that also
//                               has one with its own memory (the one a laptop
//                               saves power with)
//   hasUnifiedMemory            a software device, an integrated (Intel, small
//                               AMD carve-out) or non-PCI device
//   maxThreadsPerThreadgroup    GL_MAX_COMPUTE_WORK_GROUP_SIZE (x, y, z)
//   maxThreadgroupMemoryLength  GL_MAX_COMPUTE_SHARED_MEMORY_SIZE (bytes)
//   recommendedMaxWorkingSet    unified memory: the physical memory; own
//                               memory: its size from the driver (sysfs or
//                               GL_NVX_gpu_memory_info), else the physical memory
// Devices come from EGL device enumeration; the default device is the one
// Mesa's surfaceless display draws on.
//
// listGpuDevices() may be called on any thread at any time; it probes every
// device on a helper thread of its own, so a context current on the caller's
// thread (Qt's, for the preview) is left alone. Nothing is cached: each call
// probes again.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace daderuz::platform {

struct GpuDevice {
    std::string name;
    uint64_t registryId = 0;
    bool isLowPower = false;
    bool hasUnifiedMemory = false;
    std::array<int, 3> maxThreadsPerThreadgroup{};
    uint64_t maxThreadgroupMemoryLength = 0; // bytes
    uint64_t recommendedMaxWorkingSetSize = 0; // bytes
    // The EGL device; valid for the life of the process. Null for a device
    // described by hand (tests of the choice rules).
    const void* handle = nullptr;
};

struct GpuDeviceList {
    std::vector<GpuDevice> devices; // in EGL's order; devices that cannot draw are left out
    std::optional<GpuDevice> defaultDevice; // none when the surfaceless display is unusable
};

[[nodiscard]] GpuDeviceList listGpuDevices();

} // namespace daderuz::platform
