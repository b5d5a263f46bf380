// Lets a backend thread sleep until its X connection has something to read,
// a time-out passes, or another thread wakes it (an eventfd), so the thread
// can be stopped at once without polling a flag.
//
// wait() from the backend's thread only; wake() from any thread.
#pragma once

#include "base/Result.h"
#include "platform/x11/XcbConnection.h"

#include <memory>

#include <xcb/xcb.h>

namespace daderuz::platform::x11 {

class ConnectionWaiter {
public:
    ConnectionWaiter() = default;
    ~ConnectionWaiter();
    ConnectionWaiter(const ConnectionWaiter&) = delete;
    ConnectionWaiter& operator=(const ConnectionWaiter&) = delete;

    // Makes the wake-up descriptor.
    [[nodiscard]] base::VoidResult open();
    // Connects to $DISPLAY and makes the wake-up descriptor; failures carry
    // `domain` and code 1.
    [[nodiscard]] base::Result<std::unique_ptr<XcbConnection>> openWatched(const char* domain);

    // Waits until `connection` can be read, wake() was called, or `timeoutMs`
    // passed (-1: no limit). False when woken.
    bool wait(xcb_connection_t* connection, int timeoutMs);
    void wake();

private:
    int m_wakeFd = -1;
};

} // namespace daderuz::platform::x11
