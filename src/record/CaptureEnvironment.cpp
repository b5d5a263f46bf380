/*
 * Chooses the CaptureEnvironment that capture code reads. An environment set by setShared() wins;
 * otherwise the application's default is used, and when none was installed a screens-only one is
 * built on first use. The g_mutex lock covers only the choice. The display helpers call displays()
 * afresh on each use.
 */
#include "record/CaptureEnvironment.h"

#include "platform/Screens.h"

#include <algorithm>
#include <mutex>

namespace daderuz::record {

namespace {

// A program without windows of its own: the screens, and no window to find
// or leave out.
class ScreensOnlyEnvironment final : public CaptureEnvironment {
public:
    // With no windows of its own, every window lookup is empty or false.
    bool hasWindow(const QString&) const override { return false; }
    std::optional<uint32_t> displayIDOfWindow(const QString&) const override { return std::nullopt; }
    std::vector<uint64_t> excludedWindowNumbers() const override { return {}; }
    std::vector<DisplayGeometry> displays() const override { return screenDisplays(); }
};

// Guards g_environment and g_default. shared() returns a reference after the lock is released.
std::mutex g_mutex;
std::shared_ptr<CaptureEnvironment> g_environment; // set for a while (tests)
std::shared_ptr<CaptureEnvironment> g_default;     // the application's

} // namespace

std::vector<DisplayGeometry> screenDisplays()
{
    std::vector<DisplayGeometry> result;
    for (const platform::ScreenInfo& s : platform::Screens::shared().screens())
        result.push_back({s.displayId, s.frame, s.scaleFactor, s.isPrimary});
    return result;
}

CaptureEnvironment& CaptureEnvironment::shared()
{
    std::lock_guard lock(g_mutex);
    if (g_environment)
        return *g_environment;
    if (!g_default)
        g_default = std::make_shared<ScreensOnlyEnvironment>();
    return *g_default;
}

void CaptureEnvironment::setShared(std::shared_ptr<CaptureEnvironment> environment)
{
    std::lock_guard lock(g_mutex);
    g_environment = std::move(environment);
}

void CaptureEnvironment::setApplicationDefault(std::shared_ptr<CaptureEnvironment> environment)
{
    std::lock_guard lock(g_mutex);
    g_default = std::move(environment);
}

std::optional<DisplayGeometry> CaptureEnvironment::display(uint32_t displayID) const
{
    const auto all = displays();
    const auto it = std::find_if(all.begin(), all.end(), [&](const auto& d) { return d.displayID == displayID; });
    // A linear search over a fresh copy of the list; an unknown ID gives none.
    return it == all.end() ? std::nullopt : std::optional<DisplayGeometry>(*it);
}

std::optional<DisplayGeometry> CaptureEnvironment::mainDisplay() const
{
    const auto all = displays();
    if (all.empty())
        return std::nullopt;
    const auto it = std::find_if(all.begin(), all.end(), [](const auto& d) { return d.isPrimary; });
    // With no display flagged primary, the first in the list stands in; an empty list gives none.
    return it == all.end() ? all.front() : *it;
}

} // namespace daderuz::record
