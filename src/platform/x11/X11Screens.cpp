#include "platform/x11/X11Screens.h"

#include "platform/x11/XcbConnection.h"

#include <QGuiApplication>
#include <QScreen>
#include <QThread>

#include <xcb/randr.h>

#include <algorithm>

namespace daderuz::platform {

using x11::ReplyPtr;

X11Screens::X11Screens() = default;
X11Screens::~X11Screens() = default;

std::vector<ScreenInfo> X11Screens::screens() const { return snapshot().screens; }

QRectF X11Screens::primaryGlobalRect() const { return snapshot().primaryGlobal; }

std::vector<X11Screens::Native> X11Screens::readDisplays() const
{
    xcb_connection_t* c = m_conn->get();
    const xcb_window_t root = m_conn->root();
    std::vector<Native> result;

    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_randr_id);
    if (ext && ext->present) {
        ReplyPtr<xcb_randr_query_version_reply_t> version(
            xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
        const bool haveMonitors =
            version && (version->major_version > 1 || (version->major_version == 1 && version->minor_version >= 5));
        if (haveMonitors) {
            ReplyPtr<xcb_randr_get_monitors_reply_t> monitors(
                xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, root, 1), nullptr));
            if (monitors) {
                for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem;
                     xcb_randr_monitor_info_next(&it)) {
                    const xcb_randr_monitor_info_t* m = it.data;
                    Native n;
                    const int outputs = xcb_randr_monitor_info_outputs_length(m);
                    n.id = outputs > 0 ? xcb_randr_monitor_info_outputs(m)[0] : m->name;
                    ReplyPtr<xcb_get_atom_name_reply_t> name(
                        xcb_get_atom_name_reply(c, xcb_get_atom_name(c, m->name), nullptr));
                    if (name)
                        n.name = QString::fromUtf8(xcb_get_atom_name_name(name.get()),
                                                   xcb_get_atom_name_name_length(name.get()));
                    n.rect = QRect(m->x, m->y, m->width, m->height);
                    n.primary = m->primary;
                    result.push_back(n);
                }
            }
        } else if (version) {
            ReplyPtr<xcb_randr_get_screen_resources_current_reply_t> res(xcb_randr_get_screen_resources_current_reply(
                c, xcb_randr_get_screen_resources_current(c, root), nullptr));
            ReplyPtr<xcb_randr_get_output_primary_reply_t> primary(
                xcb_randr_get_output_primary_reply(c, xcb_randr_get_output_primary(c, root), nullptr));
            if (res) {
                const xcb_randr_output_t* outputs = xcb_randr_get_screen_resources_current_outputs(res.get());
                const int count = xcb_randr_get_screen_resources_current_outputs_length(res.get());
                for (int i = 0; i < count; ++i) {
                    ReplyPtr<xcb_randr_get_output_info_reply_t> info(xcb_randr_get_output_info_reply(
                        c, xcb_randr_get_output_info(c, outputs[i], res->config_timestamp), nullptr));
                    if (!info || info->crtc == XCB_NONE)
                        continue;
                    ReplyPtr<xcb_randr_get_crtc_info_reply_t> crtc(xcb_randr_get_crtc_info_reply(
                        c, xcb_randr_get_crtc_info(c, info->crtc, res->config_timestamp), nullptr));
                    if (!crtc || crtc->width == 0 || crtc->height == 0)
                        continue;
                    Native n;
                    n.id = outputs[i];
                    n.name = QString::fromUtf8(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get())),
                                               xcb_randr_get_output_info_name_length(info.get()));
                    n.rect = QRect(crtc->x, crtc->y, crtc->width, crtc->height);
                    n.primary = primary && primary->output == outputs[i];
                    result.push_back(n);
                }
            }
        }
    }
    if (result.empty()) {
        const xcb_screen_t* s = m_conn->screen();
        result.push_back(Native{kFallbackDisplayId, QString(), QRect(0, 0, s->width_in_pixels, s->height_in_pixels), true});
    }
    auto primary = std::find_if(result.begin(), result.end(), [](const Native& n) { return n.primary; });
    if (primary == result.end())
        primary = result.begin();
    std::rotate(result.begin(), primary, primary + 1);
    return result;
}

std::optional<QRect> X11Screens::readWorkArea() const
{
    const xcb_window_t root = m_conn->root();
    const auto areas = m_conn->cardinals(root, m_conn->atom("_NET_WORKAREA"), XCB_ATOM_CARDINAL);
    if (areas.size() < 4)
        return std::nullopt;
    const auto current = m_conn->cardinals(root, m_conn->atom("_NET_CURRENT_DESKTOP"), XCB_ATOM_CARDINAL);
    size_t desktop = current.empty() ? 0 : current.front();
    if ((desktop + 1) * 4 > areas.size())
        desktop = 0;
    const uint32_t* a = areas.data() + desktop * 4;
    const QRect area(static_cast<int>(a[0]), static_cast<int>(a[1]), static_cast<int>(a[2]), static_cast<int>(a[3]));
    return area.isEmpty() ? std::nullopt : std::optional<QRect>(area);
}

double X11Screens::scaleFor(const QString& name) const
{
    // Qt's screens may only be read on the main thread.
    if (qGuiApp && QThread::currentThread() == qGuiApp->thread()) {
        for (const QScreen* screen : QGuiApplication::screens())
            if (screen->name() == name)
                m_scales[name] = screen->devicePixelRatio();
    }
    const auto found = m_scales.find(name);
    return found != m_scales.end() && found->second > 0 ? found->second : 1.0;
}

X11Screens::Snapshot X11Screens::snapshot() const
{
    std::lock_guard lock(m_mutex);
    if (!m_conn || !m_conn->healthy()) {
        auto opened = x11::XcbConnection::open();
        if (!opened)
            return {};
        m_conn = std::move(*opened);
    }
    const std::vector<Native> displays = readDisplays();
    const std::optional<QRect> workArea = readWorkArea();

    // Qt's mapping: the origin stays in device pixels, the size shrinks.
    const auto toLogical = [](const QRect& r, QPoint origin, double scale) {
        return QRectF(origin.x() + (r.x() - origin.x()) / scale, origin.y() + (r.y() - origin.y()) / scale,
                      r.width() / scale, r.height() / scale);
    };
    std::vector<std::pair<ScreenInfo, QRectF>> globals;
    for (const Native& n : displays) {
        const double scale = scaleFor(n.name);
        const QRect visible = workArea ? n.rect.intersected(*workArea) : n.rect;
        ScreenInfo info;
        info.displayId = n.id;
        info.name = n.name;
        info.scaleFactor = scale;
        info.isPrimary = &n == &displays.front();
        globals.emplace_back(info, toLogical(n.rect, n.rect.topLeft(), scale));
        globals.back().first.visibleFrame = toLogical(visible.isEmpty() ? n.rect : visible, n.rect.topLeft(), scale);
    }
    Snapshot snap;
    snap.primaryGlobal = globals.front().second;
    for (auto& [info, global] : globals) {
        info.frame = frameFromGlobal(global, snap.primaryGlobal);
        info.visibleFrame = frameFromGlobal(info.visibleFrame, snap.primaryGlobal);
        snap.screens.push_back(info);
    }
    return snap;
}

} // namespace daderuz::platform
