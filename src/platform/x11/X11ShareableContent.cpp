/*
 * Lists what an X server offers for sharing: the displays RandR reports, and the root's
 * input-output children in stacking order, each named by its client window. The top-levels take
 * one wait, since all attribute and geometry requests are sent before any answer is read. Each
 * window then takes a breadth-first search for its WM_STATE client, followed by blocking property
 * reads for title, process id, class and window type. readShareableContent opens a connection of
 * its own for the given display name and turns a failed open into a connection error of the
 * capture domain.
 */
#include "platform/x11/X11ShareableContent.h"

#include "platform/CaptureStream.h"
#include "platform/x11/RandrDisplays.h"

#include <QString>

#include <algorithm>
#include <cstring>
#include <deque>

namespace daderuz::platform::x11 {

namespace {

struct Atoms {
    xcb_atom_t wmState, netWmName, utf8String, netWmPid, netWmWindowType, netWmWindowTypeDesktop;
};

Atoms internAtoms(XcbConnection& conn)
{
    return {conn.atom("WM_STATE"), conn.atom("_NET_WM_NAME"), conn.atom("UTF8_STRING"), conn.atom("_NET_WM_PID"),
            conn.atom("_NET_WM_WINDOW_TYPE"), conn.atom("_NET_WM_WINDOW_TYPE_DESKTOP")};
}

// Reads from offset 0 up to `maxWords` 32-bit units (4096 words, 16 KiB, by default) without
// deleting the property; a failed request yields a null reply.
ReplyPtr<xcb_get_property_reply_t> getProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property,
                                               xcb_atom_t type, uint32_t maxWords = 4096)
{
    return ReplyPtr<xcb_get_property_reply_t>(
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, type, 0, maxWords), nullptr));
}

// A property that does not exist comes back with type None.
bool present(const ReplyPtr<xcb_get_property_reply_t>& r) { return r && r->type != XCB_ATOM_NONE; }

std::string bytesOf(xcb_get_property_reply_t* r)
{
    const int n = xcb_get_property_value_length(r);
    return std::string(static_cast<const char*>(xcb_get_property_value(r)), n > 0 ? static_cast<size_t>(n) : 0);
}

std::optional<std::string> titleOf(xcb_connection_t* c, const Atoms& a, xcb_window_t w)
{
    // _NET_WM_NAME in UTF-8 comes first. WM_NAME is taken with any type: Latin-1 STRING is
    // converted to UTF-8 through QString, and other encodings are passed on as raw bytes.
    if (auto r = getProperty(c, w, a.netWmName, a.utf8String); present(r))
        return bytesOf(r.get());
    if (auto r = getProperty(c, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY); present(r)) {
        std::string bytes = bytesOf(r.get());
        if (r->type == XCB_ATOM_STRING)
            return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size())).toStdString();
        return bytes;
    }
    return std::nullopt;
}

// The client window of a top-level: the first window carrying WM_STATE,
// searched breadth first a few levels down (window managers nest frames).
xcb_window_t clientOf(xcb_connection_t* c, const Atoms& a, xcb_window_t topLevel)
{
    std::deque<std::pair<xcb_window_t, int>> queue{{topLevel, 0}};
    while (!queue.empty()) {
        auto [w, depth] = queue.front();
        queue.pop_front();
        // Asking for zero words only checks whether WM_STATE exists, so no value is sent.
        if (present(getProperty(c, w, a.wmState, XCB_GET_PROPERTY_TYPE_ANY, 0)))
            return w;
        // The top-level is depth 0, so windows down to three levels below it are checked, and the
        // children of those are never queued.
        if (depth >= 3)
            continue;
        ReplyPtr<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr));
        if (!tree)
            continue;
        const xcb_window_t* kids = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i)
            queue.emplace_back(kids[i], depth + 1);
    }
    return topLevel;
}

} // namespace

std::vector<ShareableDisplay> readDisplays(XcbConnection& conn)
{
    std::vector<ShareableDisplay> displays;
    for (const RandrDisplay& d : readRandrDisplays(conn))
        displays.push_back({d.id, d.rect});
    return displays;
}

