// PointerCatcher on an X11 InputOnly window: an override-redirect window of
// class InputOnly (it has no pixels, so it needs no compositing manager),
// raised above the managed windows, its input shape the area minus the holes.
// A connection of its own; one thread ("pointerCatcher") reads its events.
// The pointer is grabbed by the server from a press to its release (the
// implicit grab), so a drag keeps arriving when it leaves the area.
#pragma once

#include "platform/PointerCatcher.h"
#include "platform/x11/ConnectionWaiter.h"
#include "platform/x11/XcbConnection.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace daderuz::platform::x11 {

class X11PointerCatcher final : public PointerCatcher {
public:
    X11PointerCatcher() = default;
    ~X11PointerCatcher() override;

    [[nodiscard]] base::VoidResult start(QRect area, Handler onEvent) override;
    void stop() override;
    void setHoles(const std::vector<QRect>& holes) override;
    void setActive(bool active) override;
    [[nodiscard]] uint32_t windowId() const override { return m_window; }

private:
    void run();
    void applyShapeLocked();

    std::unique_ptr<XcbConnection> m_conn;
    ConnectionWaiter m_waiter;
    std::mutex m_mutex; // guards the requests made from other threads
    QRect m_area;
    std::vector<QRect> m_holes;
    std::atomic<uint32_t> m_window{0};
    Handler m_onEvent;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
};

} // namespace daderuz::platform::x11
