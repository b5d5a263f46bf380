// A capture environment with synthetic displays and window positions, and
// helpers that install it together with a synthetic capture backend.
#pragma once

#include "base/EventPump.h"
#include "platform/CaptureBackend.h"
#include "platform/null/NullCaptureBackend.h"
#include "record/CaptureEnvironment.h"

#include <atomic>
#include <map>
#include <thread>

namespace daderuz::test {

class FakeCaptureEnvironment final : public record::CaptureEnvironment {
public:
    std::map<QString, std::optional<uint32_t>> windows; // identifier -> display (none: on no display)
    std::vector<uint64_t> excluded;
    std::vector<record::DisplayGeometry> geometry;

    bool hasWindow(const QString& id) const override { return windows.contains(id); }
    std::optional<uint32_t> displayIDOfWindow(const QString& id) const override
    {
        const auto it = windows.find(id);
        return it == windows.end() ? std::nullopt : it->second;
    }
    std::vector<uint64_t> excludedWindowNumbers() const override { return excluded; }
    std::vector<record::DisplayGeometry> displays() const override { return geometry; }
};

// Installs a fresh environment and a synthetic backend for one test; restores
// the defaults afterwards.
struct SyntheticCapture {
    std::shared_ptr<FakeCaptureEnvironment> environment = std::make_shared<FakeCaptureEnvironment>();
    platform::null::NullCaptureBackend* backend = nullptr;

    SyntheticCapture()
    {
        auto b = std::make_shared<platform::null::NullCaptureBackend>();
        backend = b.get();
        platform::CaptureBackend::setShared(b);
        record::CaptureEnvironment::setShared(environment);
    }
    ~SyntheticCapture()
    {
        record::CaptureEnvironment::setShared(nullptr);
        platform::CaptureBackend::setShared(nullptr);
    }

    // A display of `pixels` at `scale`, listed in both the content and the
    // environment (frames in points stacked left to right).
    void addDisplay(uint32_t id, QRect pixels, double scale, bool primary = false)
    {
        platform::ShareableContent content = *backend->shareableContent();
        if (contentIsDefault) {
            content.displays.clear();
            contentIsDefault = false;
        }
        content.displays.push_back({id, pixels});
        backend->setShareableContent(content);
        environment->geometry.push_back({id,
                                         QRectF(pixels.x() / scale, 0, pixels.width() / scale, pixels.height() / scale),
                                         scale, primary});
    }
    void setWindows(std::vector<platform::ShareableWindow> windows)
    {
        platform::ShareableContent content = *backend->shareableContent();
        content.windows = std::move(windows);
        backend->setShareableContent(content);
    }

private:
    bool contentIsDefault = true;
};

// Runs `work` on another thread, as the recording start runs, keeping the
// main thread's events going for its hops to the main thread.
template <class Work>
auto offMainThread(Work work)
{
    std::optional<decltype(work())> result;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        result = work();
        done = true;
    });
    pumpUntil([&] { return done.load(); }, 60000);
    worker.join();
    return std::move(*result);
}

} // namespace daderuz::test
