// Another program on the desktop, for the tests of what the capture shows
// beneath our windows: it sets the root's background as xsetroot and
// wallpaper programs do and maps plain windows of its own. It reads commands
// from standard input, one a line, and answers each on standard output once
// the server has handled it:
//
//   window X Y W H RRGGBB       a mapped override-redirect window  -> "window <id>"
//   colour RRGGBB               the root's background colour      -> "ok"
//   tile A B SIDE               the root's background: a checker of squares
//                               SIDE wide in colours A and B       -> "ok"
//   wallpaper A B SIDE PROPERTY that checker, a pixmap named by the root's
//                               PROPERTY (the root's own background
//                               stays: "tile" sets that)           -> "ok"
//   bitmap PROPERTY             a 1x1 bitmap named by PROPERTY, as xsetroot
//                               keeps one                          -> "ok"
//   forget                      the properties gone, a black root  -> "ok"
//   compositor                  waits (10 s at most) until a compositing
//                               manager owns the screen's selection -> "ok"
//                               or "none"
//   quit
//
// Pixmaps and windows live as long as the program.
#include "support/DesktopPainter.h"

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

xcb_connection_t* g_c = nullptr;
xcb_screen_t* g_screen = nullptr;

void syncWithServer() { std::free(xcb_get_input_focus_reply(g_c, xcb_get_input_focus(g_c), nullptr)); }

xcb_atom_t atom(const std::string& name)
{
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
        g_c, xcb_intern_atom(g_c, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(r);
    return a;
}

xcb_pixmap_t checkerPixmap(uint32_t a, uint32_t b, int side)
{
    const int size = 2 * side;
    const xcb_pixmap_t pixmap = xcb_generate_id(g_c);
    xcb_create_pixmap(g_c, g_screen->root_depth, pixmap, g_screen->root, static_cast<uint16_t>(size),
                      static_cast<uint16_t>(size));
    const xcb_gcontext_t gc = xcb_generate_id(g_c);
    xcb_create_gc(g_c, gc, pixmap, 0, nullptr);
    // B,G,R,X bytes: the 24-bit TrueColor layout of the test servers.
    std::vector<uint32_t> pixels(static_cast<size_t>(size) * static_cast<size_t>(size));
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            pixels[static_cast<size_t>(y * size + x)] = daderuz::test::checkerAt(a, b, side, x, y);
    xcb_put_image(g_c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, static_cast<uint16_t>(size),
                  static_cast<uint16_t>(size), 0, 0, 0, g_screen->root_depth,
                  static_cast<uint32_t>(pixels.size() * 4), reinterpret_cast<const uint8_t*>(pixels.data()));
    xcb_free_gc(g_c, gc);
    return pixmap;
}

void setRootBackground(uint32_t mask, uint32_t value)
{
    xcb_change_window_attributes(g_c, g_screen->root, mask, &value);
    xcb_clear_area(g_c, 0, g_screen->root, 0, 0, 0, 0);
}

void nameByProperty(const std::string& property, xcb_pixmap_t pixmap)
{
    xcb_change_property(g_c, XCB_PROP_MODE_REPLACE, g_screen->root, atom(property), XCB_ATOM_PIXMAP, 32, 1, &pixmap);
}

uint32_t hex(const std::string& s) { return static_cast<uint32_t>(std::strtoul(s.c_str(), nullptr, 16)); }

} // namespace

int main()
{
    int screen = 0;
    g_c = xcb_connect(nullptr, &screen);
    if (xcb_connection_has_error(g_c)) {
        std::cerr << "no X server\n";
        return 1;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(g_c));
    for (int i = 0; i < screen; ++i)
        xcb_screen_next(&it);
    g_screen = it.data;

    for (std::string line; std::getline(std::cin, line);) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        std::string answer = "ok";
        if (command == "window") {
            int x = 0, y = 0, w = 0, h = 0;
            std::string rgb;
            in >> x >> y >> w >> h >> rgb;
            const xcb_window_t window = xcb_generate_id(g_c);
            const uint32_t values[] = {hex(rgb), 1};
            xcb_create_window(g_c, XCB_COPY_FROM_PARENT, window, g_screen->root, static_cast<int16_t>(x),
                              static_cast<int16_t>(y), static_cast<uint16_t>(w), static_cast<uint16_t>(h), 0,
                              XCB_WINDOW_CLASS_INPUT_OUTPUT, g_screen->root_visual,
                              XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
            xcb_map_window(g_c, window);
            answer = "window " + std::to_string(window);
        } else if (command == "colour") {
            std::string rgb;
            in >> rgb;
            setRootBackground(XCB_CW_BACK_PIXEL, hex(rgb));
        } else if (command == "tile" || command == "wallpaper") {
            std::string a, b, property;
            int side = 8;
            in >> a >> b >> side >> property;
            const xcb_pixmap_t pixmap = checkerPixmap(hex(a), hex(b), side);
            if (command == "wallpaper")
                nameByProperty(property, pixmap);
            else
                setRootBackground(XCB_CW_BACK_PIXMAP, pixmap);
        } else if (command == "bitmap") {
            std::string property;
            in >> property;
            const xcb_pixmap_t pixmap = xcb_generate_id(g_c);
            xcb_create_pixmap(g_c, 1, pixmap, g_screen->root, 1, 1);
            nameByProperty(property, pixmap);
        } else if (command == "forget") {
            for (const char* property : {"_XROOTPMAP_ID", "_XSETROOT_ID"})
                xcb_delete_property(g_c, g_screen->root, atom(property));
            setRootBackground(XCB_CW_BACK_PIXEL, 0);
        } else if (command == "compositor") {
            const std::string selection = "_NET_WM_CM_S" + std::to_string(screen);
            const xcb_atom_t a = atom(selection);
            answer = "none";
            for (int i = 0; i < 200 && answer == "none"; ++i) {
                xcb_get_selection_owner_reply_t* owner =
                    xcb_get_selection_owner_reply(g_c, xcb_get_selection_owner(g_c, a), nullptr);
                if (owner && owner->owner != XCB_NONE)
                    answer = "ok";
                std::free(owner);
                if (answer == "none")
                    usleep(50'000);
            }
        } else if (command == "quit") {
            break;
        } else {
            answer = "unknown";
        }
        syncWithServer();
        std::cout << answer << std::endl;
    }
    xcb_disconnect(g_c);
    return 0;
}
