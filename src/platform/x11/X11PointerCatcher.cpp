#include "platform/x11/X11PointerCatcher.h"

#include "base/DispatchQueue.h"
#include "base/Log.h"

#include <QRegion>

#include <xcb/shape.h>

#include <pthread.h>

namespace daderuz::platform::x11 {

X11PointerCatcher::~X11PointerCatcher() { stop(); }

base::VoidResult X11PointerCatcher::start(QRect area, Handler onEvent)
{
    auto conn = m_waiter.openWatched(kErrorDomain);
    if (!conn)
        return std::unexpected(conn.error());
    m_conn = std::move(*conn);
    xcb_connection_t* c = m_conn->get();
    const auto* shape = xcb_get_extension_data(c, &xcb_shape_id);
    if (!shape || !shape->present)
        return base::fail(kErrorDomain, 2, "the X server has no SHAPE extension");

    const xcb_window_t window = xcb_generate_id(c);
    // Override-redirect: no window manager frames, moves or restacks it.
    const uint32_t values[] = {1, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                      XCB_EVENT_MASK_BUTTON_MOTION};
    ReplyPtr<xcb_generic_error_t> error(xcb_request_check(
        c, xcb_create_window_checked(c, 0, window, m_conn->root(), static_cast<int16_t>(area.x()),
                                     static_cast<int16_t>(area.y()), static_cast<uint16_t>(area.width()),
                                     static_cast<uint16_t>(area.height()), 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                                     XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values)));
    if (error)
        return base::fail(kErrorDomain, 3, fmt::format("cannot make the input window (X error {})", error->error_code));
    {
        std::lock_guard lock(m_mutex);
        m_area = area;
        m_window = window;
        applyShapeLocked();
        xcb_map_window(c, window);
        xcb_flush(c);
    }
    m_onEvent = std::move(onEvent);
    m_thread = std::thread([this] { base::runGuarded([this] { run(); }, "X11PointerCatcher"); });
    return {};
}

void X11PointerCatcher::stop()
{
    m_stop = true;
    if (m_thread.joinable()) {
        m_waiter.wake();
        m_thread.join();
    }
    std::lock_guard lock(m_mutex);
    if (m_conn && m_window) {
        xcb_destroy_window(m_conn->get(), m_window);
        xcb_flush(m_conn->get());
        m_window = 0;
    }
}

void X11PointerCatcher::setHoles(const std::vector<QRect>& holes)
{
    std::lock_guard lock(m_mutex);
    if (!m_conn || !m_window || holes == m_holes)
        return;
    m_holes = holes;
    applyShapeLocked();
    xcb_flush(m_conn->get());
}

void X11PointerCatcher::setActive(bool active)
{
    std::lock_guard lock(m_mutex);
    if (!m_conn || !m_window)
        return;
    if (active) {
        xcb_map_window(m_conn->get(), m_window);
        const uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(m_conn->get(), m_window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    } else {
        xcb_unmap_window(m_conn->get(), m_window);
    }
    xcb_flush(m_conn->get());
}

void X11PointerCatcher::applyShapeLocked()
{
    // The input shape, in the window's own coordinates.
    QRegion region(QRect(QPoint(0, 0), m_area.size()));
    for (const QRect& hole : m_holes)
        region -= hole.translated(-m_area.topLeft());
    std::vector<xcb_rectangle_t> rects;
    for (const QRect& r : region)
        rects.push_back({static_cast<int16_t>(r.x()), static_cast<int16_t>(r.y()), static_cast<uint16_t>(r.width()),
                         static_cast<uint16_t>(r.height())});
    xcb_shape_rectangles(m_conn->get(), XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, m_window, 0,
                         0, static_cast<uint32_t>(rects.size()), rects.data());
}

void X11PointerCatcher::run()
{
    pthread_setname_np(pthread_self(), "pointerCatcher");
    xcb_connection_t* c = m_conn->get();
    while (!m_stop) {
        m_waiter.wait(c, 1000);
        if (m_stop)
            break;
        while (auto* raw = xcb_poll_for_event(c)) {
            ReplyPtr<xcb_generic_event_t> event(raw);
            CaughtPointerEvent caught;
            switch (event->response_type & 0x7f) {
            case XCB_BUTTON_PRESS:
            case XCB_BUTTON_RELEASE: {
                const auto* e = reinterpret_cast<const xcb_button_press_event_t*>(raw);
                caught.kind = (event->response_type & 0x7f) == XCB_BUTTON_PRESS ? CaughtPointerEvent::Kind::press
                                                                                 : CaughtPointerEvent::Kind::release;
                caught.root = QPoint(e->root_x, e->root_y);
                caught.button = e->detail;
                caught.leftHeld = (e->state & XCB_BUTTON_MASK_1) != 0;
                break;
            }
            case XCB_MOTION_NOTIFY: {
                const auto* e = reinterpret_cast<const xcb_motion_notify_event_t*>(raw);
                caught.kind = CaughtPointerEvent::Kind::move;
                caught.root = QPoint(e->root_x, e->root_y);
                caught.leftHeld = (e->state & XCB_BUTTON_MASK_1) != 0;
                break;
            }
            default:
                continue;
            }
            m_onEvent(caught);
        }
        if (!m_conn->healthy()) {
            LOGE("The area selector's input window lost the X server connection");
            return;
        }
    }
}

} // namespace daderuz::platform::x11
