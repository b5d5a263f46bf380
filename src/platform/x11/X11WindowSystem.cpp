/*
 * Connects Qt's top-level widgets to the X server through the application's own xcb connection and
 * the EWMH and ICCCM conventions. Selection owners show whether a window manager or compositor
 * runs, and the stacking order is read from the manager's list or from the root's children. Window
 * states and desktops are written as properties while no manager holds the window, and sent as
 * client messages to the root while one does. A native event filter reports a widget whose window
 * was mapped or restacked through windowRose(). Atoms are cached per name, and every change is
 * flushed by the method that makes it.
 */
#include "platform/x11/X11WindowSystem.h"

#include "platform/x11/XcbConnection.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>

#include <algorithm>
#include <array>
#include <utility>

namespace daderuz::platform {

using x11::ReplyPtr;

namespace {
// EWMH's _NET_WM_DESKTOP value for a window shown on every desktop.
constexpr uint32_t kAllDesktops = 0xFFFFFFFF;
// Action codes of a _NET_WM_STATE client message, as EWMH numbers them.
constexpr uint32_t kNetWmStateRemove = 0;
constexpr uint32_t kNetWmStateAdd = 1;
} // namespace

// Returns null off the X11 platform or when $DISPLAY names a screen the server lacks.
std::unique_ptr<X11WindowSystem> X11WindowSystem::create()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* conn = x11 ? x11->connection() : nullptr;
    if (!conn)
        return nullptr;
    // Qt connects to the default screen of $DISPLAY.
    const QByteArray display = qgetenv("DISPLAY");
    const int dot = display.lastIndexOf('.');
    const int colon = display.lastIndexOf(':');
    // Only a dot after the last colon is the screen part: ":1.2" gives screen 2, while ":0" or a
    // host name with dots before its colon gives 0.
    const int screenNumber = dot > colon ? display.mid(dot + 1).toInt() : 0;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn));
    // Stops early when the server has fewer screens, which leaves it.rem at 0.
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem)
        return nullptr;
    return std::unique_ptr<X11WindowSystem>(new X11WindowSystem(conn, it.data->root, screenNumber));
}

X11WindowSystem::X11WindowSystem(xcb_connection_t* conn, xcb_window_t root, int screenNumber)
    : m_conn(conn), m_root(root), m_screenNumber(screenNumber)
{
    // The filter stays installed for the object's whole life; the destructor removes it only while
    // the application still exists.
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11WindowSystem::~X11WindowSystem()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
}

// Always returns false, so Qt still handles every event it sees here. Only notifications a window
// gets about itself (event equal to window) count; those a parent receives for its children are
// skipped.
bool X11WindowSystem::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    xcb_window_t risen = XCB_NONE;
    // Masking 0x80 drops the bit that marks events sent by SendEvent, so synthetic notifications
    // count as well.
    switch (event->response_type & ~0x80) {
    case XCB_MAP_NOTIFY: {
        const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(event);
        if (map->event == map->window)
            risen = map->window;
        break;
    }
    case XCB_CONFIGURE_NOTIFY: {
        const auto* configure = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
        if (configure->event != configure->window)
            break;
        // A window counts as risen the first time it is configured, and afterwards only when its
        // sibling below changed; a move or resize that keeps the same sibling does not.
        const auto [seen, first] = m_aboveSibling.try_emplace(configure->window, configure->above_sibling);
        if (first || std::exchange(seen->second, configure->above_sibling) != configure->above_sibling)
            risen = configure->window;
        break;
    }
    case XCB_DESTROY_NOTIFY:
        // Forgetting a destroyed window keeps the map from growing, and a reused id is treated as
        // first seen.
        m_aboveSibling.erase(reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window);
        break;
    default:
        break;
    }
    if (risen != XCB_NONE)
        if (QWidget* window = QWidget::find(risen))
            windowRose(window);
    return false;
}

// Each name costs one round trip until it resolves; a failed lookup is not cached, so it is tried
// again on the next call.
xcb_atom_t X11WindowSystem::atom(const std::string& name) const
{
    if (auto found = m_atoms.find(name); found != m_atoms.end())
        return found->second;
    ReplyPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        m_conn, xcb_intern_atom(m_conn, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr));
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    if (value != XCB_ATOM_NONE)
        m_atoms.emplace(name, value);
    return value;
}

