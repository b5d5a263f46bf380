// One V4L2 capture device, opened with the format of V4l2Format.h and read
// through memory-mapped buffers on a thread of its own ("CameraCapture"):
// each frame is decoded (CameraFrameDecoder) and handed to the frame handler,
// stamped with the driver's time when it is on the process clock, else with
// the time it was dequeued. The device disappearing (ENODEV) or a read
// failure ends the capture with one call of the failure handler; a frame that
// cannot be decoded is skipped (logged once).
//
// Used through CameraCapture::create(), which shares the one open device.
// Thread-safety as CameraCapture.
#pragma once

#include "platform/CameraCapture.h"
#include "platform/v4l2/V4l2Format.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace daderuz::platform::v4l2 {

class V4l2Camera final : public CameraCapture {
public:
    [[nodiscard]] static base::Result<std::unique_ptr<V4l2Camera>> open(const CameraDevice& device);
    ~V4l2Camera() override;

    // The options the device at `fd` offers (MJPEG and YUYV sizes with their rates).
    [[nodiscard]] static std::vector<CameraFormatOption> formatOptions(int fd);

    base::VoidResult start(FrameHandler handler, FailureHandler onFailure) override;
    void stop() override;
    [[nodiscard]] bool isRunning() const override;
    [[nodiscard]] CameraDevice device() const override { return m_device; }
    [[nodiscard]] CameraFormat activeFormat() const override { return m_format; }

private:
    struct Buffer {
        void* start = nullptr;
        size_t length = 0;
    };

    V4l2Camera(CameraDevice device, int fd, CameraFormatChoice choice, CameraFormat format);
    base::VoidResult mapBuffers();
    void unmapBuffers();
    void run(const FrameHandler& handler, const FailureHandler& onFailure);

    const CameraDevice m_device;
    const int m_fd;
    const CameraFormatChoice m_choice;
    const CameraFormat m_format;
    int m_wakeFd = -1; // eventfd that wakes the thread to stop
    std::vector<Buffer> m_buffers;
    mutable std::mutex m_mutex; // guards m_thread
    std::thread m_thread;
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_ended{false};
};

} // namespace daderuz::platform::v4l2
