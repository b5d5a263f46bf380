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
// it is cleared before every painting, so a new colour shows at once. Its
// place lies a multiple of 256 pixels from the captured area, so tiles up to
// that size keep their phase.
//
// Requires Composite and Render, and the root's children redirected for as
// long as it exists. Used by the capture thread only, through
// X11WindowComposer; the connection must outlive it.
#pragma once

#include <xcb/render.h>
#include <xcb/xcb.h>

#include <QRect>

#include <optional>

namespace daderuz::platform::x11 {

class XcbConnection;

class X11RootBackground {
public:
    X11RootBackground(XcbConnection& conn, const QRect& captureRect, xcb_render_pictformat_t rootFormat);
    ~X11RootBackground();
    X11RootBackground(const X11RootBackground&) = delete;
    X11RootBackground& operator=(const X11RootBackground&) = delete;

    // True when `atom`, a property of the root, names the background.
    [[nodiscard]] bool isBackgroundProperty(xcb_atom_t atom) const;
    // The properties are read again before the next painting.
    void invalidate();

    // Paints the background of `area` (root pixels, within the capture
    // rectangle) into `target`, its corner at `targetCorner`.
    void paint(const QRect& area, xcb_render_picture_t target, QPoint targetCorner);

    // Our own window that holds the root's background (none before the
    // first painting that needed it): no window of the desktop.
    [[nodiscard]] xcb_window_t ownWindow() const { return m_window; }

private:
    // A pixmap of the root's depth named by the property, or none.
    xcb_pixmap_t namedPixmap(xcb_atom_t property);
    void readSource();
    void showWindow();
    void releaseSource();

    xcb_connection_t* m_c;
    xcb_screen_t* m_screen;
    const QRect m_captureRect;
    const xcb_render_pictformat_t m_rootFormat;
    xcb_atom_t m_rootPixmapAtom = XCB_ATOM_NONE;
    xcb_atom_t m_setRootAtom = XCB_ATOM_NONE;
    // What is painted from: a named pixmap's picture (repeating from the
    // root's corner), or, without one, the window's.
    std::optional<xcb_render_picture_t> m_source; // read again when empty
    bool m_fromWindow = false;
    xcb_window_t m_window = XCB_NONE;
    xcb_pixmap_t m_windowPixmap = XCB_NONE;
    xcb_render_picture_t m_windowPicture = XCB_NONE;
    QPoint m_windowCorner; // the window's place on the root
};

} // namespace daderuz::platform::x11
