// The camera of machines without one, and the camera tests select: a moving
// colour pattern at a set size and rate, drawn on a thread of its own
// ("SyntheticCamera").
//
// Tests set the format of the synthetic cameras opened afterwards
// (setFormat; 640x480 at 30 fps until then) and plug the device in and out
// (setPlugged; plugged until then): unplugging ends every running synthetic
// camera with a "disconnected" failure, a camera cannot be opened while
// unplugged, and plug listeners hear of each change (on the thread that
// changed it).
//
// Thread-safety as CameraCapture; the static settings are thread-safe.
#pragma once

#include "platform/CameraCapture.h"

#include <QSize>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace daderuz::platform {

class SyntheticCamera : public CameraCapture {
public:
    static constexpr int kDefaultFps = 30;

    // The format set last.
    SyntheticCamera();
    SyntheticCamera(QSize size, int fps);
    ~SyntheticCamera() override;

    [[nodiscard]] static CameraDevice syntheticDevice();

    static void setFormat(QSize size, int fps);
    static void setPlugged(bool plugged);
    [[nodiscard]] static bool isPlugged();
    // Called after every change of the plug state; the id removes it.
    static int addPlugListener(std::function<void()> listener);
    static void removePlugListener(int id);

    [[nodiscard]] base::VoidResult start(FrameHandler handler, FailureHandler onFailure = {}) override;
    void stop() override;
    [[nodiscard]] bool isRunning() const override;
    [[nodiscard]] CameraDevice device() const override { return syntheticDevice(); }
    [[nodiscard]] CameraFormat activeFormat() const override { return {m_size.width(), m_size.height(), m_fps}; }

    // The picture of frame number `index` (tests compare against it).
    [[nodiscard]] static QImage pattern(QSize size, int64_t index);

private:
    void run(const FrameHandler& handler, const FailureHandler& onFailure);

    const QSize m_size;
    const int m_fps;
    mutable std::mutex m_mutex; // guards m_stopRequested, m_ended, m_thread
    std::condition_variable m_wake;
    bool m_stopRequested = false;
    bool m_ended = false; // the thread ended by itself (unplugged)
    std::thread m_thread;
};

} // namespace daderuz::platform
