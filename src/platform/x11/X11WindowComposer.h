// Leaves given windows out of the captured picture. While it exists, every
// top-level window is redirected (automatically: the server still shows them
// as usual) so that each keeps its own pixmap; the areas the left-out windows
// cover are then painted anew from the pixmaps of the other windows in
// stacking order, over the desktop's own picture (X11RootBackground), as a
// compositing manager paints them.
//
// Redirected windows draw into pixmaps of their own; the root hears of it
// only when the server paints them onto it, and that painting is not always
// reported as the root's damage (when the pointer moves in the same moment,
// the server's software cursor paints them as a drawing of its own, which
// Damage keeps to itself). So while it redirects, the composer can watch the
// windows (watchWindows()): every top-level window carries a damage object
// of its own, and changes of the window tree are followed.
//
// Used by the screen capture thread only; the connection must outlive it.
#pragma once

#include "base/Result.h"
#include "platform/x11/X11ImageReader.h"
#include "platform/x11/X11RootBackground.h"
#include "platform/x11/X11ShareableContent.h"

#include <xcb/render.h>
#include <xcb/xcb.h>

#include <QRect>

#include <xcb/damage.h>
#include <xcb/xfixes.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace daderuz::platform::x11 {

class X11WindowComposer {
public:
    // Fails when the server lacks Composite 0.2 or Render; the caller then
    // captures the root as it is.
    static base::Result<std::unique_ptr<X11WindowComposer>> create(XcbConnection& conn,
                                                                   std::vector<uint32_t> excludedWindows,
                                                                   const QRect& captureRect);
    ~X11WindowComposer();
    X11WindowComposer(const X11WindowComposer&) = delete;
    X11WindowComposer& operator=(const X11WindowComposer&) = delete;

    // Reads the window tree; returns the areas (root pixels, within the
    // capture rectangle, not overlapping) that left-out windows cover now.
    // While watching, the tree is read again only after the server told of
    // a change to it: the tree as last read is kept in between, sparing the
    // server a tree walk on every tick.
    std::vector<QRect> update();

    // Starts watching the windows; Damage and XFixes must be initialised on
    // the connection. `damageNotify` is the event code of DamageNotify.
    void watchWindows(uint8_t damageNotify);
    // Looks at an event of the capture connection: true when a top-level
    // window drew, appeared, moved, restacked or went, so that the tick must
    // call update() and takeDamage().
    bool handleEvent(const xcb_generic_event_t* event);
    // After update(): adds what the top-level windows drew since the last
    // call, in root pixels, to `shown` (windows kept in the picture; the
    // whole capture rectangle when the wallpaper changed or a kept window
    // appeared, moved, restacked or went) and to `hidden` (left-out windows).
    void takeDamage(xcb_xfixes_region_t shown, xcb_xfixes_region_t hidden);

    // Paints `areas` of `frame` (the capture rectangle's pixels, rows of
    // `stride` bytes) from the other windows, as read by the last update().
    base::VoidResult compose(const std::vector<QRect>& areas, X11ImageReader& reader, uint8_t* frame, int stride);

    // compose() in two steps, so that its requests travel with the screen's
    // read and one wait serves both (each wait is a wake-up of the capture
    // thread, which a busy machine delays): send() sends the painting of
    // `areas` and, with shared memory, the reads of the result; finish()
    // waits for them and copies the pixels into `frame`.
    struct Composition {
        struct Part {
            QRect area;
            uint32_t offset = 0; // in the reader's own block
            xcb_shm_get_image_cookie_t read{};
        };
        std::vector<Part> parts;
        bool sent = false; // else finish() paints and reads each area itself
    };
    Composition send(const std::vector<QRect>& areas, X11ImageReader& reader);
    base::VoidResult finish(const Composition& composition, X11ImageReader& reader, uint8_t* frame, int stride);

    // Reads the tree and composes the areas of our windows once into
    // `frame`, before the capture's clock starts: the server's first work
    // for them (the desktop's source read, our background window made and
    // filled, fresh pages of the pixmaps and memory written) is then done, and
    // the first picture costs what any later one does. Waits for the server.
    base::VoidResult prepare(X11ImageReader& reader, uint8_t* frame, int stride);

private:
    struct Format {
        xcb_render_pictformat_t format = 0;
        bool hasAlpha = false;
    };
    struct Window {
        TopLevel top;
        bool excluded = false;
    };

    X11WindowComposer(XcbConnection& conn, std::vector<uint32_t> excluded, const QRect& rect);
    base::VoidResult setUp();
    std::vector<xcb_window_t> excludedTopLevels();
    void watchTree();
    [[nodiscard]] const Window* find(xcb_window_t window) const;
    [[nodiscard]] std::vector<X11RootBackground::ShownWindow> shownWindows() const;
    // Sends the painting of `area` into the scratch pixmap, its corner at 0,0.
    void paint(const QRect& area, const std::vector<X11RootBackground::ShownWindow>& onScreen);

    XcbConnection& m_conn;
    xcb_connection_t* m_c;
    xcb_screen_t* m_screen;
    const std::vector<uint32_t> m_excluded;
    const QRect m_captureRect;
    std::map<xcb_visualid_t, Format> m_formats;
    Format m_rootFormat;
    bool m_redirected = false;
    xcb_pixmap_t m_scratch = 0;
    xcb_render_picture_t m_scratchPicture = 0;
    // The desktop beneath; while watching, its properties are read again
    // only after they changed.
    std::unique_ptr<X11RootBackground> m_background;
    std::vector<Window> m_tree; // bottom first

    // Window watching: a damage object per top-level window, the windows
    // that reported damage since the last takeDamage(), and whether a kept
    // window changed its place in the tree.
    bool m_watching = false;
    uint8_t m_damageNotify = 0;
    std::map<xcb_window_t, xcb_damage_damage_t> m_damage;
    std::set<xcb_window_t> m_drawn;
    bool m_treeChanged = false;
    bool m_treeStale = true;   // a window of the tree was created, moved, restacked, shown, hidden or went
    std::vector<QRect> m_areas; // what update() found last
    xcb_xfixes_region_t m_windowDamage = 0;
    xcb_xfixes_region_t m_captureRegion = 0;
};

} // namespace daderuz::platform::x11
