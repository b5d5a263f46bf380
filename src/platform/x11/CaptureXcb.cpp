/*
 * Two lookups in the setup data that the X server sent on connecting: the bits per pixel for an
 * image depth, and a screen's visual by its id.
 */
#include "platform/x11/CaptureXcb.h"

namespace daderuz::platform::x11 {

int bitsPerPixel(xcb_connection_t* c, uint8_t depth)
{
    const xcb_setup_t* setup = xcb_get_setup(c);
    xcb_format_iterator_t it = xcb_setup_pixmap_formats_iterator(setup);
    // The first pixmap format with a matching depth wins. Only the setup data held by the
    // connection is read, with no request to the server.
    for (; it.rem; xcb_format_next(&it))
        if (it.data->depth == depth)
            return it.data->bits_per_pixel;
    return 0;
}

xcb_visualtype_t* findVisual(xcb_screen_t* screen, xcb_visualid_t id)
{
    // Walks every allowed depth of the screen and each visual under it. The returned pointer
    // points into the screen's setup data.
    for (xcb_depth_iterator_t d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d))
        for (xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
            if (v.data->visual_id == id)
                return v.data;
    return nullptr;
}

} // namespace daderuz::platform::x11
