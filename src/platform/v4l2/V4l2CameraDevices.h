// The V4L2 cameras: device nodes /dev/video* that capture by streaming in
// MJPEG or YUYV (metadata nodes and other formats are left out), named by the
// driver's card name; udev's video4linux add and remove events, read on the
// main thread through a socket notifier, are the change news.
// See CameraDevices.h.
#pragma once

#include "platform/CameraDevices.h"

#include <memory>

namespace daderuz::platform::v4l2 {

class V4l2CameraDevices final : public CameraDevices {
public:
    V4l2CameraDevices();
    ~V4l2CameraDevices() override;

    std::vector<CameraDevice> devices() override;
    void setChangeHandler(ChangeHandler handler) override;

private:
    struct Watch;
    std::unique_ptr<Watch> m_watch;
};

} // namespace daderuz::platform::v4l2
