// A camera delivering frames: the capture side of a camera device.
//
// One owner opens each device (a V4L2 device opened twice is busy):
// create() gives a handle on the device's one open capture, shared by every
// handle of that device (the live preview and the recording each hold one).
// The device is opened by the first create() and closed when the last
// handle goes; it delivers while at least one handle is started, each started
// handle receiving every frame. The format is chosen when the device opens
// (see V4l2Format.h; the synthetic camera has the one it was set to) and is
// the same for all its handles.
//
// Lifecycle of a handle: create() (fails with a clear error when the device
// cannot be opened); start() begins delivery to its handlers; stop() ends it
// and returns only when none of its handlers runs any more, so whatever they
// touch may be released right after. start() after stop() starts afresh. The
// destructor stops. A device that fails or disappears while delivering calls
// every started handle's failure handler once, from the capture thread, and
// delivers nothing more; stop() is still called to release it.
//
// Threads: create(), start(), stop() and the destructor on any thread but a
// handler's; handlers run on the device's capture thread, one call at a time,
// and must not call start() or stop(). Frames are stamped on the process clock
// (CLOCK_MONOTONIC).
#pragma once

#include "base/Result.h"

#include <QImage>
#include <QList>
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

inline size_t qHash(const CameraDevice& d, size_t seed = 0) { return ::qHash(d.uniqueID, seed); }

inline constexpr const char* kSyntheticCameraId = "synthetic:pattern";
inline constexpr const char* kCameraErrorDomain = "CameraCapture";

enum class CameraErrorCode : int {
    cannotOpen = 1,      // no backend for it, missing, busy, or no format we can decode
    alreadyRunning = 2,
    disconnected = 3,    // the device went away while delivering
    captureFailed = 4,   // a read or decode failure that ended the capture
};

// The format a device delivers.
struct CameraFormat {
    int width = 0;
    int height = 0;
    int frameRate = 0; // frames per second
};

struct CameraFrame {
    QImage image;            // Format_RGB32
    int64_t timestampNs = 0; // process clock
};

class CameraCapture {
public:
    using FrameHandler = std::function<void(const CameraFrame&)>;
    using FailureHandler = std::function<void(const base::Error&)>;

    virtual ~CameraCapture();

    [[nodiscard]] static base::Result<std::unique_ptr<CameraCapture>> create(const CameraDevice& device);

    [[nodiscard]] virtual base::VoidResult start(FrameHandler handler, FailureHandler onFailure = {}) = 0;
    virtual void stop() = 0;
    [[nodiscard]] virtual bool isRunning() const = 0;
    [[nodiscard]] virtual CameraDevice device() const = 0;
    [[nodiscard]] virtual CameraFormat activeFormat() const = 0;
};

} // namespace daderuz::platform

// Notification payloads carry devices and lists of them as QVariants.
Q_DECLARE_METATYPE(daderuz::platform::CameraDevice)
