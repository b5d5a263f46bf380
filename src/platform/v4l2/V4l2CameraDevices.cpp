/*
 * Lists the V4L2 cameras and reports when one is plugged in or out. devices() scans /dev for video
 * nodes in numeric order and keeps each node that cameraName accepts: it must open, be a streaming
 * capture node and offer a format that chooseCameraFormat can use. setChangeHandler replaces any
 * earlier watch with a udev monitor on the video4linux subsystem, watched by a QSocketNotifier.
 * Whenever the monitor's socket becomes readable, all pending events are drained and the handler
 * is called once if any of them was an add or a remove.
 */
#include "platform/v4l2/V4l2CameraDevices.h"

#include "base/Log.h"
#include "platform/v4l2/V4l2Camera.h"

#include <QDir>
#include <QSocketNotifier>

#include <libudev.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace daderuz::platform::v4l2 {

namespace {

struct UdevDeleter {
    void operator()(udev* u) const { udev_unref(u); }
};
struct MonitorDeleter {
    void operator()(udev_monitor* m) const { udev_monitor_unref(m); }
};
struct UdevDeviceDeleter {
    void operator()(udev_device* d) const { udev_device_unref(d); }
};

// The card name of a streaming capture node that offers a format we read.
std::optional<QString> cameraName(const QString& path)
{
    // The node is opened non-blocking and closed again before returning, so nothing stays open
    // between the scan and a later V4l2Camera::open.
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::optional<QString> name;
    v4l2_capability caps{};
    if (::ioctl(fd, VIDIOC_QUERYCAP, &caps) == 0) {
        // When the driver provides device_caps, it describes this node alone rather than the whole
        // device.
        const uint32_t c = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
        if ((c & V4L2_CAP_VIDEO_CAPTURE) && (c & V4L2_CAP_STREAMING) && chooseCameraFormat(V4l2Camera::formatOptions(fd)))
            name = QString::fromUtf8(reinterpret_cast<const char*>(caps.card)).trimmed();
    }
    ::close(fd);
    return name;
}

} // namespace

// Members are destroyed in reverse order, so the notifier goes before the monitor whose descriptor
// it watches. The Watch sits on the heap, so the raw pointer that the notifier's lambda holds
// stays valid while the notifier exists.
struct V4l2CameraDevices::Watch {
    std::unique_ptr<udev, UdevDeleter> context;
    std::unique_ptr<udev_monitor, MonitorDeleter> monitor;
    std::unique_ptr<QSocketNotifier> notifier;
    ChangeHandler handler;
};

V4l2CameraDevices::V4l2CameraDevices() = default;

V4l2CameraDevices::~V4l2CameraDevices() = default;

std::vector<CameraDevice> V4l2CameraDevices::devices()
{
    // QDir::System is needed because device nodes are not regular files.
    QStringList nodes = QDir(QStringLiteral("/dev")).entryList({QStringLiteral("video*")}, QDir::System);
    std::ranges::sort(nodes, [](const QString& a, const QString& b) {
        // Nodes are sorted by the number after "video", so video10 comes after video2. mid(5)
        // skips those five letters, and a name without a number counts as 0.
        return a.mid(5).toInt() < b.mid(5).toInt();
    });
    std::vector<CameraDevice> out;
    for (const QString& node : nodes) {
        const QString path = QStringLiteral("/dev/") + node;
        if (const auto name = cameraName(path))
            out.push_back({path, name->isEmpty() ? node : *name});
    }
    return out;
}

void V4l2CameraDevices::setChangeHandler(ChangeHandler handler)
{
    // The old watch is dropped first, so passing an empty handler simply turns watching off.
    m_watch.reset();
    if (!handler)
        return;
    auto watch = std::make_unique<Watch>();
    watch->handler = std::move(handler);
    watch->context.reset(udev_new());
    if (watch->context)
        watch->monitor.reset(udev_monitor_new_from_netlink(watch->context.get(), "udev"));
    if (!watch->monitor ||
        udev_monitor_filter_add_match_subsystem_devtype(watch->monitor.get(), "video4linux", nullptr) < 0 ||
        udev_monitor_enable_receiving(watch->monitor.get()) < 0) {
        // m_watch stays empty, so no change news arrives until a later call succeeds.
        LOGW("Cameras plugged in or out are not noticed: udev cannot be watched");
        return;
    }
    Watch* w = watch.get();
    watch->notifier = std::make_unique<QSocketNotifier>(udev_monitor_get_fd(w->monitor.get()), QSocketNotifier::Read);
    // The notifier is the context object of the connection, so the lambda is disconnected when the
    // notifier is destroyed.
    QObject::connect(w->notifier.get(), &QSocketNotifier::activated, w->notifier.get(), [w] {
        bool changed = false;
        // Reads until the monitor has no more devices. Each device reference is released at the
        // end of its own iteration.
        while (std::unique_ptr<udev_device, UdevDeviceDeleter> device{udev_monitor_receive_device(w->monitor.get())}) {
            const char* action = udev_device_get_action(device.get());
            // Other actions, such as change, do not count.
            changed = changed || (action && (std::string_view(action) == "add" || std::string_view(action) == "remove"));
        }
        if (changed)
            w->handler();
    });
    m_watch = std::move(watch);
}

} // namespace daderuz::platform::v4l2
