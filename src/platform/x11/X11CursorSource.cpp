#include "platform/x11/X11CursorSource.h"

#include "base/Clock.h"
#include "base/DispatchQueue.h"
#include "base/Log.h"

#include <xcb/xfixes.h>

#include <cstring>

namespace daderuz::platform::x11 {

X11CursorSource::~X11CursorSource() { stop(); }

base::VoidResult X11CursorSource::start()
{
    auto conn = m_waiter.openWatched(kErrorDomain);
    if (!conn)
        return std::unexpected(conn.error());
    m_conn = std::move(*conn);
    xcb_connection_t* c = m_conn->get();
    const auto* ext = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (!ext || !ext->present)
        return base::fail(kErrorDomain, 2, "the X server has no XFixes extension");
    ReplyPtr<xcb_xfixes_query_version_reply_t> version(
        xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 4, 0), nullptr));
    if (!version || version->major_version < 2)
        return base::fail(kErrorDomain, 2, "XFixes 2 or later is needed for cursor images and names");
    m_firstEvent = ext->first_event;
    xcb_xfixes_select_cursor_input(c, m_conn->root(), XCB_XFIXES_CURSOR_NOTIFY_MASK_DISPLAY_CURSOR);
    xcb_flush(c);
    readCursor();
    m_thread = std::thread([this] { base::runGuarded([this] { run(); }, "X11CursorSource"); });
    return {};
}

void X11CursorSource::stop()
{
    m_stop = true;
    if (m_thread.joinable()) {
        m_waiter.wake();
        m_thread.join();
    }
}

std::shared_ptr<const CursorImage> X11CursorSource::current() const
{
    std::lock_guard lock(m_mutex);
    return m_current;
}

void X11CursorSource::run()
{
    xcb_connection_t* c = m_conn->get();
    while (!m_stop) {
        m_waiter.wait(c, -1);
        if (m_stop)
            break;
        std::lock_guard lock(m_readMutex);
        if (!takeNotices(true)) {
            LOGW("Cursor source lost the X server connection; the last cursor stays");
            return;
        }
    }
}

bool X11CursorSource::takeNotices(bool read)
{
    xcb_connection_t* c = m_conn->get();
    bool changed = false;
    while (auto* raw = read ? xcb_poll_for_event(c) : xcb_poll_for_queued_event(c)) {
        ReplyPtr<xcb_generic_event_t> event(raw);
        if ((event->response_type & 0x7f) == m_firstEvent + XCB_XFIXES_CURSOR_NOTIFY)
            changed = true;
    }
    if (!m_conn->healthy())
        return false;
    // Only the newest cursor matters when several changes queued up.
    if (changed)
        readCursor();
    return true;
}

void X11CursorSource::sync()
{
    if (!m_thread.joinable() || m_stop)
        return;
    std::lock_guard lock(m_readMutex);
    xcb_connection_t* c = m_conn->get();
    ReplyPtr<xcb_get_input_focus_reply_t> answer(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    if (answer)
        (void)takeNotices(false);
    // Notices read into xcb's queue here are handled here; the thread's
    // wait only wakes for what is still unread.
}

void X11CursorSource::readCursor()
{
    xcb_connection_t* c = m_conn->get();
    xcb_generic_error_t* rawError = nullptr;
    ReplyPtr<xcb_xfixes_get_cursor_image_and_name_reply_t> reply(xcb_xfixes_get_cursor_image_and_name_reply(
        c, xcb_xfixes_get_cursor_image_and_name(c), &rawError));
    ReplyPtr<xcb_generic_error_t> error(rawError);
    if (!reply)
        return; // BadAccess and the like: keep the last cursor
    auto image = std::make_shared<CursorImage>();
    image->width = reply->width;
    image->height = reply->height;
    image->xhot = reply->xhot;
    image->yhot = reply->yhot;
    image->serial = reply->cursor_serial;
    const int pixels = xcb_xfixes_get_cursor_image_and_name_cursor_image_length(reply.get());
    const uint32_t* data = xcb_xfixes_get_cursor_image_and_name_cursor_image(reply.get());
    image->argb.assign(data, data + pixels);
    image->name.assign(xcb_xfixes_get_cursor_image_and_name_name(reply.get()),
                       static_cast<size_t>(xcb_xfixes_get_cursor_image_and_name_name_length(reply.get())));
    if (!image->isValid())
        return;

    const int64_t now = base::nowNs();
    const int64_t gap = now - m_lastChangeNs;
    m_lastChangeNs = now;

    if (!image->name.empty()) {
        m_animationFrame.reset();
        if (image->width == 1 && image->height == 1) {
            // The placeholder of an animated cursor: its frames follow.
            m_pendingAnimationName = image->name;
            return;
        }
        m_pendingAnimationName.clear();
        publish(std::move(image));
        return;
    }
    if (!m_pendingAnimationName.empty()) {
        image->name = std::exchange(m_pendingAnimationName, {});
        m_animationFrame = image;
        publish(std::move(image));
        return;
    }
    if (m_animationFrame && gap < kAnimationGapNs && image->width == m_animationFrame->width &&
        image->height == m_animationFrame->height && image->xhot == m_animationFrame->xhot &&
        image->yhot == m_animationFrame->yhot)
        return; // the next frame of the running animation
    m_animationFrame = image;
    publish(std::move(image));
}

void X11CursorSource::publish(std::shared_ptr<const CursorImage> image)
{
    std::lock_guard lock(m_mutex);
    m_current = std::move(image);
}

} // namespace daderuz::platform::x11
