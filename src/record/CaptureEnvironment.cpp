#include "record/CaptureEnvironment.h"

#include "platform/Screens.h"
#include "platform/WindowSystem.h"
#include "shell/WindowManager.h"

#include <algorithm>
#include <mutex>

namespace daderuz::record {

namespace {

// The application's: the window registry and the screens.
class ApplicationEnvironment final : public CaptureEnvironment {
public:
    bool hasWindow(const QString& identifier) const override
    {
        return shell::WindowManager::shared().window(identifier) != nullptr;
    }
    std::optional<uint32_t> displayIDOfWindow(const QString& identifier) const override
    {
        const QWidget* window = shell::WindowManager::shared().window(identifier);
        if (!window)
            return std::nullopt;
        const auto screen = platform::WindowSystem::screenOf(window);
        return screen ? std::optional<uint32_t>(screen->displayId) : std::nullopt;
    }
    std::vector<uint64_t> excludedWindowNumbers() const override
    {
        return shell::WindowManager::shared().blockedWindowNumbers();
    }
    std::vector<DisplayGeometry> displays() const override
    {
        std::vector<DisplayGeometry> result;
        for (const platform::ScreenInfo& s : platform::Screens::shared().screens())
            result.push_back({s.displayId, s.frame, s.scaleFactor, s.isPrimary});
        return result;
    }
};

std::mutex g_mutex;
std::shared_ptr<CaptureEnvironment> g_environment;

} // namespace

CaptureEnvironment& CaptureEnvironment::shared()
{
    std::lock_guard lock(g_mutex);
    if (!g_environment)
        g_environment = std::make_shared<ApplicationEnvironment>();
    return *g_environment;
}

void CaptureEnvironment::setShared(std::shared_ptr<CaptureEnvironment> environment)
{
    std::lock_guard lock(g_mutex);
    g_environment = std::move(environment);
}

std::optional<DisplayGeometry> CaptureEnvironment::display(uint32_t displayID) const
{
    const auto all = displays();
    const auto it = std::find_if(all.begin(), all.end(), [&](const auto& d) { return d.displayID == displayID; });
    return it == all.end() ? std::nullopt : std::optional<DisplayGeometry>(*it);
}

std::optional<DisplayGeometry> CaptureEnvironment::mainDisplay() const
{
    const auto all = displays();
    if (all.empty())
        return std::nullopt;
    const auto it = std::find_if(all.begin(), all.end(), [](const auto& d) { return d.isPrimary; });
    return it == all.end() ? all.front() : *it;
}

} // namespace daderuz::record