// Reads up to 1024 four-byte units. The value length is in bytes, hence the division by 4; a
// missing property or one of another type or format gives an empty list.
std::vector<xcb_atom_t> X11WindowSystem::atoms(xcb_window_t window, xcb_atom_t property) const
{
    ReplyPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        m_conn, xcb_get_property(m_conn, 0, window, property, XCB_ATOM_ATOM, 0, 1024), nullptr));
    if (!reply || reply->format != 32 || reply->type != XCB_ATOM_ATOM)
        return {};
    const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    return {data, data + xcb_get_property_value_length(reply.get()) / 4};
}

bool X11WindowSystem::selectionOwned(const std::string& selection) const
{
    const xcb_atom_t a = atom(selection);
    if (a == XCB_ATOM_NONE)
        return false;
    ReplyPtr<xcb_get_selection_owner_reply_t> reply(
        xcb_get_selection_owner_reply(m_conn, xcb_get_selection_owner(m_conn, a), nullptr));
    return reply && reply->owner != XCB_NONE;
}

bool X11WindowSystem::windowManagerRunning() const
{
    // ICCCM has the window manager of screen n own the selection WM_S<n>.
    return selectionOwned("WM_S" + std::to_string(m_screenNumber));
}

// True only when the server answered and the focus is None, PointerRoot or the root; a failed
// request gives false.
bool X11WindowSystem::keyboardNowhere() const
{
    ReplyPtr<xcb_get_input_focus_reply_t> reply(xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr));
    // None, PointerRoot, or the root a hidden window's focus reverted to.
    return reply && (reply->focus == XCB_NONE || reply->focus == XCB_INPUT_FOCUS_POINTER_ROOT || reply->focus == m_root);
}

// The X protocol lists the children bottom to top, which isAbove() relies on; a failed query gives
// an empty list.
std::vector<xcb_window_t> X11WindowSystem::rootChildren() const
{
    ReplyPtr<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(m_conn, xcb_query_tree(m_conn, m_root), nullptr));
    if (!tree)
        return {};
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    return {children, children + xcb_query_tree_children_length(tree.get())};
}

// Returns our viewable top-level widgets bottom first. The manager's stacking list is used when it
// has entries; otherwise the root's children are.
std::vector<QWidget*> X11WindowSystem::stackedWindows() const
{
    std::vector<xcb_window_t> order;
    const bool managed = windowManagerRunning();
    if (managed) {
        ReplyPtr<xcb_get_property_reply_t> list(xcb_get_property_reply(
            m_conn,
            xcb_get_property(m_conn, 0, m_root, atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW, 0, 1u << 16),
            nullptr));
        if (list && list->format == 32 && list->type == XCB_ATOM_WINDOW) {
            const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(list.get()));
            order.assign(ids, ids + xcb_get_property_value_length(list.get()) / 4);
        }
    }
    // Also taken when a manager runs but its stacking list is missing, empty or of another type.
    const bool byRoot = order.empty();
    if (byRoot)
        order = rootChildren();
    // Ours by the window the order lists: the client itself, or where a
    // window manager keeps no list, the frame it was reparented into (a
    // window deeper down is embedded in another's: a tray icon).
    std::unordered_map<xcb_window_t, QWidget*> ours;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || !w->internalWinId())
            continue;
        xcb_window_t listed = static_cast<xcb_window_t>(w->internalWinId());
        if (byRoot && managed) {
            ReplyPtr<xcb_query_tree_reply_t> tree(
                xcb_query_tree_reply(m_conn, xcb_query_tree(m_conn, listed), nullptr));
            if (!tree)
                continue;
            // Looks only one level up: the frame a manager reparented the client into, as that is
            // what the root lists.
            listed = tree->parent == m_root ? listed : tree->parent;
        }
        ours.emplace(listed, w);
    }
    // All attribute requests go out before any reply is awaited, so the replies arrive in one pass
    // instead of one wait per window.
    std::vector<std::pair<QWidget*, xcb_get_window_attributes_cookie_t>> found;
    for (xcb_window_t id : order)
        if (const auto it = ours.find(id); it != ours.end())
            found.emplace_back(it->second, xcb_get_window_attributes(m_conn, id));
    std::vector<QWidget*> stacked;
    for (const auto& [window, cookie] : found) {
        ReplyPtr<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(m_conn, cookie, nullptr));
        // Viewable: mapped, and so is its frame (a window on another
        // workspace or minimised is not).
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
            stacked.push_back(window);
    }
    return stacked;
}

