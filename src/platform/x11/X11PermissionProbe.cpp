#include "platform/x11/X11PermissionProbe.h"

#include "platform/x11/XcbConnection.h"

#include <QByteArray>

#include <xcb/xinput.h>

namespace daderuz::platform {

using x11::ReplyPtr;

X11PermissionProbe::X11PermissionProbe() = default;
X11PermissionProbe::~X11PermissionProbe() = default;

bool X11PermissionProbe::waylandSession()
{
    return !qgetenv("WAYLAND_DISPLAY").isEmpty() || qgetenv("XDG_SESSION_TYPE").toLower() == "wayland";
}

x11::XcbConnection* X11PermissionProbe::connection()
{
    if (!m_conn || !m_conn->healthy()) {
        m_conn.reset();
        if (auto opened = x11::XcbConnection::open())
            m_conn = std::move(*opened);
    }
    return m_conn.get();
}

bool X11PermissionProbe::ask(const std::function<bool(x11::XcbConnection&)>& check)
{
    if (waylandSession())
        return false;
    std::lock_guard lock(m_mutex);
    x11::XcbConnection* conn = connection();
    return conn && check(*conn);
}

bool X11PermissionProbe::screenCaptureAllowed()
{
    return ask([](x11::XcbConnection& conn) {
        xcb_connection_t* c = conn.get();
        ReplyPtr<xcb_get_image_reply_t> image(xcb_get_image_reply(
            c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, conn.root(), 0, 0, 1, 1, ~0u), nullptr));
        return image != nullptr;
    });
}

bool X11PermissionProbe::inputListeningAllowed()
{
    return ask([](x11::XcbConnection& conn) {
        xcb_connection_t* c = conn.get();
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_input_id);
        if (!ext || !ext->present)
            return false;
        ReplyPtr<xcb_input_xi_query_version_reply_t> version(
            xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr));
        if (!version || version->major_version < 2)
            return false;
        // Selecting raw events on the root window is what the input recorder
        // does; the selection is withdrawn at once.
        struct {
            xcb_input_event_mask_t head;
            uint32_t mask;
        } select{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS};
        ReplyPtr<xcb_generic_error_t> error(
            xcb_request_check(c, xcb_input_xi_select_events_checked(c, conn.root(), 1, &select.head)));
        if (error)
            return false;
        select.mask = 0;
        xcb_input_xi_select_events(c, conn.root(), 1, &select.head);
        xcb_flush(c);
        return true;
    });
}

bool X11PermissionProbe::accessibilityTrusted() { return inputListeningAllowed(); }

} // namespace daderuz::platform
