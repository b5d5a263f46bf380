/*
 * Lists the synthetic camera while it is plugged in and relays plug changes to the change handler
 * on the main thread. Each handler gets its own Watch, which the plug listener holds only weakly,
 * so news queued for the main thread after the watch was replaced or destroyed finds it gone or
 * inactive and is dropped.
 */
#include "platform/null/SyntheticCameraDevices.h"

#include "base/MainThread.h"
#include "platform/null/SyntheticCamera.h"

#include <atomic>

namespace daderuz::platform {

struct SyntheticCameraDevices::Watch {
    ChangeHandler handler;
    // Cleared before the watch is released, so a queued call that still finds the watch does not
    // run a replaced handler.
    std::atomic<bool> active{true};
    int listener = 0;
};

// Clearing the handler removes the plug listener.
SyntheticCameraDevices::~SyntheticCameraDevices() { setChangeHandler({}); }

std::vector<CameraDevice> SyntheticCameraDevices::devices()
{
    if (!SyntheticCamera::isPlugged())
        return {};
    return {SyntheticCamera::syntheticDevice()};
}

void SyntheticCameraDevices::setChangeHandler(ChangeHandler handler)
{
    if (m_watch) {
        m_watch->active = false;
        // Removed so later plug changes queue no news for this watch.
        SyntheticCamera::removePlugListener(m_watch->listener);
        m_watch.reset();
    }
    if (!handler)
        return;
    auto watch = std::make_shared<Watch>();
    watch->handler = std::move(handler);
    // The plug may change on any thread; the news reaches the main thread.
    watch->listener = SyntheticCamera::addPlugListener([weak = std::weak_ptr<Watch>(watch)] {
        base::runOnMain([weak] {
            if (const auto w = weak.lock(); w && w->active)
                w->handler();
        });
    });
    m_watch = std::move(watch);
}

} // namespace daderuz::platform