bool X11WindowSystem::compositorRunning() const
{
    // EWMH has a compositing manager own _NET_WM_CM_S<n> for screen n.
    return selectionOwned("_NET_WM_CM_S" + std::to_string(m_screenNumber));
}

void X11WindowSystem::sendToRoot(xcb_window_t window, xcb_atom_t type, const std::array<uint32_t, 5>& data) const
{
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    std::copy(data.begin(), data.end(), event.data.data32);
    // Sent to the root with substructure redirect and notify, the mask EWMH requires for a window
    // manager to receive the request.
    xcb_send_event(m_conn, 0, m_root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
}

// Read, drop, then maybe append: with states {A, S}, S off gives {A} and S on gives {A, S}, never
// two copies. Nothing is flushed here; callers flush.
void X11WindowSystem::setState(xcb_window_t window, xcb_atom_t state, bool on) const
{
    // Before the map the property is ours to write; the window manager reads
    // it when it manages the window. Qt merges its own states into what it
    // finds.
    const xcb_atom_t property = atom("_NET_WM_STATE");
    std::vector<xcb_atom_t> states = atoms(window, property);
    std::erase(states, state);
    if (on)
        states.push_back(state);
    xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, window, property, XCB_ATOM_ATOM, 32,
                        static_cast<uint32_t>(states.size()), states.data());
}

bool X11WindowSystem::isMapped(xcb_window_t window) const
{
    ReplyPtr<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(m_conn, xcb_get_window_attributes(m_conn, window), nullptr));
    // Unviewable (mapped, but an ancestor is not) counts as mapped.
    return attributes && attributes->map_state != XCB_MAP_STATE_UNMAPPED;
}

void X11WindowSystem::applyBeforeMap(QWidget* window)
{
    const auto id = static_cast<xcb_window_t>(window->winId());
    // A window manager drops the states of a window it withdraws: a window
    // that took its level after Qt made it (no Qt flag) asks again.
    if (level(window) > kNormalWindowLevel)
        setState(id, atom("_NET_WM_STATE_ABOVE"), true);
    // An empty optional means no request, and the window's workspace properties are left as they
    // are.
    if (const std::optional<bool> onAll = requestedOnAllWorkspaces(window)) {
        setState(id, atom("_NET_WM_STATE_STICKY"), *onAll);
        if (*onAll)
            xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, id, atom("_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 32, 1,
                                &kAllDesktops);
        else
            xcb_delete_property(m_conn, id, atom("_NET_WM_DESKTOP"));
    }
    // Flushed so the properties reach the server before Qt maps the window.
    xcb_flush(m_conn);
}

void X11WindowSystem::applyLevel(QWidget* window)
{
    const auto id = static_cast<xcb_window_t>(window->winId());
    const bool above = level(window) > kNormalWindowLevel;
    // A mapped window under a manager belongs to it and is changed by request; otherwise the
    // property is written directly. The fourth value, 1, is EWMH's source indication for a normal
    // application.
    if (windowManagerRunning() && isMapped(id))
        sendToRoot(id, atom("_NET_WM_STATE"),
                   {above ? kNetWmStateAdd : kNetWmStateRemove, atom("_NET_WM_STATE_ABOVE"), 0, 1, 0});
    else
        setState(id, atom("_NET_WM_STATE_ABOVE"), above);
    xcb_flush(m_conn);
}

