#include "platform/null/SyntheticCamera.h"

#include "base/Clock.h"
#include "base/DispatchQueue.h"

#include <QPainter>

#include <pthread.h>

#include <chrono>

namespace daderuz::platform {

SyntheticCamera::SyntheticCamera(QSize size, int fps) : m_size(size), m_fps(fps > 0 ? fps : kDefaultFps) {}

SyntheticCamera::~SyntheticCamera() { stop(); }

CameraDevice SyntheticCamera::syntheticDevice()
{
    return {QString::fromLatin1(kSyntheticCameraId), QStringLiteral("Synthetic Camera")};
}

base::VoidResult SyntheticCamera::start(FrameHandler handler)
{
    std::lock_guard lock(m_mutex);
    if (m_thread.joinable())
        return base::fail("CameraCapture", 2, "The camera is already running");
    m_stopRequested = false;
    m_thread = std::thread([this, handler = std::move(handler)] { run(handler); });
    return {};
}

void SyntheticCamera::stop()
{
    std::thread thread;
    {
        std::lock_guard lock(m_mutex);
        m_stopRequested = true;
        thread = std::move(m_thread);
    }
    m_wake.notify_all();
    if (thread.joinable())
        thread.join();
}

bool SyntheticCamera::isRunning() const
{
    std::lock_guard lock(m_mutex);
    return m_thread.joinable() && !m_stopRequested;
}

QImage SyntheticCamera::pattern(QSize size, int64_t index)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    const std::array<QColor, 7> bars{Qt::white, Qt::yellow, Qt::cyan, Qt::green, Qt::magenta, Qt::red, Qt::blue};
    const int barWidth = (size.width() + 6) / 7;
    for (int i = 0; i < 7; ++i)
        p.fillRect(i * barWidth, 0, barWidth, size.height(), bars[static_cast<size_t>(i)]);
    // A dark square that crosses the picture, so a still frame is noticed.
    const int side = size.height() / 4;
    const int travel = std::max(1, size.width() - side);
    const int x = static_cast<int>((index * 8) % (2 * travel));
    p.fillRect(x < travel ? x : 2 * travel - x, (size.height() - side) / 2, side, side, QColor(20, 20, 20));
    return image;
}

void SyntheticCamera::run(FrameHandler handler)
{
    pthread_setname_np(pthread_self(), "SyntheticCamera");
    const auto interval = std::chrono::nanoseconds(1'000'000'000LL / m_fps);
    auto next = std::chrono::steady_clock::now();
    for (int64_t index = 0;; ++index) {
        {
            std::unique_lock lock(m_mutex);
            if (m_wake.wait_until(lock, next, [this] { return m_stopRequested; }))
                return;
        }
        base::runGuarded([&] { handler(CameraFrame{pattern(m_size, index), base::nowNs()}); },
                         "SyntheticCamera frame handler");
        next += interval;
    }
}

} // namespace daderuz::platform
