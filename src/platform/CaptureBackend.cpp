#include "platform/CaptureBackend.h"

#include "platform/null/NullCaptureBackend.h"
#include "platform/x11/X11CaptureBackend.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace daderuz::platform {

namespace {

std::mutex g_mutex;
std::unique_ptr<CaptureBackend> g_backend;

std::unique_ptr<CaptureBackend> makeDefaultBackend()
{
    const char* choice = std::getenv("DADERUZ_PLATFORM");
    if (choice && std::strcmp(choice, "null") == 0)
        return std::make_unique<null::NullCaptureBackend>();
    return std::make_unique<x11::X11CaptureBackend>();
}

} // namespace

CaptureBackend& CaptureBackend::shared()
{
    std::lock_guard lock(g_mutex);
    if (!g_backend)
        g_backend = makeDefaultBackend();
    return *g_backend;
}

void CaptureBackend::setShared(std::unique_ptr<CaptureBackend> backend)
{
    std::lock_guard lock(g_mutex);
    g_backend = std::move(backend);
}

} // namespace daderuz::platform