std::vector<TopLevel> readTopLevels(xcb_connection_t* c, xcb_window_t root)
{
    std::vector<TopLevel> topLevels;
    ReplyPtr<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
    if (!tree)
        return topLevels;
    const xcb_window_t* kids = xcb_query_tree_children(tree.get());
    const int n = xcb_query_tree_children_length(tree.get());
    std::vector<xcb_get_window_attributes_cookie_t> attrCookies;
    std::vector<xcb_get_geometry_cookie_t> geoCookies;
    // Every request is sent before the first answer is awaited, so n windows cost one wait instead
    // of 2n.
    for (int i = 0; i < n; ++i) {
        attrCookies.push_back(xcb_get_window_attributes(c, kids[i]));
        geoCookies.push_back(xcb_get_geometry(c, kids[i]));
    }
    for (int i = 0; i < n; ++i) {
        ReplyPtr<xcb_get_window_attributes_reply_t> attr(xcb_get_window_attributes_reply(c, attrCookies[i], nullptr));
        ReplyPtr<xcb_get_geometry_reply_t> geo(xcb_get_geometry_reply(c, geoCookies[i], nullptr));
        // Input-only windows show nothing. A window destroyed after the tree was read gets no
        // answers and is skipped.
        if (!attr || !geo || attr->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT)
            continue;
        // The geometry's corner is the outer corner of the border, and the border adds on both
        // sides: width 100 with border 2 gives 104.
        topLevels.push_back({kids[i], attr->visual,
                             QRect(geo->x, geo->y, geo->width + 2 * geo->border_width,
                                   geo->height + 2 * geo->border_width),
                             geo->border_width, attr->map_state == XCB_MAP_STATE_VIEWABLE});
    }
    return topLevels;
}

std::vector<ShareableWindow> readWindows(XcbConnection& conn)
{
    xcb_connection_t* c = conn.get();
    const Atoms atoms = internAtoms(conn);
    std::vector<ShareableWindow> windows;
    for (const TopLevel& top : readTopLevels(c, conn.root())) {
        ShareableWindow w;
        const xcb_window_t client = clientOf(c, atoms, top.window);
        w.windowID = client;
        w.frame = top.outer;
        w.isOnScreen = top.viewable;
        w.title = titleOf(c, atoms, client);
        // _NET_WM_PID is one CARDINAL; fewer than four bytes leave processID unset.
        if (auto pid = getProperty(c, client, atoms.netWmPid, XCB_ATOM_CARDINAL, 1);
            present(pid) && xcb_get_property_value_length(pid.get()) >= 4)
            w.processID = *static_cast<const uint32_t*>(xcb_get_property_value(pid.get()));
        if (auto cls = getProperty(c, client, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 256); present(cls)) {
            // "instance\0class\0"
            const std::string bytes = bytesOf(cls.get());
            const size_t split = bytes.find('\0');
            // The class runs from after the first NUL to the next: "xterm\0XTerm\0" gives "XTerm".
            // Without a second NUL, npos makes substr take the rest.
            if (split != std::string::npos)
                w.applicationName = bytes.substr(split + 1, bytes.find('\0', split + 1) - split - 1);
        }
        if (auto type = getProperty(c, client, atoms.netWmWindowType, XCB_ATOM_ATOM, 64); present(type)) {
            const auto* types = static_cast<const xcb_atom_t*>(xcb_get_property_value(type.get()));
            // The value length is in bytes, four per atom; any desktop type among them marks the
            // window as the desktop.
            const int count = xcb_get_property_value_length(type.get()) / 4;
            w.isDesktop = std::find(types, types + count, atoms.netWmWindowTypeDesktop) != types + count;
        }
        windows.push_back(std::move(w));
    }
    return windows;
}

base::Result<ShareableContent> readShareableContent(const std::string& displayName)
{
    auto conn = XcbConnection::open(displayName);
    if (!conn)
        return base::fail(kCaptureErrorDomain, static_cast<int>(CaptureErrorCode::connectionFailed),
                          conn.error().message);
    ShareableContent content;
    content.displays = readDisplays(**conn);
    content.windows = readWindows(**conn);
    return content;
}

} // namespace daderuz::platform::x11
