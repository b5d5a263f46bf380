#include "platform/CameraCapture.h"
#include "platform/null/SyntheticCamera.h"

#include "base/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using daderuz::platform::CameraCapture;
using daderuz::platform::CameraDevice;
using daderuz::platform::CameraFrame;
using daderuz::platform::SyntheticCamera;

namespace {

// Collects frames until told how many are enough.
struct Collector {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<int64_t> stamps;
    QImage first;
    std::atomic<int> calls{0};
    std::atomic<bool> inHandler{false};

    CameraCapture::FrameHandler handler()
    {
        return [this](const CameraFrame& frame) {
            inHandler = true;
            ++calls;
            {
                std::lock_guard lock(mutex);
                if (stamps.empty())
                    first = frame.image;
                stamps.push_back(frame.timestampNs);
            }
            arrived.notify_all();
            inHandler = false;
        };
    }

    bool waitFor(size_t count)
    {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, std::chrono::seconds(5), [&] { return stamps.size() >= count; });
    }
};

} // namespace

TEST(SyntheticCamera, DeliversMovingFramesStampedOnTheProcessClock)
{
    auto capture = CameraCapture::create(SyntheticCamera::syntheticDevice());
    ASSERT_TRUE(capture.has_value()) << capture.error().message;
    Collector collector;
    const int64_t before = daderuz::base::nowNs();
    ASSERT_TRUE((*capture)->start(collector.handler()).has_value());
    EXPECT_TRUE((*capture)->isRunning());
    ASSERT_TRUE(collector.waitFor(5));
    (*capture)->stop();
    EXPECT_FALSE((*capture)->isRunning());

    std::lock_guard lock(collector.mutex);
    EXPECT_EQ(collector.first.size(), QSize(640, 480));
    EXPECT_EQ(collector.first.format(), QImage::Format_RGB32);
    EXPECT_GE(collector.stamps.front(), before);
    EXPECT_LE(collector.stamps.back(), daderuz::base::nowNs());
    EXPECT_TRUE(std::is_sorted(collector.stamps.begin(), collector.stamps.end()));
    EXPECT_NE(SyntheticCamera::pattern(QSize(64, 48), 0), SyntheticCamera::pattern(QSize(64, 48), 3));
}

TEST(SyntheticCamera, StopReturnsOnlyWhenNoHandlerRunsAndACaptureStartsAgain)
{
    SyntheticCamera camera(QSize(32, 24), 200);
    Collector collector;
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(camera.start(collector.handler()).has_value());
        EXPECT_FALSE(camera.start(collector.handler()).has_value()); // already running
        ASSERT_TRUE(collector.waitFor(static_cast<size_t>(3 * (round + 1))));
        camera.stop();
        EXPECT_FALSE(collector.inHandler.load());
        const int calls = collector.calls.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(collector.calls.load(), calls) << "a frame arrived after stop()";
    }
    camera.stop(); // idempotent
}

TEST(CameraCapture, ADeviceWithoutABackendIsAClearError)
{
    const auto capture = CameraCapture::create(CameraDevice{QStringLiteral("/dev/video7"), QStringLiteral("USB Cam")});
    ASSERT_FALSE(capture.has_value());
    EXPECT_EQ(capture.error().domain, "CameraCapture");
    EXPECT_NE(capture.error().message.find("USB Cam"), std::string::npos);
}
