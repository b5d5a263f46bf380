#include "platform/x11/CaptureXcb.h"

namespace daderuz::platform::x11 {

ConnectionPtr connectDisplay(const std::string& displayName, int* screenNumber, std::string* error)
{
    int screen = 0;
    ConnectionPtr c(xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), &screen));
    if (!c || xcb_connection_has_error(c.get())) {
        if (error)
            *error = "cannot connect to the X server" + (displayName.empty() ? std::string() : " " + displayName);
        return nullptr;
    }
    if (screenNumber)
        *screenNumber = screen;
    return c;
}

xcb_screen_t* screenOf(xcb_connection_t* c, int screenNumber)
{
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; it.rem; ++i, xcb_screen_next(&it))
        if (i == screenNumber)
            return it.data;
    return nullptr;
}

xcb_atom_t internAtom(xcb_connection_t* c, std::string_view name)
{
    ReplyPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.data()), nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

int bitsPerPixel(xcb_connection_t* c, uint8_t depth)
{
    const xcb_setup_t* setup = xcb_get_setup(c);
    xcb_format_iterator_t it = xcb_setup_pixmap_formats_iterator(setup);
    for (; it.rem; xcb_format_next(&it))
        if (it.data->depth == depth)
            return it.data->bits_per_pixel;
    return 0;
}

xcb_visualtype_t* findVisual(xcb_screen_t* screen, xcb_visualid_t id)
{
    for (xcb_depth_iterator_t d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d))
        for (xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
            if (v.data->visual_id == id)
                return v.data;
    return nullptr;
}

} // namespace daderuz::platform::x11
