/*
 * Keeps the process's CaptureBackend in a mutex-guarded shared_ptr, built lazily by
 * makeDefaultBackend(): the null double or the desktop one. shared() returns a plain reference and
 * sharedPtr() a co-owner. Passing null to setShared() makes the next call rebuild the default.
 */
#include "platform/CaptureBackend.h"

#include "platform/Backend.h"
#include "platform/null/NullCaptureBackend.h"
#include "platform/DesktopCaptureBackend.h"

#include <mutex>

namespace daderuz::platform {

namespace {

std::mutex g_mutex;
std::shared_ptr<CaptureBackend> g_backend;

std::shared_ptr<CaptureBackend> makeDefaultBackend()
{
    if (selectedBackend() == Backend::null)
        return std::make_shared<null::NullCaptureBackend>();
    return std::make_shared<DesktopCaptureBackend>();
}

} // namespace

CaptureBackend& CaptureBackend::shared()
{
    std::lock_guard lock(g_mutex);
    if (!g_backend)
        g_backend = makeDefaultBackend();
    return *g_backend;
}

std::shared_ptr<CaptureBackend> CaptureBackend::sharedPtr()
{
    std::lock_guard lock(g_mutex);
    if (!g_backend)
        g_backend = makeDefaultBackend();
    // The copy keeps this backend alive even after setShared() replaces it.
    return g_backend;
}

void CaptureBackend::setShared(std::shared_ptr<CaptureBackend> backend)
{
    std::lock_guard lock(g_mutex);
    g_backend = std::move(backend);
}

} // namespace daderuz::platform
