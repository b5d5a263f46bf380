// Device probe of the EGL backend: enumerates EGL devices, makes a short-lived
// context on each (on a thread of its own) and reads what GpuDevice.h lists.
#include "platform/egl/EglDisplay.h"
#include "platform/egl/GpuDevice.h"

#include "base/Log.h"

#include <epoxy/gl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <thread>

#ifndef EGL_DRM_RENDER_NODE_FILE_EXT
#define EGL_DRM_RENDER_NODE_FILE_EXT 0x3377
#endif

namespace daderuz::platform {

namespace {

using namespace egl;

constexpr unsigned kIntel = 0x8086;
constexpr unsigned kAmd = 0x1002;
constexpr uint64_t kGiB = uint64_t(1) << 30;

// RAM as page count times page size, or 0 when either sysconf query fails; a unified device takes
// this as its working set.
uint64_t physicalMemory()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    return pages > 0 && pageSize > 0 ? uint64_t(pages) * uint64_t(pageSize) : 0;
}

bool deviceHasExtension(EGLDeviceEXT device, const char* name)
{
    const char* list = eglQueryDeviceStringEXT(device, EGL_EXTENSIONS);
    if (list == nullptr)
        return false;
    // Whole-word match: a hit counts only when it starts the list or follows a space, and ends the
    // list or precedes a space, so EGL_X is not found inside EGL_X_more.
    const std::size_t n = std::strlen(name);
    for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += n)
        if ((p == list || p[-1] == ' ') && (p[n] == '\0' || p[n] == ' '))
            return true;
    return false;
}

// Parses the file's first word with base 0, so a sysfs value written in hex with 0x reads as well
// as a decimal one; a missing, empty or non-numeric file gives nullopt.
std::optional<uint64_t> readNumber(const std::string& path)
{
    std::ifstream in(path);
    std::string text;
    if (!(in >> text))
        return std::nullopt;
    try {
        return std::stoull(text, nullptr, 0);
    } catch (...) {
        return std::nullopt;
    }
}

// What the kernel tells of a DRM device: its number, PCI vendor and, for
// drivers that say, the size of its own memory.
struct DrmFacts {
    uint64_t deviceNumber = 0;
    std::optional<uint64_t> pciVendor;
    std::optional<uint64_t> ownMemory;
};

std::optional<DrmFacts> drmFacts(EGLDeviceEXT device)
{
    // The render node is preferred and the primary node is the fallback. Its st_rdev becomes
    // registryId and, split into major M and minor N, names the folder /sys/dev/char/M:N/device/.
    const char* node = eglQueryDeviceStringEXT(device, EGL_DRM_RENDER_NODE_FILE_EXT);
    if (node == nullptr)
        node = eglQueryDeviceStringEXT(device, EGL_DRM_DEVICE_FILE_EXT);
    struct stat st{};
    if (node == nullptr || stat(node, &st) != 0)
        return std::nullopt;
    DrmFacts facts;
    facts.deviceNumber = st.st_rdev;
    const std::string sys = "/sys/dev/char/" + std::to_string(major(st.st_rdev)) + ":"
                            + std::to_string(minor(st.st_rdev)) + "/device/";
    facts.pciVendor = readNumber(sys + "vendor");
    facts.ownMemory = readNumber(sys + "mem_info_vram_total");
    return facts;
}

// An empty device means it could not draw, and probeAll drops it; isIntegratedHardware travels
// beside it because isLowPower can only be set once every device is known.
struct Probe {
    std::optional<GpuDevice> device;
    bool isIntegratedHardware = false;
};

// Reads the GL side of a device on the calling thread, which has no context
// current.
bool readGl(EGLDisplay display, GpuDevice& out, std::optional<uint64_t>& nvMemory)
{
    std::string error;
    // The context has no surface, so no window is needed; on failure out is left as it was and the
    // caller drops the device.
    EGLContext context = makeCoreContext(display, EGL_NO_CONTEXT, error);
    if (context == EGL_NO_CONTEXT) {
        LOGW("A graphics device cannot draw: {}", error);
        return false;
    }
    if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) != EGL_TRUE) {
        LOGW("A graphics device cannot draw: {}", eglErrorText());
        eglDestroyContext(display, context);
        return false;
    }
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    out.name = renderer != nullptr ? renderer : "unknown";
    // epoxy_gl_version gives 43 for GL 4.3, the first version with compute limits; below it the
    // thread and shared-memory fields stay 0.
    if (epoxy_gl_version() >= 43) {
        for (GLuint axis = 0; axis < 3; ++axis)
            glGetIntegeri_v(GL_MAX_COMPUTE_WORK_GROUP_SIZE, axis, &out.maxThreadsPerThreadgroup[axis]);
        GLint shared = 0;
        glGetIntegerv(GL_MAX_COMPUTE_SHARED_MEMORY_SIZE, &shared);
        out.maxThreadgroupMemoryLength = uint64_t(std::max(shared, 0));
    }
    if (epoxy_has_gl_extension("GL_NVX_gpu_memory_info")) {
        GLint kib = 0;
        // Reported in KiB, so 8388608 KiB becomes 8 GiB in bytes; a zero or negative answer leaves
        // nvMemory empty.
        glGetIntegerv(GL_GPU_MEMORY_INFO_DEDICATED_VIDMEM_NVX, &kib);
        if (kib > 0)
            nvMemory = uint64_t(kib) * 1024;
    }
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, context);
    return true;
}

