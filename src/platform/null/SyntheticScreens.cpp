/*
 * Keeps the screen list with the primary display first and the only one marked primary. setScreens
 * reorders and marks the list before taking the mutex, then swaps it in; readers copy it under the
 * mutex.
 */
#include "platform/null/SyntheticScreens.h"

#include <algorithm>

namespace daderuz::platform {

SyntheticScreens::SyntheticScreens()
    : SyntheticScreens({ScreenInfo{kFallbackDisplayId, QStringLiteral("synthetic"), QRectF(0, 0, 1920, 1080),
                                   QRectF(0, 0, 1920, 1080), 1.0, true}})
{
}

SyntheticScreens::SyntheticScreens(std::vector<ScreenInfo> screens) { setScreens(std::move(screens)); }

void SyntheticScreens::setScreens(std::vector<ScreenInfo> screens)
{
    // The first display marked primary wins; any other marked one loses its mark below.
    auto primary = std::find_if(screens.begin(), screens.end(), [](const ScreenInfo& s) { return s.isPrimary; });
    if (primary == screens.end())
        primary = screens.begin();
    // An empty list marks nothing, and primaryGlobalRect then answers an empty rectangle.
    if (primary != screens.end()) {
        // Rotating the range that ends just past the primary moves it to the front and keeps the
        // others in order: A B C with C primary becomes C A B.
        std::rotate(screens.begin(), primary, primary + 1);
        for (ScreenInfo& s : screens)
            s.isPrimary = false;
        screens.front().isPrimary = true;
    }
    std::lock_guard lock(m_mutex);
    m_screens = std::move(screens);
}

std::vector<ScreenInfo> SyntheticScreens::screens() const
{
    std::lock_guard lock(m_mutex);
    return m_screens;
}

QRectF SyntheticScreens::primaryGlobalRect() const
{
    std::lock_guard lock(m_mutex);
    if (m_screens.empty())
        return {};
    const QRectF f = m_screens.front().frame;
    // The primary's own position is dropped: a frame at (1920, 0) of 2560 x 1440 gives (0, 0,
    // 2560, 1440).
    return {0, 0, f.width(), f.height()};
}

} // namespace daderuz::platform
