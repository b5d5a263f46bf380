#include "platform/AudioDevices.h"

#include "platform/pulse/PulseAudioDevices.h"

#include <mutex>

namespace daderuz::platform {

namespace {

std::mutex g_mutex;
std::shared_ptr<AudioDevices> g_devices;

} // namespace

// The sound server is real in tests too (the rigs run one), so there is no double.
AudioDevices& AudioDevices::shared()
{
    std::lock_guard lock(g_mutex);
    if (!g_devices)
        g_devices = std::make_shared<pulse::PulseAudioDevices>();
    return *g_devices;
}

void AudioDevices::setShared(std::shared_ptr<AudioDevices> devices)
{
    std::lock_guard lock(g_mutex);
    g_devices = std::move(devices);
}

} // namespace daderuz::platform
