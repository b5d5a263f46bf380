// A camera delivering frames: the capture side of a camera device.
//
// Lifecycle: create() opens a capture for a device (the backend follows the
// device: the synthetic pattern camera for kSyntheticCameraId, V4L2 for a
// device node); start() begins delivery, stop() ends it and returns only when
// no frame handler call is running any more, so whatever the handler touches
// may be released right after. start() after stop() starts afresh. The
// destructor stops.
//
// Threads: start(), stop() and the destructor on one thread (any); the frame
// handler runs on the capture's own thread, one call at a time, and must not
// call stop(). Frames are stamped on the process clock (CLOCK_MONOTONIC).
#pragma once

#include "base/Result.h"

#include <QImage>
#include <QMetaType>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace daderuz::platform {

struct CameraDevice {
    QString uniqueID;      // stable id: the device node's path, or kSyntheticCameraId
    QString localizedName; // the name shown to the user

    friend bool operator==(const CameraDevice&, const CameraDevice&) = default;
};

inline constexpr const char* kSyntheticCameraId = "synthetic:pattern";

struct CameraFrame {
    QImage image;            // Format_RGB32
    int64_t timestampNs = 0; // process clock
};

class CameraCapture {
public:
    using FrameHandler = std::function<void(const CameraFrame&)>;

    virtual ~CameraCapture();

    [[nodiscard]] static base::Result<std::unique_ptr<CameraCapture>> create(const CameraDevice& device);

    [[nodiscard]] virtual base::VoidResult start(FrameHandler handler) = 0;
    virtual void stop() = 0;
    [[nodiscard]] virtual bool isRunning() const = 0;
    [[nodiscard]] virtual CameraDevice device() const = 0;
};

} // namespace daderuz::platform

// Notification payloads carry cameras as QVariants.
Q_DECLARE_METATYPE(daderuz::platform::CameraDevice)
