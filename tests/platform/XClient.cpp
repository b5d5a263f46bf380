/*
 * Drives an X server through one xcb connection to make and change test windows, properties, the
 * pointer and cursors. The constructor connects, finds the screen named by the display string, and
 * looks for a 32-bit TrueColor visual plus a colormap for translucent windows. Each public method
 * that changes server state sends its requests and then calls sync, so a test can inspect the
 * server right after the call returns. The connection is closed only in the destructor.
 */
#include "XClient.h"

#include <xcb/render.h>
#include <xcb/xfixes.h>
#include <xcb/xtest.h>

#include <cstdlib>

namespace daderuz::test {

XClient::XClient(const std::string& display)
{
    // xcb_connect writes the screen number from the display string here, so ":1.2" gives 2, and
    // the loop below steps the roots iterator that many times.
    int screen = 0;
    m_c = xcb_connect(display.c_str(), &screen);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_c));
    for (int i = 0; i < screen; ++i)
        xcb_screen_next(&it);
    m_screen = it.data;
    // Only depth-32 entries are scanned, and the !m_argbVisual check keeps the first TrueColor
    // visual found.
    for (xcb_depth_iterator_t d = xcb_screen_allowed_depths_iterator(m_screen); d.rem; xcb_depth_next(&d)) {
        if (d.data->depth != 32)
            continue;
        for (xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
            if (v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && !m_argbVisual)
                m_argbVisual = v.data->visual_id;
    }
    // A window whose visual differs from its parent's needs a colormap of that visual, so one is
    // made here and shared by every argb window.
    if (m_argbVisual) {
        m_argbColormap = xcb_generate_id(m_c);
        xcb_create_colormap(m_c, XCB_COLORMAP_ALLOC_NONE, m_argbColormap, m_screen->root, *m_argbVisual);
    }
}

XClient::~XClient() { xcb_disconnect(m_c); }

