/*
 * Shares one open capture of each device among any number of handles. create() looks the device up
 * in a registry of weak hub pointers, opens it only when no live hub exists, and hands out a
 * handle with a fresh id. A handle's start() and stop() add and remove its handlers in the hub,
 * which starts the device for its first subscriber and stops it after its last. The device's
 * thread calls deliver() or fail(), which run every subscriber's handlers from a copy of the list
 * while holding a dispatch lock that stop() waits on.
 */
#include "platform/CameraCapture.h"

#include "platform/null/SyntheticCamera.h"
#include "platform/v4l2/V4l2Camera.h"

#include <map>
#include <mutex>
#include <set>

namespace daderuz::platform {

namespace {

// The one open capture of a device, and the handles started on it.
class CameraHub {
public:
    explicit CameraHub(std::unique_ptr<CameraCapture> device) : m_device(std::move(device)) {}
    ~CameraHub() { m_device->stop(); }

    // The device is started when this is the only subscriber or when it is not running, as after a
    // failure; otherwise the handlers just join. A failed start removes only this id, so other
    // subscribers stay registered.
    base::VoidResult start(uint64_t id, CameraCapture::FrameHandler onFrame, CameraCapture::FailureHandler onFailure)
    {
        std::lock_guard control(m_control);
        bool first = false;
        {
            std::lock_guard lock(m_mutex);
            m_subscribers[id] = {std::move(onFrame), std::move(onFailure)};
            first = m_subscribers.size() == 1;
        }
        if (!first && m_device->isRunning())
            return {};
        m_device->stop(); // after a failure the device's thread has ended; start afresh
        auto started = m_device->start([this](const CameraFrame& frame) { deliver(frame); },
                                       [this](const base::Error& error) { fail(error); });
        if (!started) {
            std::lock_guard lock(m_mutex);
            m_subscribers.erase(id);
        }
        return started;
    }

    // An unknown id returns at once, so a second stop of the same handle does nothing.
    void stop(uint64_t id)
    {
        std::lock_guard control(m_control);
        bool last = false;
        {
            std::lock_guard lock(m_mutex);
            if (!m_subscribers.erase(id))
                return;
            last = m_subscribers.empty();
        }
        // Waits for a delivery in progress, which may still call this handle.
        { std::lock_guard dispatch(m_dispatch); }
        // The id was erased before the dispatch lock was taken, so any later delivery's snapshot
        // leaves it out, and once that lock is released none of its handlers still runs.
        if (last)
            m_device->stop();
    }

    // A handle subscribed when fail() ran stays reported as not delivering.
    [[nodiscard]] bool isDelivering(uint64_t id) const
    {
        std::lock_guard lock(m_mutex);
        return m_subscribers.contains(id) && !m_failed.contains(id) && m_device->isRunning();
    }

    CameraCapture& device() { return *m_device; }

private:
    struct Subscriber {
        CameraCapture::FrameHandler onFrame;
        CameraCapture::FailureHandler onFailure;
    };

    // Handlers run on this copy, so m_mutex is not held while they run.
    std::map<uint64_t, Subscriber> snapshot() const
    {
        std::lock_guard lock(m_mutex);
        return m_subscribers;
    }

    void deliver(const CameraFrame& frame)
    {
        std::lock_guard dispatch(m_dispatch);
        for (const auto& [id, s] : snapshot())
            if (s.onFrame)
                s.onFrame(frame);
    }

    // Every subscriber is marked failed before any handler runs, so isDelivering() already reports
    // false inside the failure handlers.
    void fail(const base::Error& error)
    {
        std::lock_guard dispatch(m_dispatch);
        const auto subscribers = snapshot();
        {
            std::lock_guard lock(m_mutex);
            for (const auto& [id, s] : subscribers)
                m_failed.insert(id);
        }
        for (const auto& [id, s] : subscribers)
            if (s.onFailure)
                s.onFailure(error);
    }

    const std::unique_ptr<CameraCapture> m_device;
    std::mutex m_control;          // one start or stop at a time
    std::mutex m_dispatch;         // held while handlers run
    mutable std::mutex m_mutex;    // guards the two fields below
    std::map<uint64_t, Subscriber> m_subscribers;
    std::set<uint64_t> m_failed;   // handles told of a failure
};

std::mutex g_hubsMutex;
// Weak pointers, so a hub and its open device go away with the last handle; the entry then yields
// null from lock() and the next create() opens the device again.
std::map<QString, std::weak_ptr<CameraHub>> g_hubs; // guarded by g_hubsMutex
// Ids are unique across all devices, which lets one hub key its subscribers by them.
uint64_t g_nextHandle = 1;                          // guarded by g_hubsMutex

class SharedCameraCapture final : public CameraCapture {
public:
    SharedCameraCapture(std::shared_ptr<CameraHub> hub, uint64_t id) : m_hub(std::move(hub)), m_id(id) {}
    ~SharedCameraCapture() override { stop(); }

    // A started handle refuses a second start with alreadyRunning; after stop() it may start
    // again.
    base::VoidResult start(FrameHandler handler, FailureHandler onFailure) override
    {
        if (m_started)
            return base::fail(kCameraErrorDomain, static_cast<int>(CameraErrorCode::alreadyRunning),
                              "The camera is already running");
        auto started = m_hub->start(m_id, std::move(handler), std::move(onFailure));
        m_started = started.has_value();
        return started;
    }
    void stop() override
    {
        if (!m_started)
            return;
        m_started = false;
        m_hub->stop(m_id);
    }
    bool isRunning() const override { return m_started && m_hub->isDelivering(m_id); }
    CameraDevice device() const override { return m_hub->device().device(); }
    CameraFormat activeFormat() const override { return m_hub->device().activeFormat(); }

private:
    const std::shared_ptr<CameraHub> m_hub;
    const uint64_t m_id;
    bool m_started = false; // the owner's thread only
};

// The synthetic id yields a SyntheticCamera only while it is plugged; every other id is opened as
// a V4L2 device.
base::Result<std::unique_ptr<CameraCapture>> openDevice(const CameraDevice& device)
{
    if (device.uniqueID == QLatin1String(kSyntheticCameraId)) {
        if (!SyntheticCamera::isPlugged())
            return base::fail(kCameraErrorDomain, static_cast<int>(CameraErrorCode::cannotOpen),
                              "The camera \"" + device.localizedName.toStdString() + "\" is not connected");
        return std::unique_ptr<CameraCapture>(std::make_unique<SyntheticCamera>());
    }
    auto camera = v4l2::V4l2Camera::open(device);
    if (!camera)
        return std::unexpected(camera.error());
    return std::unique_ptr<CameraCapture>(std::move(*camera));
}

} // namespace

CameraCapture::~CameraCapture() = default;

base::Result<std::unique_ptr<CameraCapture>> CameraCapture::create(const CameraDevice& device)
{
    // The registry lock is held through the open, so two concurrent creates of one device share a
    // single open rather than both opening it.
    std::lock_guard lock(g_hubsMutex);
    std::shared_ptr<CameraHub> hub = g_hubs[device.uniqueID].lock();
    if (!hub) {
        auto opened = openDevice(device);
        if (!opened) {
            // The lookup above inserted an empty entry for this id; it is removed so a failed open
            // leaves nothing behind.
            g_hubs.erase(device.uniqueID);
            return std::unexpected(opened.error());
        }
        hub = std::make_shared<CameraHub>(std::move(*opened));
        g_hubs[device.uniqueID] = hub;
    }
    return std::unique_ptr<CameraCapture>(std::make_unique<SharedCameraCapture>(hub, g_nextHandle++));
}

} // namespace daderuz::platform
