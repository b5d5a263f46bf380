#include "platform/x11/X11RootBackground.h"

#include "platform/x11/XcbConnection.h"

#include <xcb/composite.h>

#include <algorithm>
#include <string>

namespace daderuz::platform::x11 {

namespace {

// How far (a multiple of) our window lies from the captured area: tiles whose
// sides divide it show in the same phase there.
constexpr int kTilePeriod = 256;

int offScreenDistance(int end) { return (end + kTilePeriod - 1) / kTilePeriod * kTilePeriod; }

} // namespace

X11RootBackground::X11RootBackground(XcbConnection& conn, const QRect& captureRect, xcb_render_pictformat_t rootFormat)
    : m_c(conn.get()), m_screen(conn.screen()), m_captureRect(captureRect), m_rootFormat(rootFormat)
{
    m_rootPixmapAtom = conn.atom("_XROOTPMAP_ID");
    m_setRootAtom = conn.atom("_XSETROOT_ID");
    int screenNumber = 0;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(m_c)); it.rem && it.data->root != m_screen->root;
         xcb_screen_next(&it))
        ++screenNumber;
    m_managerAtom = conn.atom("_NET_WM_CM_S" + std::to_string(screenNumber));
}

X11RootBackground::~X11RootBackground()
{
    releaseSource();
    destroyWindow();
    xcb_flush(m_c);
}

void X11RootBackground::destroyWindow()
{
    if (m_windowPicture)
        xcb_render_free_picture(m_c, m_windowPicture);
    if (m_windowPixmap)
        xcb_free_pixmap(m_c, m_windowPixmap);
    if (m_window)
        xcb_destroy_window(m_c, m_window);
    m_windowPicture = XCB_NONE;
    m_windowPixmap = XCB_NONE;
    m_window = XCB_NONE;
    m_windowArea = QRect();
}

bool X11RootBackground::isOwnWindow(xcb_window_t window) const
{
    return window != XCB_NONE && std::find(m_ownWindows.begin(), m_ownWindows.end(), window) != m_ownWindows.end();
}

bool X11RootBackground::isBackgroundProperty(xcb_atom_t atom) const
{
    return atom != XCB_ATOM_NONE && (atom == m_rootPixmapAtom || atom == m_setRootAtom);
}

void X11RootBackground::invalidate() { releaseSource(); }

void X11RootBackground::releaseSource()
{
    if (m_source && *m_source != XCB_NONE && !m_fromWindow)
        xcb_render_free_picture(m_c, *m_source);
    m_source.reset();
    m_colour.reset();
    m_fromWindow = false;
}

xcb_pixmap_t X11RootBackground::namedPixmap(xcb_atom_t property)
{
    if (property == XCB_ATOM_NONE)
        return XCB_NONE;
    ReplyPtr<xcb_get_property_reply_t> prop(xcb_get_property_reply(
        m_c, xcb_get_property(m_c, 0, m_screen->root, property, XCB_ATOM_PIXMAP, 0, 1), nullptr));
    if (!prop || prop->type != XCB_ATOM_PIXMAP || xcb_get_property_value_length(prop.get()) < 4)
        return XCB_NONE;
    const xcb_pixmap_t pixmap = *static_cast<const xcb_pixmap_t*>(xcb_get_property_value(prop.get()));
    // A pixmap freed by its owner, or one of another depth, is no picture.
    ReplyPtr<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, pixmap), nullptr));
    if (!geometry || geometry->depth != m_screen->root_depth || geometry->width == 0 || geometry->height == 0)
        return XCB_NONE;
    return pixmap;
}

bool X11RootBackground::clearAt(const ShownWindow& window, QPoint point)
{
    const QPoint inside = point - window.outer.topLeft() - QPoint(window.borderWidth, window.borderWidth);
    const xcb_pixmap_t pixmap = xcb_generate_id(m_c);
    xcb_composite_name_window_pixmap(m_c, window.window, pixmap);
    ReplyPtr<xcb_get_image_reply_t> image(xcb_get_image_reply(
        m_c,
        xcb_get_image(m_c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, static_cast<int16_t>(inside.x()),
                      static_cast<int16_t>(inside.y()), 1, 1, ~0u),
        nullptr));
    xcb_free_pixmap(m_c, pixmap);
    // 32 bits of B,G,R,A: the alpha in the last byte.
    return image && image->depth == 32 && xcb_get_image_data_length(image.get()) >= 4 &&
           xcb_get_image_data(image.get())[3] == 0;
}

std::optional<xcb_render_color_t> X11RootBackground::compositedDesktopColour(const std::vector<ShownWindow>& windows)
{
    if (m_managerAtom == XCB_ATOM_NONE)
        return std::nullopt;
    ReplyPtr<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(m_c, xcb_get_selection_owner(m_c, m_managerAtom), nullptr));
    if (!owner || owner->owner == XCB_NONE)
        return std::nullopt;
    // Points of the desktop a few pixels from the screen's corners and from
    // the windows' corners, away from the shadows a manager may draw.
    const QRect screen(0, 0, m_screen->width_in_pixels, m_screen->height_in_pixels);
    const QRect inner = screen.adjusted(16, 16, -16, -16);
    std::vector<QPoint> candidates{inner.topLeft(), inner.topRight(), inner.bottomLeft(), inner.bottomRight(),
                                   inner.center()};
    for (const ShownWindow& w : windows) {
        const QRect around = w.outer.adjusted(-24, -24, 24, 24);
        candidates.insert(candidates.end(),
                          {around.topLeft(), around.topRight(), around.bottomLeft(), around.bottomRight()});
    }
    const auto desktopShowsAt = [&](QPoint p) {
        if (!screen.contains(p))
            return false;
        for (const ShownWindow& w : windows)
            if (w.outer.contains(p) && !(w.clearable && clearAt(w, p)))
                return false;
        return true;
    };
    const auto point = std::find_if(candidates.begin(), candidates.end(), desktopShowsAt);
    if (point == candidates.end())
        return std::nullopt;
    ReplyPtr<xcb_get_image_reply_t> image(xcb_get_image_reply(
        m_c,
        xcb_get_image(m_c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_screen->root, static_cast<int16_t>(point->x()),
                      static_cast<int16_t>(point->y()), 1, 1, ~0u),
        nullptr));
    if (!image || xcb_get_image_data_length(image.get()) < 4)
        return std::nullopt;
    // B,G,R,X bytes (the capture accepts no other layout).
    const uint8_t* bgr = xcb_get_image_data(image.get());
    const auto wide = [](uint8_t v) { return static_cast<uint16_t>(v * 0x101); };
    return xcb_render_color_t{wide(bgr[2]), wide(bgr[1]), wide(bgr[0]), 0xffff};
}