void X11WindowSystem::applyWhileMapped(QWidget* window)
{
    // With no manager the properties are the only channel, so they are written as before a map.
    if (!windowManagerRunning()) {
        applyBeforeMap(window);
        return;
    }
    const bool onAll = requestedOnAllWorkspaces(window).value_or(false);
    const auto id = static_cast<xcb_window_t>(window->winId());
    sendToRoot(id, atom("_NET_WM_STATE"),
               {onAll ? kNetWmStateAdd : kNetWmStateRemove, atom("_NET_WM_STATE_STICKY"), 0, 1, 0});
    uint32_t desktop = kAllDesktops;
    if (!onAll) {
        ReplyPtr<xcb_get_property_reply_t> current(xcb_get_property_reply(
            m_conn, xcb_get_property(m_conn, 0, m_root, atom("_NET_CURRENT_DESKTOP"), XCB_ATOM_CARDINAL, 0, 1),
            nullptr));
        // A window not on every desktop is moved to the current one, or to desktop 0 when that
        // property cannot be read.
        desktop = current && xcb_get_property_value_length(current.get()) == 4
                      ? *static_cast<const uint32_t*>(xcb_get_property_value(current.get()))
                      : 0;
    }
    sendToRoot(id, atom("_NET_WM_DESKTOP"), {desktop, 1, 0, 0, 0});
    xcb_flush(m_conn);
}

void X11WindowSystem::applyAfterMap(QWidget* window)
{
    // A window manager raises a modal dialog by raising the window it belongs
    // to, with the dialog above it, in that window's layer (openbox): a
    // dialog of the "above" layer over an ordinary owner stays where it
    // mapped, beneath our other windows, and lifting the owner would put it
    // over the main window. Qt's own modality keeps blocking the owner; the
    // window system hands the keyboard from the owner to the dialog.
    if (asksUser(window) && window->windowModality() != Qt::NonModal && windowManagerRunning()) {
        sendToRoot(static_cast<xcb_window_t>(window->winId()), atom("_NET_WM_STATE"),
                   {kNetWmStateRemove, atom("_NET_WM_STATE_MODAL"), 0, 1, 0});
        xcb_flush(m_conn);
    }
    const std::optional<bool> onAll = requestedOnAllWorkspaces(window);
    // Runs applyWhileMapped() again only when the manager did not honour the workspace request
    // made before the map.
    if (onAll && windowManagerRunning() && isShownOnAllWorkspaces(window) != *onAll)
        applyWhileMapped(window);
}

bool X11WindowSystem::isShownOnAllWorkspaces(const QWidget* window) const
{
    // True when the window carries the sticky state or lies on the all-desktops value; a missing
    // desktop property counts as not shown on all.
    const auto id = static_cast<xcb_window_t>(window->effectiveWinId());
    const std::vector<xcb_atom_t> states = atoms(id, atom("_NET_WM_STATE"));
    if (std::find(states.begin(), states.end(), atom("_NET_WM_STATE_STICKY")) != states.end())
        return true;
    ReplyPtr<xcb_get_property_reply_t> desktop(xcb_get_property_reply(
        m_conn, xcb_get_property(m_conn, 0, id, atom("_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 0, 1), nullptr));
    return desktop && xcb_get_property_value_length(desktop.get()) == 4 &&
           *static_cast<const uint32_t*>(xcb_get_property_value(desktop.get())) == kAllDesktops;
}

// Walks at most 16 levels up and gives None past that or when a query fails. The root itself,
// whose parent is None, is returned as it is.
xcb_window_t X11WindowSystem::topLevelAncestor(xcb_window_t window) const
{
    // A window manager reparents clients into frames: the root's child
    // holding the window is what the stacking order lists.
    xcb_window_t current = window;
    for (int depth = 0; depth < 16; ++depth) {
        ReplyPtr<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(m_conn, xcb_query_tree(m_conn, current), nullptr));
        if (!tree)
            return XCB_NONE;
        if (tree->parent == tree->root || tree->parent == XCB_NONE)
            return current;
        current = tree->parent;
    }
    return XCB_NONE;
}

bool X11WindowSystem::isAbove(const QWidget* upper, const QWidget* lower) const
{
    const xcb_window_t a = topLevelAncestor(static_cast<xcb_window_t>(upper->effectiveWinId()));
    const xcb_window_t b = topLevelAncestor(static_cast<xcb_window_t>(lower->effectiveWinId()));
    if (a == XCB_NONE || b == XCB_NONE)
        return false;
    // Children come bottom to top.
    const std::vector<xcb_window_t> children = rootChildren();
    const auto posA = std::find(children.begin(), children.end(), a);
    const auto posB = std::find(children.begin(), children.end(), b);
    // Later in the list is higher, so a window never lies above itself, and either window missing
    // from the root's children gives false.
    return posA != children.end() && posB != children.end() && posA > posB;
}

} // namespace daderuz::platform
