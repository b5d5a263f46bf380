/*
 * Keeps the process-wide Screens backend behind a mutex and builds it on first use. Every display
 * query here works on the backend's screens() list, and the coordinate conversions flip y around
 * primaryGlobalRect(). Each query fetches a fresh list, so a changed display setup shows up at the
 * next call.
 */
#include "platform/Screens.h"

#include "platform/Backend.h"
#include "platform/null/SyntheticScreens.h"
#include "platform/x11/X11Screens.h"

#include <mutex>

namespace daderuz::platform {

namespace {
std::mutex g_sharedMutex;
std::shared_ptr<Screens> g_shared; // guarded by g_sharedMutex

std::shared_ptr<Screens> makeBackend()
{
    if (selectedBackend() == Backend::null)
        return std::make_shared<SyntheticScreens>();
    return std::make_shared<X11Screens>();
}
} // namespace

Screens::~Screens() = default;

Screens& Screens::shared()
{
    std::lock_guard lock(g_sharedMutex);
    if (!g_shared)
        g_shared = makeBackend();
    return *g_shared;
}

void Screens::setShared(std::shared_ptr<Screens> screens)
{
    std::lock_guard lock(g_sharedMutex);
    g_shared = screens ? std::move(screens) : makeBackend();
}

std::optional<ScreenInfo> Screens::mainScreen() const
{
    const auto all = screens();
    if (all.empty())
        return std::nullopt;
    return all.front();
}

DisplayId Screens::mainDisplayId() const
{
    const auto main = mainScreen();
    // With no displays the caller still gets a usable id instead of an empty value.
    return main ? main->displayId : kFallbackDisplayId;
}

std::optional<ScreenInfo> Screens::screenWithId(DisplayId id) const
{
    for (const ScreenInfo& s : screens())
        if (s.displayId == id)
            return s;
    return std::nullopt;
}

std::optional<ScreenInfo> Screens::screenForFrame(const QRectF& frame) const
{
    std::optional<ScreenInfo> best;
    double bestArea = 0;
    for (const ScreenInfo& s : screens()) {
        const QRectF common = s.frame.intersected(frame);
        const double area = common.width() * common.height();
        // Only a strictly larger overlap replaces the best, so on equal overlap the earlier
        // display (the primary first) wins, and a frame with no overlap finds nothing here.
        if (area > bestArea) {
            bestArea = area;
            best = s;
        }
    }
    // A zero-sized frame still has a place: the display holding its origin.
    if (!best && frame.isEmpty())
        for (const ScreenInfo& s : screens())
            if (s.frame.contains(frame.topLeft()))
                return s;
    return best;
}

QRectF Screens::toGlobal(const QRectF& frame) const
{
    const QRectF p = primaryGlobalRect();
    // Example: with the primary at global (0,0,1920,1080), the frame (100,200,300,400) has its top
    // at 200+400=600 points up, so its global y is 1080-600=480, giving (100,480,300,400).
    return {p.x() + frame.x(), p.y() + p.height() - (frame.y() + frame.height()), frame.width(),
            frame.height()};
}

QRectF Screens::fromGlobal(const QRectF& global) const { return frameFromGlobal(global, primaryGlobalRect()); }

QRectF Screens::frameFromGlobal(const QRectF& global, const QRectF& primaryGlobal)
{
    const QRectF& p = primaryGlobal;
    // Applies the same flip in reverse and measures y upwards from the anchor's bottom edge. It
    // takes the anchor as an argument instead of calling primaryGlobalRect().
    return {global.x() - p.x(), p.y() + p.height() - (global.y() + global.height()), global.width(),
            global.height()};
}

} // namespace daderuz::platform