void X11RootBackground::readSource(const std::vector<ShownWindow>& windows)
{
    releaseSource();
    xcb_pixmap_t pixmap = namedPixmap(m_rootPixmapAtom);
    if (pixmap == XCB_NONE)
        pixmap = namedPixmap(m_setRootAtom);
    if (pixmap != XCB_NONE) {
        // The picture keeps the pixmap for as long as we paint from it, also
        // when its owner frees it before naming the next one.
        const xcb_render_picture_t picture = xcb_generate_id(m_c);
        const uint32_t repeat = XCB_RENDER_REPEAT_NORMAL;
        xcb_render_create_picture(m_c, picture, pixmap, m_rootFormat, XCB_RENDER_CP_REPEAT, &repeat);
        m_source = picture;
        return;
    }
    if ((m_colour = compositedDesktopColour(windows))) {
        m_source = XCB_NONE;
        return;
    }
    // Our window's picture; the window is made, or grown, when an area needs it.
    m_source = m_windowPicture;
    m_fromWindow = true;
}

void X11RootBackground::showWindow(const QRect& area)
{
    if (m_window && m_windowArea.contains(area))
        return;
    // A window cannot grow without the server painting it whole again:
    // one covering both replaces it.
    const QRect r = (m_window ? m_windowArea.united(area) : area).intersected(m_captureRect);
    destroyWindow();
    m_windowArea = r;
    // Off the screen, above and to the left of it, so that no one sees it.
    m_windowCorner = QPoint(r.x() - offScreenDistance(r.x() + r.width()), r.y() - offScreenDistance(r.y() + r.height()));
    m_window = xcb_generate_id(m_c);
    m_ownWindows.push_back(m_window);
    const uint32_t values[] = {XCB_BACK_PIXMAP_PARENT_RELATIVE, 1};
    xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_window, m_screen->root, static_cast<int16_t>(m_windowCorner.x()),
                      static_cast<int16_t>(m_windowCorner.y()), static_cast<uint16_t>(r.width()),
                      static_cast<uint16_t>(r.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, m_screen->root_visual,
                      XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(m_c, m_window);
    // The pixmap of a redirected window stays the same while it is mapped
    // and keeps its size.
    m_windowPixmap = xcb_generate_id(m_c);
    xcb_composite_name_window_pixmap(m_c, m_window, m_windowPixmap);
    m_windowPicture = xcb_generate_id(m_c);
    xcb_render_create_picture(m_c, m_windowPicture, m_windowPixmap, m_rootFormat, 0, nullptr);
    m_source = m_windowPicture;
}

void X11RootBackground::prepare(const std::vector<QRect>& areas, const std::vector<ShownWindow>& windows)
{
    if (!m_source)
        readSource(windows);
    if (!m_fromWindow || areas.empty())
        return;
    QRect all;
    for (const QRect& area : areas)
        all = all.united(area);
    showWindow(all);
}

void X11RootBackground::paint(const QRect& area, xcb_render_picture_t target, QPoint targetCorner,
                              const std::vector<ShownWindow>& windows)
{
    if (!m_source)
        readSource(windows);
    const auto width = static_cast<uint16_t>(area.width());
    const auto height = static_cast<uint16_t>(area.height());
    if (m_colour) {
        const xcb_rectangle_t all{static_cast<int16_t>(targetCorner.x()), static_cast<int16_t>(targetCorner.y()), width,
                                  height};
        xcb_render_fill_rectangles(m_c, XCB_RENDER_PICT_OP_SRC, target, *m_colour, 1, &all);
        return;
    }
    if (m_fromWindow) {
        // The server paints the root's background, as it is now, into the
        // window's pixmap: same place on the desktop's tiles, same phase.
        showWindow(area);
        const QPoint at = area.topLeft() - m_windowArea.topLeft();
        xcb_clear_area(m_c, 0, m_window, static_cast<int16_t>(at.x()), static_cast<int16_t>(at.y()), width, height);
        xcb_render_composite(m_c, XCB_RENDER_PICT_OP_SRC, *m_source, XCB_NONE, target, static_cast<int16_t>(at.x()),
                             static_cast<int16_t>(at.y()), 0, 0, static_cast<int16_t>(targetCorner.x()),
                             static_cast<int16_t>(targetCorner.y()), width, height);
        return;
    }
    xcb_render_composite(m_c, XCB_RENDER_PICT_OP_SRC, *m_source, XCB_NONE, target, static_cast<int16_t>(area.x()),
                         static_cast<int16_t>(area.y()), 0, 0, static_cast<int16_t>(targetCorner.x()),
                         static_cast<int16_t>(targetCorner.y()), width, height);
}

} // namespace daderuz::platform::x11
