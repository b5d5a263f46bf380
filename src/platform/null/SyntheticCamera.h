// The camera of machines without one: a moving colour pattern at a fixed size
// and rate, drawn on a thread of its own ("SyntheticCamera").
//
// Thread-safety as CameraCapture.
#pragma once

#include "platform/CameraCapture.h"

#include <QSize>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace daderuz::platform {

class SyntheticCamera : public CameraCapture {
public:
    static constexpr int kDefaultFps = 30;

    explicit SyntheticCamera(QSize size = QSize(640, 480), int fps = kDefaultFps);
    ~SyntheticCamera() override;

    [[nodiscard]] static CameraDevice syntheticDevice();

    [[nodiscard]] base::VoidResult start(FrameHandler handler) override;
    void stop() override;
    [[nodiscard]] bool isRunning() const override;
    [[nodiscard]] CameraDevice device() const override { return syntheticDevice(); }

    // The picture of frame number `index` (tests compare against it).
    [[nodiscard]] static QImage pattern(QSize size, int64_t index);

private:
    void run(FrameHandler handler);

    const QSize m_size;
    const int m_fps;
    mutable std::mutex m_mutex; // guards m_stopRequested, m_thread
    std::condition_variable m_wake;
    bool m_stopRequested = false;
    std::thread m_thread;
};

} // namespace daderuz::platform
