/*
 * Holds the process-wide microphone check behind a mutex and builds it on the first shared() call:
 * the always-granting double under the null backend, otherwise the PulseAudio check.
 */
#include "platform/MicrophoneAccess.h"

#include "platform/Backend.h"
#include "platform/pulse/PulseMicrophoneAccess.h"

#include <mutex>

namespace daderuz::platform {

namespace {

class GrantingMicrophoneAccess final : public MicrophoneAccess {
public:
    bool canRecord(const std::string&) override { return true; }
};

std::mutex g_mutex;
std::shared_ptr<MicrophoneAccess> g_access;

} // namespace

MicrophoneAccess& MicrophoneAccess::shared()
{
    std::lock_guard lock(g_mutex);
    if (!g_access) {
        if (selectedBackend() == Backend::null)
            g_access = std::make_shared<GrantingMicrophoneAccess>();
        else
            g_access = std::make_shared<pulse::PulseMicrophoneAccess>();
    }
    return *g_access;
}

void MicrophoneAccess::setShared(std::shared_ptr<MicrophoneAccess> access)
{
    std::lock_guard lock(g_mutex);
    // A null pointer empties the slot, so the next shared() call builds the backend's check again.
    g_access = std::move(access);
}

} // namespace daderuz::platform
