/*
 * Keeps the process-wide permission probe behind one mutex and builds it with makeBackend() on the
 * first shared() call: the scripted probe under the null backend, otherwise the X11 probe.
 */
#include "platform/PermissionProbe.h"

#include "platform/Backend.h"
#include "platform/null/ScriptedPermissionProbe.h"
#include "platform/x11/X11PermissionProbe.h"

#include <mutex>

namespace daderuz::platform {

namespace {
std::mutex g_sharedMutex;
std::shared_ptr<PermissionProbe> g_shared; // guarded by g_sharedMutex

std::shared_ptr<PermissionProbe> makeBackend()
{
    if (selectedBackend() == Backend::null)
        return std::make_shared<ScriptedPermissionProbe>();
    return std::make_shared<X11PermissionProbe>();
}
} // namespace

PermissionProbe::~PermissionProbe() = default;

PermissionProbe& PermissionProbe::shared()
{
    std::lock_guard lock(g_sharedMutex);
    if (!g_shared)
        g_shared = makeBackend();
    return *g_shared;
}

void PermissionProbe::setShared(std::shared_ptr<PermissionProbe> probe)
{
    std::lock_guard lock(g_sharedMutex);
    // A null argument is replaced at once by a fresh backend probe, so the slot is never left
    // empty after this call.
    g_shared = probe ? std::move(probe) : makeBackend();
}

} // namespace daderuz::platform
