// Small owners for xcb handles shared by the X11 backends of this folder.
//
// ReplyPtr owns a reply (or error) that xcb allocated with malloc.
// XcbConnection owns one connection with the wake-up pipe that lets the
// backend threads sleep in poll() on the connection and still stop at once.
// Not thread-safe by itself: the backends say which thread uses what.
#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace daderuz::platform::x11 {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class R>
using ReplyPtr = std::unique_ptr<R, FreeDeleter>;

class XcbConnection {
public:
    XcbConnection() = default;
    ~XcbConnection();
    XcbConnection(const XcbConnection&) = delete;
    XcbConnection& operator=(const XcbConnection&) = delete;

    // Connects to $DISPLAY and makes the wake-up pipe; the reason on failure.
    [[nodiscard]] bool open(std::string* error);

    [[nodiscard]] xcb_connection_t* get() const { return m_connection; }
    [[nodiscard]] xcb_window_t root() const { return m_root; }
    [[nodiscard]] bool hasError() const { return !m_connection || xcb_connection_has_error(m_connection) != 0; }

    // Waits until the connection has something to read, the wake-up pipe was
    // written, or `timeoutMs` passed (-1: no limit). False when woken or on
    // a poll failure; true otherwise.
    bool wait(int timeoutMs);
    // Makes a waiting wait() return false. Any thread.
    void wake();

private:
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
    int m_wakeFd = -1; // eventfd
};

} // namespace daderuz::platform::x11
