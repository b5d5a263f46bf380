// The desktop's own picture, painted where a left-out window hides it, as a
// compositing manager paints the desktop: the pixmap the root's
// "_XROOTPMAP_ID" property names (wallpaper programs set it), else the one
// "_XSETROOT_ID" names, else the root window's background as the server
// paints it (a colour set with `xsetroot -solid`, or a tile).
//
// A named pixmap counts only while it exists and has the root's depth
// (xsetroot keeps a 1×1 bitmap under "_XSETROOT_ID" that is no picture).
// No request reads a window's background, so the last is read through a
// window of our own: an override-redirect window off the screen whose
// background is its parent's, the root's. While the root's children are
// redirected it has a pixmap of its own, even off the screen, which the
// server fills with the root's background whenever the window is cleared;
// it is cleared before every painting, so a new colour shows at once. It
// covers only the part of the captured area where the desktop was painted
// so far (the server paints all of it when it maps, and keeps its pixmap):
// for the control bar a strip, not a second screen. It grows when an area
// outside it is painted. Its place lies a multiple of 256 pixels from that
// part, so tiles up to that size keep their phase.
//
// While a compositing manager runs (it owns the screen's "_NET_WM_CM_S<n>"
// selection) the server paints no background of the root: the manager
// paints the desktop itself, in a colour of its own where no property names
// a pixmap. That colour is then read from a point of the screen where no
// window stands, or only left-out windows of ours that are clear there (the
// overlay of an area recording covers the screen, clear but for its frame).
//
// Requires Composite and Render, and the root's children redirected for as
// long as it exists. Used by the capture thread only, through
// X11WindowComposer; the connection must outlive it.
#pragma once

#include <xcb/render.h>
#include <xcb/xcb.h>

#include <QRect>

#include <optional>
#include <vector>

namespace daderuz::platform::x11 {

class XcbConnection;

class X11RootBackground {
public:
    // A window on the screen, as the desktop's colour is looked for.
    struct ShownWindow {
        xcb_window_t window = XCB_NONE;
        QRect outer;         // root pixels, with the border
        int borderWidth = 0;
        bool clearable = false; // left out of the picture and with an alpha channel
    };

    X11RootBackground(XcbConnection& conn, const QRect& captureRect, xcb_render_pictformat_t rootFormat);
    ~X11RootBackground();
    X11RootBackground(const X11RootBackground&) = delete;
    X11RootBackground& operator=(const X11RootBackground&) = delete;

    // True when `atom`, a property of the root, names the background.
    [[nodiscard]] bool isBackgroundProperty(xcb_atom_t atom) const;
    // The properties are read again before the next painting.
    void invalidate();

    // Paints the background of `area` (root pixels, within the capture
    // rectangle) into `target`, its corner at `targetCorner`. `windows` are
    // the windows on the screen (where the desktop is hidden).
    void paint(const QRect& area, xcb_render_picture_t target, QPoint targetCorner,
               const std::vector<ShownWindow>& windows);
    // Reads what the desktop is painted from and, where that is our window,
    // makes it cover `areas` now: the server's work of a first painting
    // (reading properties, mapping and filling the window) is done before
    // it is needed.
    void prepare(const std::vector<QRect>& areas, const std::vector<ShownWindow>& windows);

    // Whether `window` is (or was) our own window that holds the root's
    // background: no window of the desktop, and its creation, mapping and
    // destruction change nothing on the screen.
    [[nodiscard]] bool isOwnWindow(xcb_window_t window) const;

private:
    // A pixmap of the root's depth named by the property, or none.
    xcb_pixmap_t namedPixmap(xcb_atom_t property);
    void readSource(const std::vector<ShownWindow>& windows);
    // The colour a compositing manager paints the desktop in, when one runs
    // and some of the desktop shows.
    std::optional<xcb_render_color_t> compositedDesktopColour(const std::vector<ShownWindow>& windows);
    // Whether `window` is fully transparent at `point` (root pixels).
    bool clearAt(const ShownWindow& window, QPoint point);
    // Makes our window cover `area` (root pixels) as well as what it covered.
    void showWindow(const QRect& area);
    void destroyWindow();
    void releaseSource();

    xcb_connection_t* m_c;
    xcb_screen_t* m_screen;
    const QRect m_captureRect;
    const xcb_render_pictformat_t m_rootFormat;
    xcb_atom_t m_rootPixmapAtom = XCB_ATOM_NONE;
    xcb_atom_t m_setRootAtom = XCB_ATOM_NONE;
    xcb_atom_t m_managerAtom = XCB_ATOM_NONE;
    // What is painted from: a named pixmap's picture (repeating from the
    // root's corner), a compositing manager's colour, or the window's
    // picture.
    std::optional<xcb_render_picture_t> m_source; // read again when empty
    std::optional<xcb_render_color_t> m_colour;
    bool m_fromWindow = false;
    xcb_window_t m_window = XCB_NONE;
    xcb_pixmap_t m_windowPixmap = XCB_NONE;
    xcb_render_picture_t m_windowPicture = XCB_NONE;
    QRect m_windowArea;   // the part of the captured area the window stands for
    QPoint m_windowCorner; // the window's place on the root
    std::vector<xcb_window_t> m_ownWindows; // every window we made, newest last
};

} // namespace daderuz::platform::x11
