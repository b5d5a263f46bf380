#include "record/CaptureEnvironment.h"

#include <algorithm>
#include <mutex>

namespace daderuz::record {

namespace {

// Until the application installs its own: no windows and no displays.
class EmptyEnvironment final : public CaptureEnvironment {
public:
    bool hasWindow(const QString&) const override { return false; }
    std::optional<uint32_t> displayIDOfWindow(const QString&) const override { return std::nullopt; }
    std::vector<uint64_t> excludedWindowNumbers() const override { return {}; }
    std::vector<DisplayGeometry> displays() const override { return {}; }
};

std::mutex g_mutex;
std::shared_ptr<CaptureEnvironment> g_environment;

} // namespace

CaptureEnvironment& CaptureEnvironment::shared()
{
    std::lock_guard lock(g_mutex);
    if (!g_environment)
        g_environment = std::make_shared<EmptyEnvironment>();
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
