/*
 * Builds the screen list from the RandR displays of a connection of its own, opened or reopened
 * under the mutex whenever none is held or it is no longer healthy. Each display's rectangle is
 * turned into Qt's logical global coordinates with its scale factor, and its visible frame is the
 * part inside the EWMH work area. Both are then placed relative to the first display, which is
 * taken as primary, through frameFromGlobal.
 */
#include "platform/x11/X11Screens.h"

#include "platform/x11/RandrDisplays.h"
#include "platform/x11/XcbConnection.h"

#include <QGuiApplication>
#include <QScreen>
#include <QThread>

#include <algorithm>

namespace daderuz::platform {

using x11::ReplyPtr;

X11Screens::X11Screens() = default;
X11Screens::~X11Screens() = default;

std::vector<ScreenInfo> X11Screens::screens() const { return snapshot().screens; }

QRectF X11Screens::primaryGlobalRect() const { return snapshot().primaryGlobal; }

std::vector<x11::RandrDisplay> X11Screens::readDisplays() const { return x11::readRandrDisplays(*m_conn); }

// _NET_WORKAREA holds four cardinals (x, y, width, height) per desktop. The current desktop's four
// are used, or desktop 0 when the current one is unknown or out of range: with 8 values and
// desktop 5, (5+1)*4 = 24 > 8, so the first four are read.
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
    // Away from the main thread the value last seen there is used; a name never seen, or a ratio
    // not above zero, gives 1.0.
    const auto found = m_scales.find(name);
    return found != m_scales.end() && found->second > 0 ? found->second : 1.0;
}

X11Screens::Snapshot X11Screens::snapshot() const
{
    std::lock_guard lock(m_mutex);
    if (!m_conn || !m_conn->healthy()) {
        auto opened = x11::XcbConnection::open();
        // Without a connection the snapshot is empty: no screens and a null primary rectangle.
        if (!opened)
            return {};
        m_conn = std::move(*opened);
    }
    const std::vector<x11::RandrDisplay> displays = readDisplays();
    const std::optional<QRect> workArea = readWorkArea();

    // Qt's mapping: the origin stays in device pixels, the size shrinks.
    const auto toLogical = [](const QRect& r, QPoint origin, double scale) {
        // The origin passed is always the display's own corner, so only the size shrinks: (1920,0
        // 3840x2160) at scale 2 becomes (1920,0 1920x1080).
        return QRectF(origin.x() + (r.x() - origin.x()) / scale, origin.y() + (r.y() - origin.y()) / scale,
                      r.width() / scale, r.height() / scale);
    };
    std::vector<std::pair<ScreenInfo, QRectF>> globals;
    for (const x11::RandrDisplay& n : displays) {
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
