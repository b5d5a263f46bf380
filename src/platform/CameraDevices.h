// The cameras attached now, and the news that the set changed (hot-plug).
// The Linux backend lists V4L2 capture devices that deliver MJPEG or YUYV and
// follows udev's video4linux events; under DADERUZ_PLATFORM=null the double
// lists the synthetic camera while it is plugged in (SyntheticCamera.h).
//
// Lifecycle: shared() is made on first use and kept for the process; tests
// may install another with setShared(). Main thread only: devices() is quick
// (it opens each device node for a moment); the change handler, set with
// setChangeHandler(), runs on the main thread after each change and never
// after setChangeHandler({}) returned.
#pragma once

#include "platform/CameraCapture.h"

#include <functional>
#include <memory>
#include <vector>

namespace daderuz::platform {

class CameraDevices {
public:
    using ChangeHandler = std::function<void()>;

    virtual ~CameraDevices() = default;

    static CameraDevices& shared();
    static void setShared(std::shared_ptr<CameraDevices> devices);

    // The cameras in a stable order (by device node).
    [[nodiscard]] virtual std::vector<CameraDevice> devices() = 0;
    // One handler at a time; an empty one stops watching.
    virtual void setChangeHandler(ChangeHandler handler) = 0;
};

} // namespace daderuz::platform
