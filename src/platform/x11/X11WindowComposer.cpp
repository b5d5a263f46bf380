/*
 * Produces the capture rectangle's picture with chosen windows left out. Every child of the root
 * is redirected automatically, so each window's contents stay reachable as a pixmap. For each area
 * covered by an excluded top-level, X11RootBackground paints the background into a scratch pixmap,
 * and the kept viewable windows are composited onto it bottom to top with Render. X11ImageReader
 * then reads the result into that area of the frame, either one area at a time or all sent ahead
 * into its shared patch block (send, then finish). update() rebuilds the tree and excluded areas
 * on every call until watchWindows(); after that, only events handled by handleEvent() mark them
 * stale, and takeDamage() hands out the accumulated damage as shown and hidden regions.
 */
#include "platform/x11/X11WindowComposer.h"

#include "platform/CaptureStream.h"

#include <xcb/composite.h>
#include <xcb/shape.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cstring>

namespace daderuz::platform::x11 {

namespace {

// Every failure of set-up is reported as an unsupported screen.
std::unexpected<base::Error> unsupported(std::string message)
{
    return base::fail(kCaptureErrorDomain, static_cast<int>(CaptureErrorCode::unsupportedScreen), std::move(message));
}

bool hasExtension(xcb_connection_t* c, xcb_extension_t* ext)
{
    const xcb_query_extension_reply_t* data = xcb_get_extension_data(c, ext);
    return data && data->present;
}

// Joins overlapping areas into their bounding rectangles until none overlap.
void mergeOverlapping(std::vector<QRect>& areas)
{
    // A merge restarts the scan, since the grown rectangle may now reach one it was already
    // checked against. A (0,0 10x10), B (20,0 10x10) and C (5,0 20x5) give A∪C = (0,0 25x10),
    // which then meets B, ending as (0,0 30x10). The result may cover pixels no input covered.
    for (bool merged = true; merged;) {
        merged = false;
        for (size_t i = 0; i < areas.size() && !merged; ++i) {
            for (size_t j = i + 1; j < areas.size(); ++j) {
                if (areas[i].intersects(areas[j])) {
                    areas[i] = areas[i].united(areas[j]);
                    areas.erase(areas.begin() + static_cast<ptrdiff_t>(j));
                    merged = true;
                    break;
                }
            }
        }
    }
}

} // namespace

base::Result<std::unique_ptr<X11WindowComposer>> X11WindowComposer::create(XcbConnection& conn,
                                                                          std::vector<uint32_t> excludedWindows,
                                                                          const QRect& captureRect)
{
    // The composer is built and set up in one step. On failure it is destroyed at once, and its
    // destructor releases only what setUp reached, as it tests each flag and id first.
    std::unique_ptr<X11WindowComposer> composer(new X11WindowComposer(conn, std::move(excludedWindows), captureRect));
    if (auto ok = composer->setUp(); !ok)
        return std::unexpected(ok.error());
    return composer;
}

X11WindowComposer::X11WindowComposer(XcbConnection& conn, std::vector<uint32_t> excluded, const QRect& rect)
    : m_conn(conn), m_c(conn.get()), m_screen(conn.screen()), m_excluded(std::move(excluded)), m_captureRect(rect)
{
}

base::VoidResult X11WindowComposer::setUp()
{
    if (!hasExtension(m_c, &xcb_composite_id))
        return unsupported("the X server has no Composite extension");
    if (!hasExtension(m_c, &xcb_render_id) || !hasExtension(m_c, &xcb_xfixes_id))
        return unsupported("the X server has no Render or XFixes extension");
    ReplyPtr<xcb_composite_query_version_reply_t> composite(
        xcb_composite_query_version_reply(m_c, xcb_composite_query_version(m_c, 0, 4), nullptr));
    // Composite 0.2 is the first version with NameWindowPixmap, which paint() relies on.
    if (!composite || (composite->major_version == 0 && composite->minor_version < 2))
        return unsupported("the X server's Composite extension cannot name window pixmaps");
    ReplyPtr<xcb_render_query_version_reply_t> render(
        xcb_render_query_version_reply(m_c, xcb_render_query_version(m_c, 0, 11), nullptr));
    ReplyPtr<xcb_xfixes_query_version_reply_t> xfixes(
        xcb_xfixes_query_version_reply(m_c, xcb_xfixes_query_version(m_c, 5, 0), nullptr));
    if (!render || !xfixes || xfixes->major_version < 2)
        return unsupported("the X server's Render or XFixes extension is too old");

    ReplyPtr<xcb_render_query_pict_formats_reply_t> formats(
        xcb_render_query_pict_formats_reply(m_c, xcb_render_query_pict_formats(m_c), nullptr));
    if (!formats)
        return unsupported("the X server lists no picture formats");
    // A format has alpha when its direct alpha mask is non-zero; each visual of each screen and
    // depth is then mapped to its format and that flag.
    std::map<xcb_render_pictformat_t, bool> alphaOf;
    for (auto it = xcb_render_query_pict_formats_formats_iterator(formats.get()); it.rem;
         xcb_render_pictforminfo_next(&it))
        alphaOf[it.data->id] = it.data->direct.alpha_mask != 0;
    for (auto s = xcb_render_query_pict_formats_screens_iterator(formats.get()); s.rem; xcb_render_pictscreen_next(&s))
        for (auto d = xcb_render_pictscreen_depths_iterator(s.data); d.rem; xcb_render_pictdepth_next(&d))
            for (auto v = xcb_render_pictdepth_visuals_iterator(d.data); v.rem; xcb_render_pictvisual_next(&v))
                m_formats[v.data->visual] = Format{v.data->format, alphaOf[v.data->format]};
    auto root = m_formats.find(m_screen->root_visual);
    if (root == m_formats.end())
        return unsupported("the root visual has no picture format");
    m_rootFormat = root->second;

    // The checked request waits for the server's answer, so a refusal is known here rather than
    // arriving later as an asynchronous error. Automatic redirection leaves the server painting
    // the screen itself, so reads of the root are unchanged.
    ReplyPtr<xcb_generic_error_t> error(xcb_request_check(
        m_c, xcb_composite_redirect_subwindows_checked(m_c, m_screen->root, XCB_COMPOSITE_REDIRECT_AUTOMATIC)));
    if (error)
        return unsupported("the X server refused to redirect the windows");
    m_redirected = true;

    m_scratch = xcb_generate_id(m_c);
    // The scratch pixmap has the capture rectangle's size at root depth; every area is a part of
    // that rectangle, so any of them fits at its origin.
    xcb_create_pixmap(m_c, m_screen->root_depth, m_scratch, m_screen->root,
                      static_cast<uint16_t>(m_captureRect.width()), static_cast<uint16_t>(m_captureRect.height()));
    m_scratchPicture = xcb_generate_id(m_c);
    xcb_render_create_picture(m_c, m_scratchPicture, m_scratch, m_rootFormat.format, 0, nullptr);
    m_background = std::make_unique<X11RootBackground>(m_conn, m_captureRect, m_rootFormat.format);
    // Nothing above waits for an answer, so the flush sends the pixmap and picture requests now.
    xcb_flush(m_c);
    return {};
}

X11WindowComposer::~X11WindowComposer()
{
    // Event selection on the root is dropped first, so no tree events arrive while the objects are
    // released.
    if (m_watching) {
        const uint32_t none = XCB_EVENT_MASK_NO_EVENT;
        xcb_change_window_attributes(m_c, m_screen->root, XCB_CW_EVENT_MASK, &none);
        // Objects of windows destroyed meanwhile are gone with them; the
        // errors for those are never read.
        for (const auto& [window, damage] : m_damage)
            xcb_damage_destroy(m_c, damage);
        for (xcb_xfixes_region_t r : {m_windowDamage, m_captureRegion})
            xcb_xfixes_destroy_region(m_c, r);
    }
    // The background goes before the scratch picture and pixmap, and redirection is undone last.
    m_background.reset();
    if (m_scratchPicture)
        xcb_render_free_picture(m_c, m_scratchPicture);
    if (m_scratch)
        xcb_free_pixmap(m_c, m_scratch);
    if (m_redirected)
        xcb_composite_unredirect_subwindows(m_c, m_screen->root, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    xcb_flush(m_c);
}

std::vector<xcb_window_t> X11WindowComposer::excludedTopLevels()
{
    // Walk up from each client window to the child of the root that holds it
    // (its window manager frame, or itself), one tree level per round trip.
    std::vector<xcb_window_t> found;
    std::vector<xcb_window_t> pending(m_excluded.begin(), m_excluded.end());
    // Each level sends all its queries before reading answers. Example: client C sits in frame F,
    // a child of the root. At depth 0, C's parent is F, so F is queued; at depth 1, F's parent is
    // the root, so F is found. Windows that are gone, or still below the root after 8 levels, are
    // dropped.
    for (int depth = 0; depth < 8 && !pending.empty(); ++depth) {
        std::vector<xcb_query_tree_cookie_t> cookies;
        for (xcb_window_t w : pending)
            cookies.push_back(xcb_query_tree(m_c, w));
        std::vector<xcb_window_t> next;
        for (size_t i = 0; i < pending.size(); ++i) {
            ReplyPtr<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(m_c, cookies[i], nullptr));
            if (!tree || tree->parent == XCB_NONE) // gone, or the root itself
                continue;
            if (tree->parent == m_screen->root)
                found.push_back(pending[i]);
            else
                next.push_back(tree->parent);
        }
        pending = std::move(next);
    }
    return found;
}

std::vector<QRect> X11WindowComposer::update()
{
    // While watching, the cached areas stand until an event marks the tree stale; without
    // watching, every call reads the tree anew.
    if (m_watching && !m_treeStale)
        return m_areas;
    m_treeStale = false;
    const std::vector<xcb_window_t> excluded = excludedTopLevels();
    m_tree.clear();
    std::vector<QRect> areas;
    for (const TopLevel& top : readTopLevels(m_c, m_screen->root)) {
        // Our own background window is neither painted nor left out.
        if (m_background->isOwnWindow(top.window))
            continue;
        const bool left = std::find(excluded.begin(), excluded.end(), top.window) != excluded.end();
        if (left && top.viewable) {
            const QRect area = top.outer.intersected(m_captureRect);
            if (!area.isEmpty())
                areas.push_back(area);
        }
        m_tree.push_back({top, left});
    }
    mergeOverlapping(areas);
    // Damage objects follow the tree only while watching.
    if (m_watching)
        watchTree();
    m_areas = areas;
    return areas;
}

void X11WindowComposer::watchWindows(uint8_t damageNotify)
{
    m_watching = true;
    // `damageNotify` is the DamageNotify event code on this connection, which handleEvent()
    // compares against.
    m_damageNotify = damageNotify;
    // Substructure notification on the root reports the creation, mapping, unmapping, destruction,
    // configuration, reparenting, gravity and circulation of top-levels; property changes report
    // the root's properties, among them the background ones.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(m_c, m_screen->root, XCB_CW_EVENT_MASK, &mask);
    // m_windowDamage is a scratch region reused per window by takeDamage(); m_captureRegion is the
    // whole capture rectangle, used when the whole picture must be retaken.
    m_windowDamage = xcb_generate_id(m_c);
    xcb_xfixes_create_region(m_c, m_windowDamage, 0, nullptr);
    m_captureRegion = xcb_generate_id(m_c);
    const xcb_rectangle_t all{static_cast<int16_t>(m_captureRect.x()), static_cast<int16_t>(m_captureRect.y()),
                              static_cast<uint16_t>(m_captureRect.width()),
                              static_cast<uint16_t>(m_captureRect.height())};
    xcb_xfixes_create_region(m_c, m_captureRegion, 1, &all);
    // The tree as it is now (the tree events above tell what comes after),
    // each window with its damage object; what they show is in the first
    // picture anyway, so their first damage is dropped.
    m_treeStale = true;
    update();
    m_drawn.clear();
    for (const auto& [window, damage] : m_damage)
        xcb_damage_subtract(m_c, damage, XCB_NONE, XCB_NONE);
    m_treeChanged = false;
}

void X11WindowComposer::watchTree()
{
    // A new window's damage object starts with all of the window that is
    // on screen, so a window that appeared is taken in full.
    for (const Window& w : m_tree) {
        if (m_damage.contains(w.top.window))
            continue;
        const xcb_damage_damage_t damage = xcb_generate_id(m_c);
        xcb_damage_create(m_c, damage, w.top.window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
        m_damage.emplace(w.top.window, damage);
        m_drawn.insert(w.top.window);
    }
    // Windows that left the tree: destroyed ones took their objects with
    // them (the error of this destroy is ignored), reparented ones did not.
    for (auto it = m_damage.begin(); it != m_damage.end();) {
        // Damage objects of windows still in the tree are kept.
        if (find(it->first)) {
            ++it;
            continue;
        }
        xcb_damage_destroy(m_c, it->second);
        m_drawn.erase(it->first);
        it = m_damage.erase(it);
    }
}

// A linear search in bottom-first order; the pointer stays valid until the next update() clears
// m_tree.
const X11WindowComposer::Window* X11WindowComposer::find(xcb_window_t window) const
{
    const auto it = std::find_if(m_tree.begin(), m_tree.end(), [&](const Window& w) { return w.top.window == window; });
    return it == m_tree.end() ? nullptr : &*it;
}

bool X11WindowComposer::handleEvent(const xcb_generic_event_t* event)
{
    // Returns true when the event concerned the composer and false for events it leaves to the
    // caller; before watchWindows() nothing is claimed.
    if (!m_watching)
        return false;
    // The top bit marks events sent by clients with SendEvent; it is masked off so those compare
    // equal too.
    const uint8_t type = event->response_type & 0x7f;
    if (type == m_damageNotify) {
        const auto* notify = reinterpret_cast<const xcb_damage_notify_event_t*>(event);
        if (!m_damage.contains(notify->drawable))
            return false; // the root's, or an object destroyed meanwhile
        m_drawn.insert(notify->drawable);
        return true;
    }
    // A kept window that shows, hides, moves or restacks changes the
    // picture even where nothing draws (what it uncovers is painted from
    // the pixmaps of the windows below). Windows not known yet get their
    // damage object at the next update(), which takes what they show.
    if (type == XCB_PROPERTY_NOTIFY) {
        // A new wallpaper shows where our windows are left out, which no
        // damage tells of: the next picture is taken whole.
        if (!m_background->isBackgroundProperty(reinterpret_cast<const xcb_property_notify_event_t*>(event)->atom))
            return false;
        m_background->invalidate();
        m_treeChanged = true;
        return true;
    }
    xcb_window_t window = XCB_NONE;
    bool mapping = false;
    switch (type) {
    case XCB_CREATE_NOTIFY:
        // Only new children of the root matter. A new window marks the tree stale but not changed,
        // as an unmapped window shows nothing; mapping it brings a MapNotify.
        if (reinterpret_cast<const xcb_create_notify_event_t*>(event)->parent != m_screen->root ||
            m_background->isOwnWindow(reinterpret_cast<const xcb_create_notify_event_t*>(event)->window))
            return false;
        m_treeStale = true;
        // A compositing manager that starts makes a window of its own, and
        // paints the desktop from then on (one that ends destroys it).
        m_background->invalidate();
        return true;
    case XCB_MAP_NOTIFY:
        window = reinterpret_cast<const xcb_map_notify_event_t*>(event)->window;
        mapping = true;
        break;
    case XCB_UNMAP_NOTIFY:
        window = reinterpret_cast<const xcb_unmap_notify_event_t*>(event)->window;
        break;
    case XCB_DESTROY_NOTIFY:
        window = reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window;
        m_background->invalidate();
        break;
    case XCB_CONFIGURE_NOTIFY:
        window = reinterpret_cast<const xcb_configure_notify_event_t*>(event)->window;
        break;
    case XCB_REPARENT_NOTIFY:
        window = reinterpret_cast<const xcb_reparent_notify_event_t*>(event)->window;
        break;
    case XCB_GRAVITY_NOTIFY:
        window = reinterpret_cast<const xcb_gravity_notify_event_t*>(event)->window;
        break;
    case XCB_CIRCULATE_NOTIFY:
        window = reinterpret_cast<const xcb_circulate_notify_event_t*>(event)->window;
        break;
    default:
        return false;
    }
    // Our background window shows nowhere; its coming and going (when it
    // grows) is no change of the desktop.
    if (m_background->isOwnWindow(window))
        return false;
    m_treeStale = true;
    // The whole picture is retaken only for a known kept window that is being mapped or was
    // viewable when last read. Changes of excluded windows only alter the areas, which the next
    // update() recomputes.
    if (const Window* w = find(window); w && !w->excluded && (mapping || w->top.viewable))
        m_treeChanged = true;
    return true;
}

void X11WindowComposer::takeDamage(xcb_xfixes_region_t shown, xcb_xfixes_region_t hidden)
{
    // Empties the damage of every window drawn since the last call and adds it, in root
    // coordinates, to the caller's `shown` or `hidden` region, depending on whether the window is
    // excluded. Neither region is cleared here, so both accumulate.
    for (xcb_window_t window : m_drawn) {
        const auto damage = m_damage.find(window);
        const Window* w = find(window);
        if (damage == m_damage.end() || !w)
            continue;
        // The scratch region is emptied so it holds only this window's damage; with no repair
        // region, the subtract moves the window's whole damage into it.
        xcb_xfixes_set_region(m_c, m_windowDamage, 0, nullptr);
        xcb_damage_subtract(m_c, damage->second, XCB_NONE, m_windowDamage);
        // An unviewable window's damage is still cleared but adds nothing. A viewable one at outer
        // (100,50) with border 2 moves damage (0,0 10x10) to (102,52 10x10).
        if (!w->top.viewable)
            continue;
        // The damage lies in the window's own coordinates, from the corner
        // inside its border.
        xcb_xfixes_translate_region(m_c, m_windowDamage, static_cast<int16_t>(w->top.outer.x() + w->top.borderWidth),
                                    static_cast<int16_t>(w->top.outer.y() + w->top.borderWidth));
        const xcb_xfixes_region_t into = w->excluded ? hidden : shown;
        xcb_xfixes_union_region(m_c, into, m_windowDamage, into);
    }
    m_drawn.clear();
    // A changed tree or background makes all of the capture rectangle shown damage.
    if (m_treeChanged)
        xcb_xfixes_union_region(m_c, shown, m_captureRegion, shown);
    m_treeChanged = false;
}

std::vector<X11RootBackground::ShownWindow> X11WindowComposer::shownWindows() const
{
    // Lists viewable windows bottom first; the flag is set only for excluded windows whose visual
    // has alpha.
    std::vector<X11RootBackground::ShownWindow> onScreen;
    for (const Window& w : m_tree) {
        if (!w.top.viewable)
            continue;
        const auto format = m_formats.find(w.top.visual);
        const bool alpha = format != m_formats.end() && format->second.hasAlpha;
        onScreen.push_back({w.top.window, w.top.outer, w.top.borderWidth, w.excluded && alpha});
    }
    return onScreen;
}

base::VoidResult X11WindowComposer::prepare(X11ImageReader& reader, uint8_t* frame, int stride)
{
    // Per frame: refreshes the tree and areas, lets the background prepare for them, then composes
    // and reads at once.
    const std::vector<QRect> areas = update();
    m_background->prepare(areas, shownWindows());
    return compose(areas, reader, frame, stride);
}

base::VoidResult X11WindowComposer::compose(const std::vector<QRect>& areas, X11ImageReader& reader, uint8_t* frame,
                                            int stride)
{
    return finish(send(areas, reader), reader, frame, stride);
}

void X11WindowComposer::paint(const QRect& area, const std::vector<X11RootBackground::ShownWindow>& onScreen)
{
    // Paints one area into the scratch pixmap, whose origin stands for the area's corner. The
    // background comes first, then each kept viewable window with a known format, bottom to top,
    // so upper windows cover lower ones.
    m_background->paint(area, m_scratchPicture, QPoint(0, 0), onScreen);
    for (const Window& w : m_tree) {
        const TopLevel& t = w.top;
        if (!t.viewable || w.excluded)
            continue;
        const QRect part = t.outer.intersected(area);
        if (part.isEmpty())
            continue;
        const auto format = m_formats.find(t.visual);
        if (format == m_formats.end())
            continue;
        // The window's pixmap is named afresh on each paint and freed after, so a resized window's
        // current contents are used.
        const xcb_pixmap_t pixmap = xcb_generate_id(m_c);
        xcb_composite_name_window_pixmap(m_c, t.window, pixmap);
        const xcb_render_picture_t picture = xcb_generate_id(m_c);
        xcb_render_create_picture(m_c, picture, pixmap, format->second.format, 0, nullptr);
        // Shaped windows (rounded panels without a compositor) show only
        // inside their bounding shape, which is relative to the window's
        // inner corner.
        const xcb_xfixes_region_t shape = xcb_generate_id(m_c);
        xcb_xfixes_create_region_from_window(m_c, shape, t.window, XCB_SHAPE_SK_BOUNDING);
        xcb_xfixes_set_picture_clip_region(m_c, m_scratchPicture, shape,
                                           static_cast<int16_t>(t.outer.x() + t.borderWidth - area.x()),
                                           static_cast<int16_t>(t.outer.y() + t.borderWidth - area.y()));
        // Alpha formats blend OVER what lies beneath; others are copied with SRC. Offsets: area
        // (200,100 300x200) and window outer (150,120 200x100) give part (200,120 150x100), read
        // from (50,0) of the window and written at (0,20) of the scratch.
        xcb_render_composite(m_c, format->second.hasAlpha ? XCB_RENDER_PICT_OP_OVER : XCB_RENDER_PICT_OP_SRC,
                             picture, XCB_NONE, m_scratchPicture, static_cast<int16_t>(part.x() - t.outer.x()),
                             static_cast<int16_t>(part.y() - t.outer.y()), 0, 0,
                             static_cast<int16_t>(part.x() - area.x()), static_cast<int16_t>(part.y() - area.y()),
                             static_cast<uint16_t>(part.width()), static_cast<uint16_t>(part.height()));
        // The clip is reset so the next window, and the background of the next area, are not cut
        // by this shape.
        xcb_xfixes_set_picture_clip_region(m_c, m_scratchPicture, XCB_NONE, 0, 0);
        xcb_xfixes_destroy_region(m_c, shape);
        xcb_render_free_picture(m_c, picture);
        xcb_free_pixmap(m_c, pixmap);
    }
}

X11WindowComposer::Composition X11WindowComposer::send(const std::vector<QRect>& areas, X11ImageReader& reader)
{
    if (!m_watching)
        m_background->invalidate(); // no events tell of its changes
    Composition composition;
    for (const QRect& area : areas)
        composition.parts.push_back({area});
    // Without shared memory or a patch block, the parts stay unsent and finish() paints and reads
    // each area synchronously.
    if (!reader.usesShm() || !reader.patch())
        return composition;
    // The server carries the requests out in order: each area is painted
    // into the scratch pixmap and read into its own part of the reader's
    // block before the next one is painted. The areas do not overlap, so
    // together they fit in a block of the capture rectangle's size.
    const std::vector<X11RootBackground::ShownWindow> onScreen = shownWindows();
    uint32_t offset = 0;
    for (Composition::Part& part : composition.parts) {
        paint(part.area, onScreen);
        part.offset = offset;
        part.read = reader.sendToPatch(m_scratch, QRect(0, 0, part.area.width(), part.area.height()), offset);
        // Parts are packed back to back at four bytes per pixel: areas of 100x50 and 20x10 get
        // offsets 0 and 20000.
        offset += static_cast<uint32_t>(part.area.width() * part.area.height() * 4);
    }
    composition.sent = true;
    return composition;
}

base::VoidResult X11WindowComposer::finish(const Composition& composition, X11ImageReader& reader, uint8_t* frame,
                                           int stride)
{
    // The window list is needed only for areas painted here.
    const std::vector<X11RootBackground::ShownWindow> onScreen =
        composition.sent ? std::vector<X11RootBackground::ShownWindow>{} : shownWindows();
    for (const Composition::Part& part : composition.parts) {
        const QRect& area = part.area;
        // The area's place in the frame, whose first row and column are the capture rectangle's
        // corner: capture x 100, area (150,20) and stride 7680 give 20*7680 + 50*4 = 153800.
        uint8_t* dst = frame + static_cast<ptrdiff_t>(area.y() - m_captureRect.y()) * stride +
                       static_cast<ptrdiff_t>(area.x() - m_captureRect.x()) * 4;
        if (!composition.sent) {
            paint(area, onScreen);
            if (auto ok = reader.readInto(m_scratch, QRect(0, 0, area.width(), area.height()), dst, stride); !ok)
                return ok;
            continue;
        }
        // Each part's read is awaited before its rows are used; a failure returns at once, with
        // earlier parts already copied.
        if (auto ok = reader.waitFor(part.read); !ok)
            return ok;
        const size_t rowBytes = static_cast<size_t>(area.width()) * 4;
        const uint8_t* src = reader.patch() + part.offset;
        // Patch rows are packed at width*4 bytes, while frame rows lie `stride` apart.
        for (int y = 0; y < area.height(); ++y)
            std::memcpy(dst + static_cast<ptrdiff_t>(y) * stride, src + static_cast<size_t>(y) * rowBytes, rowBytes);
    }
    return {};
}

} // namespace daderuz::platform::x11
