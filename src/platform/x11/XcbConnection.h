// A connection of our own to the X server, for the x11 backends that must not
// depend on Qt's connection (they also run off the main thread and without a
// QGuiApplication). Replies are owned by ReplyPtr from the line that receives
// them.
//
// Not thread-safe: each user keeps its own connection or guards it.
#pragma once

#include "base/Result.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace daderuz::platform::x11 {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class R>
using ReplyPtr = std::unique_ptr<R, FreeDeleter>;

// libxcb writes to the server's socket without MSG_NOSIGNAL, so the first
// write after the X server went away would end the whole process by SIGPIPE,
// before anything could finish what is being recorded. Called as each
// connection of ours opens and as the display-loss guard takes hold of Qt's:
// from then on a write to a lost server fails and the connection reports the
// error. A handler someone installed is
// left alone. Process-wide; any thread.
void keepALostServerFromEndingTheProcess();

class XcbConnection {
public:
    // Connects to `displayName` ("" = $DISPLAY); fails when no X server
    // answers there.
    [[nodiscard]] static base::Result<std::unique_ptr<XcbConnection>> open(const std::string& displayName = {});
    ~XcbConnection();
    XcbConnection(const XcbConnection&) = delete;
    XcbConnection& operator=(const XcbConnection&) = delete;

    [[nodiscard]] xcb_connection_t* get() const { return m_conn; }
    [[nodiscard]] xcb_screen_t* screen() const { return m_screen; }
    [[nodiscard]] xcb_window_t root() const { return m_screen->root; }
    // False once the server has gone away.
    [[nodiscard]] bool healthy() const { return xcb_connection_has_error(m_conn) == 0; }

    // Interned atom (cached); XCB_ATOM_NONE when the server refuses.
    [[nodiscard]] xcb_atom_t atom(const std::string& name);

    // A window property of format 32 as a list of values (empty when absent).
    [[nodiscard]] std::vector<uint32_t> cardinals(xcb_window_t window, xcb_atom_t property,
                                                        xcb_atom_t type);

private:
    XcbConnection(xcb_connection_t* conn, xcb_screen_t* screen) : m_conn(conn), m_screen(screen) {}
    xcb_connection_t* m_conn;
    xcb_screen_t* m_screen;
    std::map<std::string, xcb_atom_t> m_atoms;
};

} // namespace daderuz::platform::x11
