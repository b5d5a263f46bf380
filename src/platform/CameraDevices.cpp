/*
 * Holds the process's one CameraDevices behind a mutex. shared() builds it on first call: the
 * synthetic double under the null backend, V4L2 otherwise. setShared() swaps it; null makes the
 * next call rebuild.
 */
#include "platform/CameraDevices.h"

#include "platform/Backend.h"
#include "platform/null/SyntheticCameraDevices.h"
#include "platform/v4l2/V4l2CameraDevices.h"

#include <mutex>

namespace daderuz::platform {

namespace {

std::mutex g_mutex;
std::shared_ptr<CameraDevices> g_devices;

} // namespace

CameraDevices& CameraDevices::shared()
{
    std::lock_guard lock(g_mutex);
    if (!g_devices) {
        if (selectedBackend() == Backend::null)
            g_devices = std::make_shared<SyntheticCameraDevices>();
        else
            g_devices = std::make_shared<v4l2::V4l2CameraDevices>();
    }
    // The reference dangles once setShared() drops the last owner.
    return *g_devices;
}

void CameraDevices::setShared(std::shared_ptr<CameraDevices> devices)
{
    std::lock_guard lock(g_mutex);
    g_devices = std::move(devices);
}

} // namespace daderuz::platform
