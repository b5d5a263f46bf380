/*
 * Opens an xcb connection, walks the server's screen list to the screen the display name chose,
 * and wraps both in an XcbConnection. Atom lookups are cached per connection, and window
 * properties are read back as 32-bit values. Before any connecting, SIGPIPE is switched to
 * ignored, but only while it is still at its default.
 */
#include "platform/x11/XcbConnection.h"

#include <signal.h>

namespace daderuz::platform::x11 {

void keepALostServerFromEndingTheProcess()
{
    struct sigaction current {};
    // Passing a null new action only reads the current disposition; if that read fails, nothing is
    // changed.
    if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGPIPE, &ignore, nullptr);
    }
}

base::Result<std::unique_ptr<XcbConnection>> XcbConnection::open(const std::string& displayName)
{
    keepALostServerFromEndingTheProcess();
    int screenNumber = 0;
    // An empty name becomes nullptr so xcb falls back to $DISPLAY; screenNumber receives the
    // screen named in the display string, for example 1 for ":0.1".
    xcb_connection_t* conn = xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), &screenNumber);
    // xcb_connect can hand back a connection already in an error state, which must still be
    // disconnected to free it.
    if (!conn || xcb_connection_has_error(conn)) {
        if (conn)
            xcb_disconnect(conn);
        return base::fail("X11", 1, "Cannot connect to the X server");
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn));
    // For example, screen 1 on a server with one root: one step brings rem to 0, so open fails
    // with code 2.
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem) {
        xcb_disconnect(conn);
        return base::fail("X11", 2, "The X server has no screen");
    }
    // The screen pointer points into setup data owned by the connection, so it stays valid only
    // until the destructor disconnects.
    return std::unique_ptr<XcbConnection>(new XcbConnection(conn, it.data));
}

XcbConnection::~XcbConnection() { xcb_disconnect(m_conn); }

xcb_atom_t XcbConnection::atom(const std::string& name)
{
    if (auto found = m_atoms.find(name); found != m_atoms.end())
        return found->second;
    // only_if_exists is 0, so the server creates the atom when it is missing.
    const auto cookie = xcb_intern_atom(m_conn, 0, static_cast<uint16_t>(name.size()), name.c_str());
    ReplyPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(m_conn, cookie, nullptr));
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    // XCB_ATOM_NONE is not cached, so a failed lookup is retried on the next call.
    if (value != XCB_ATOM_NONE)
        m_atoms.emplace(name, value);
    return value;
}

std::vector<uint32_t> XcbConnection::cardinals(xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    if (property == XCB_ATOM_NONE)
        return {};
    // The length is counted in 32-bit units, so at most 4096 values are read and any longer
    // property is cut off.
    const auto cookie = xcb_get_property(m_conn, 0, window, property, type, 0, 4096);
    ReplyPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(m_conn, cookie, nullptr));
    // When the requested type differs, the reply carries the real type and no data, so this check
    // and the format check keep the uint32_t cast below sound.
    if (!reply || reply->format != 32 || reply->type != type)
        return {};
    const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    // The value length is in bytes: three values give 12 bytes, which gives 3 entries.
    return std::vector<uint32_t>(data, data + xcb_get_property_value_length(reply.get()) / 4);
}

} // namespace daderuz::platform::x11