Probe probe(EGLDeviceEXT device, EGLDisplay display)
{
    Probe result;
    GpuDevice d;
    d.handle = device;
    std::optional<uint64_t> nvMemory;
    if (!readGl(display, d, nvMemory))
        return result;
    const uint64_t physical = physicalMemory();
    // A null device, Mesa's software device, or a device whose DRM node is unknown or cannot be
    // stat'ed gets unified memory, the physical memory, registryId 0 and isIntegratedHardware
    // false, so it is never low-power.
    const bool software = device == EGL_NO_DEVICE_EXT || deviceHasExtension(device, "EGL_MESA_device_software");
    const auto drm = software ? std::nullopt : drmFacts(device);
    if (software || !drm) {
        d.hasUnifiedMemory = true;
        d.recommendedMaxWorkingSetSize = physical;
    } else {
        d.registryId = drm->deviceNumber;
        const uint64_t vendor = drm->pciVendor.value_or(0);
        // NVX's figure wins over sysfs. kAmd with 512 MiB is unified and gets the physical memory;
        // kAmd with 8 GiB is not and gets 8 GiB; kAmd with no size known is not unified yet gets
        // the physical memory.
        const std::optional<uint64_t> own = nvMemory ? nvMemory : drm->ownMemory;
        // A device off the PCI bus is part of its system chip; Intel's and an
        // AMD part with only a small carve-out share the system's memory.
        d.hasUnifiedMemory = !drm->pciVendor || vendor == kIntel || (vendor == kAmd && own && *own < kGiB);
        d.recommendedMaxWorkingSetSize = d.hasUnifiedMemory || !own ? physical : *own;
        result.isIntegratedHardware = d.hasUnifiedMemory;
    }
    result.device = std::move(d);
    return result;
}

GpuDeviceList probeAll()
{
    GpuDeviceList list;
    std::vector<bool> integrated;
    EGLint count = 0;
    if (epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_device_enumeration")
        && eglQueryDevicesEXT(0, nullptr, &count) == EGL_TRUE && count > 0) {
        // The first call counts and the second fills, and may report fewer; if the second fails
        // the list is emptied.
        std::vector<EGLDeviceEXT> devices(static_cast<std::size_t>(count));
        if (eglQueryDevicesEXT(count, devices.data(), &count) != EGL_TRUE)
            count = 0;
        devices.resize(std::size_t(std::max(count, 0)));
        for (EGLDeviceEXT device : devices) {
            EGLDisplay display = deviceDisplay(device);
            if (display == EGL_NO_DISPLAY)
                continue;
            Probe p = probe(device, display);
            if (p.device) {
                list.devices.push_back(std::move(*p.device));
                integrated.push_back(p.isIntegratedHardware);
            }
        }
    }
    // A machine that has a device with memory of its own keeps its
    // integrated one for saving power.
    bool anyDedicated = false;
    for (const auto& d : list.devices)
        anyDedicated = anyDedicated || !d.hasUnifiedMemory;
    for (std::size_t i = 0; i < list.devices.size(); ++i)
        list.devices[i].isLowPower = anyDedicated && integrated[i];

    EGLDisplay surfaceless = surfacelessDisplay();
    if (surfaceless != EGL_NO_DISPLAY) {
        EGLAttrib used = 0;
        // Device query may be offered by the display or by the client; without it used stays 0.
        if (epoxy_has_egl_extension(surfaceless, "EGL_EXT_device_query")
            || epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_device_query"))
            if (eglQueryDisplayAttribEXT(surfaceless, EGL_DEVICE_EXT, &used) != EGL_TRUE)
                used = 0;
        for (const auto& d : list.devices)
            if (used != 0 && d.handle == reinterpret_cast<const void*>(used))
                list.defaultDevice = d;
        if (!list.defaultDevice) {
            // With no listed match, or with used 0, the surfaceless display is probed itself: a 0
            // used stands for EGL_NO_DEVICE_EXT and so for a software device. A failed probe
            // leaves no default.
            Probe p = probe(reinterpret_cast<EGLDeviceEXT>(used), surfaceless);
            list.defaultDevice = std::move(p.device);
        }
    }
    // Frees this helper thread's EGL state before the thread ends.
    eglReleaseThread();
    return list;
}

} // namespace

GpuDeviceList listGpuDevices()
{
    GpuDeviceList list;
    // list is captured by reference; the join before returning keeps it alive for the worker.
    std::thread worker([&list] { list = probeAll(); });
    worker.join();
    return list;
}

} // namespace daderuz::platform