xcb_window_t XClient::window(const QRect& rect, uint32_t rgb, bool argb)
{
    const xcb_window_t w = xcb_generate_id(m_c);
    if (argb && m_argbVisual) {
        // Values follow the order of the mask bits: background, border pixel, override-redirect,
        // colormap. Alpha is forced to 0xff, so rgb 0x336699 becomes the opaque pixel 0xff336699.
        // The border pixel is set because a 32-bit window cannot take the root's border.
        const uint32_t values[] = {0xff000000u | rgb, 0, 1, m_argbColormap};
        xcb_create_window(m_c, 32, w, m_screen->root, static_cast<int16_t>(rect.x()), static_cast<int16_t>(rect.y()),
                          static_cast<uint16_t>(rect.width()), static_cast<uint16_t>(rect.height()), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, *m_argbVisual,
                          XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_COLORMAP,
                          values);
    } else {
        // Used when argb is false or no 32-bit visual exists. The window copies the root's depth
        // and visual, and rgb is used as the pixel unchanged.
        const uint32_t values[] = {rgb, 1};
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, w, m_screen->root, static_cast<int16_t>(rect.x()),
                          static_cast<int16_t>(rect.y()), static_cast<uint16_t>(rect.width()),
                          static_cast<uint16_t>(rect.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          m_screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    }
    xcb_map_window(m_c, w);
    sync();
    return w;
}

void XClient::fill(xcb_window_t w, uint32_t rgb)
{
    const uint32_t value = 0xff000000u | rgb;
    xcb_change_window_attributes(m_c, w, XCB_CW_BACK_PIXEL, &value);
    // A zero width and height clear the whole window, repainting it in the new background since
    // nothing else is drawn.
    xcb_clear_area(m_c, 0, w, 0, 0, 0, 0);
    sync();
}

void XClient::map(xcb_window_t w)
{
    xcb_map_window(m_c, w);
    sync();
}

void XClient::unmap(xcb_window_t w)
{
    xcb_unmap_window(m_c, w);
    sync();
}

void XClient::raise(xcb_window_t w)
{
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(m_c, w, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    sync();
}

xcb_atom_t XClient::atom(const std::string& name)
{
    // only_if_exists is 0, so a missing atom is created. A failed reply yields 0.
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
        m_c, xcb_intern_atom(m_c, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
    const xcb_atom_t a = r ? r->atom : 0;
    std::free(r);
    return a;
}

void XClient::setProperty(xcb_window_t w, const std::string& name, const std::string& type,
                          const std::vector<uint8_t>& bytes, int format)
{
    // The element count is bits over format, so 12 bytes at format 32 give 12*8/32 = 3 elements.
    xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, w, atom(name), atom(type), static_cast<uint8_t>(format),
                        static_cast<uint32_t>(bytes.size() * 8 / static_cast<size_t>(format)), bytes.data());
    sync();
}

void XClient::setAtomProperty(xcb_window_t w, const std::string& name, const std::string& atomValue)
{
    const xcb_atom_t value = atom(atomValue);
    xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, w, atom(name), XCB_ATOM_ATOM, 32, 1, &value);
    sync();
}

void XClient::warpPointer(int x, int y)
{
    xcb_warp_pointer(m_c, XCB_NONE, m_screen->root, 0, 0, 0, 0, static_cast<int16_t>(x), static_cast<int16_t>(y));
    sync();
}

void XClient::defineCursor(xcb_window_t w, uint16_t glyph)
{
    const xcb_font_t font = xcb_generate_id(m_c);
    xcb_open_font(m_c, font, 6, "cursor");
    const xcb_cursor_t cursor = xcb_generate_id(m_c);
    // The mask is glyph + 1, the next glyph in the cursor font, which is why the glyph must be
    // even. The foreground is black and the background white.
    xcb_create_glyph_cursor(m_c, cursor, font, font, glyph, glyph + 1, 0, 0, 0, 0xffff, 0xffff, 0xffff);
    xcb_change_window_attributes(m_c, w, XCB_CW_CURSOR, &cursor);
    xcb_free_cursor(m_c, cursor);
    xcb_close_font(m_c, font);
    sync();
}

void XClient::defineAnimatedCursor(xcb_window_t w, const std::string& name, const std::vector<uint32_t>& delaysMs)
{
    // Render 0.11 and XFixes 4.0 are announced before their requests are used. Only the replies
    // are discarded.
    std::free(xcb_render_query_version_reply(m_c, xcb_render_query_version(m_c, 0, 11), nullptr));
    std::free(xcb_xfixes_query_version_reply(m_c, xcb_xfixes_query_version(m_c, 4, 0), nullptr));
    xcb_render_pictformat_t format = 0;
    xcb_render_query_pict_formats_reply_t* formats =
        xcb_render_query_pict_formats_reply(m_c, xcb_render_query_pict_formats(m_c), nullptr);
    // Finds a 32-bit ARGB format, alpha in the top byte and red at bit 16, which matches the pixel
    // words written below. The format stays 0 if none exists.
    for (auto it = xcb_render_query_pict_formats_formats_iterator(formats); it.rem && !format;
         xcb_render_pictforminfo_next(&it)) {
        const xcb_render_pictforminfo_t& f = *it.data;
        if (f.type == XCB_RENDER_PICT_TYPE_DIRECT && f.depth == 32 && f.direct.alpha_mask == 0xff &&
            f.direct.alpha_shift == 24 && f.direct.red_shift == 16)
            format = f.id;
    }
    std::free(formats);

    constexpr int kSide = 20;
    std::vector<xcb_render_animcursorelt_t> frames;
    for (size_t i = 0; i < delaysMs.size(); ++i) {
        const xcb_pixmap_t pixmap = xcb_generate_id(m_c);
        xcb_create_pixmap(m_c, 32, pixmap, m_screen->root, kSide, kSide);
        const xcb_gcontext_t gc = xcb_generate_id(m_c);
        xcb_create_gc(m_c, gc, pixmap, 0, nullptr);
        std::vector<uint32_t> pixels(kSide * kSide);
        for (int p = 0; p < kSide * kSide; ++p) // a dark column that moves from frame to frame
            pixels[static_cast<size_t>(p)] = p % kSide == static_cast<int>(i % kSide) ? 0xff000000u : 0xffffffffu;
        // 20 × 20 pixels of 4 bytes each give 1600 bytes at depth 32.
        xcb_put_image(m_c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, kSide, kSide, 0, 0, 0, 32,
                      static_cast<uint32_t>(pixels.size() * 4), reinterpret_cast<const uint8_t*>(pixels.data()));
        const xcb_render_picture_t picture = xcb_generate_id(m_c);
        xcb_render_create_picture(m_c, picture, pixmap, format, 0, nullptr);
        const xcb_cursor_t frame = xcb_generate_id(m_c);
        xcb_render_create_cursor(m_c, frame, picture, 4, 6);
        frames.push_back({frame, delaysMs[i]});
        // Only the frame cursor outlives the loop.
        xcb_render_free_picture(m_c, picture);
        xcb_free_gc(m_c, gc);
        xcb_free_pixmap(m_c, pixmap);
    }
    const xcb_cursor_t animation = xcb_generate_id(m_c);
    xcb_render_create_anim_cursor(m_c, animation, static_cast<uint32_t>(frames.size()), frames.data());
    // The XFixes name lets a reader of cursor images tell this cursor apart.
    xcb_xfixes_set_cursor_name(m_c, animation, static_cast<uint16_t>(name.size()), name.c_str());
    xcb_change_window_attributes(m_c, w, XCB_CW_CURSOR, &animation);
    // The window keeps its own reference, so the ids can be freed now.
    xcb_free_cursor(m_c, animation);
    for (const auto& f : frames)
        xcb_free_cursor(m_c, f.cursor);
    sync();
}

void XClient::fillAndMovePointer(xcb_window_t w, uint32_t rgb, int x, int y)
{
    const uint32_t value = 0xff000000u | rgb;
    xcb_change_window_attributes(m_c, w, XCB_CW_BACK_PIXEL, &value);
    xcb_clear_area(m_c, 0, w, 0, 0, 0, 0);
    // Detail 0 makes the motion absolute on the root. It is queued behind the clear, and sync
    // sends both in one batch.
    xcb_test_fake_input(m_c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_screen->root, static_cast<int16_t>(x),
                        static_cast<int16_t>(y), 0);
    sync();
}

// GetInputFocus is a cheap request with a reply. Because the server handles requests in order, its
// reply arrives only after every earlier request is done. Errors from earlier requests are not
// checked.
void XClient::sync() { std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); }

} // namespace daderuz::test
