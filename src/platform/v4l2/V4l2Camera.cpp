/*
 * Opens one V4L2 capture device, sets a format chosen from what the device offers, and streams
 * frames from it on a capture thread. open() checks the device's capabilities, lists its formats
 * with formatOptions, picks one with chooseCameraFormat, and records what the driver actually
 * accepted. start() maps and queues the buffers, turns streaming on and launches run(). run()
 * polls the device and an eventfd, dequeues a buffer, decodes it with CameraFrameDecoder, hands
 * the image to the handler and queues the buffer again. stop() sets the stop flag, wakes the poll
 * through the eventfd and joins the thread, and only then stops streaming and unmaps the buffers.
 */
#include "platform/v4l2/V4l2Camera.h"

#include "base/Clock.h"
#include "base/DispatchQueue.h"
#include "base/Log.h"
#include "platform/v4l2/CameraFrameDecoder.h"

#include <linux/videodev2.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

namespace daderuz::platform::v4l2 {

namespace {

// This is the number of buffers requested from the driver. The driver may grant a different count,
// and mapBuffers refuses fewer than two.
constexpr unsigned kBufferCount = 4;

// Repeats an ioctl that a signal interrupted (EINTR), so callers only see real failures. The
// return value and errno are those of the last attempt.
int xioctl(int fd, unsigned long request, void* arg)
{
    int r = 0;
    do {
        r = ::ioctl(fd, request, arg);
    } while (r == -1 && errno == EINTR);
    return r;
}

// Builds messages of the form Camera "<localizedName>" (<uniqueID>): <what>.
std::unexpected<base::Error> cameraFailure(CameraErrorCode code, const CameraDevice& device, const std::string& what)
{
    return base::fail(kCameraErrorDomain, static_cast<int>(code),
                      "Camera \"" + device.localizedName.toStdString() + "\" (" + device.uniqueID.toStdString() +
                          "): " + what);
}

// Maps a driver fourcc to one of the two formats the decoder reads. Any other fourcc gives none,
// which callers use to skip that format.
std::optional<CameraPixelFormat> pixelFormatOf(uint32_t fourcc)
{
    if (fourcc == V4L2_PIX_FMT_MJPEG)
        return CameraPixelFormat::mjpeg;
    if (fourcc == V4L2_PIX_FMT_YUYV)
        return CameraPixelFormat::yuyv;
    return std::nullopt;
}

uint32_t fourccOf(CameraPixelFormat format)
{
    return format == CameraPixelFormat::mjpeg ? V4L2_PIX_FMT_MJPEG : V4L2_PIX_FMT_YUYV;
}

// Lists the frame rates for one format and size. Each interval, given in seconds per frame,
// becomes frames per second, so 1/30 gives 30.0. Intervals with a zero numerator are skipped to
// avoid dividing by zero.
std::vector<double> frameRates(int fd, uint32_t fourcc, uint32_t width, uint32_t height)
{
    std::vector<double> rates;
    v4l2_frmivalenum interval{};
    interval.pixel_format = fourcc;
    interval.width = width;
    interval.height = height;
    // Enumeration ends when the ioctl fails, which happens at the first index past the last entry.
    for (interval.index = 0; xioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &interval) == 0; ++interval.index) {
        if (interval.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
            if (interval.discrete.numerator > 0)
                rates.push_back(static_cast<double>(interval.discrete.denominator) / interval.discrete.numerator);
        } else {
            // Continuous or stepwise: the fastest and the slowest end.
            for (const v4l2_fract& f : {interval.stepwise.min, interval.stepwise.max})
                if (f.numerator > 0)
                    rates.push_back(static_cast<double>(f.denominator) / f.numerator);
            // A stepwise or continuous answer describes the whole range at index 0, so there is
            // nothing further to enumerate.
            break;
        }
    }
    return rates;
}

} // namespace

// Builds one option for each MJPEG or YUYV size, and each option carries the rates that frameRates
// finds for that exact size. All other pixel formats are skipped.
std::vector<CameraFormatOption> V4l2Camera::formatOptions(int fd)
{
    std::vector<CameraFormatOption> options;
    v4l2_fmtdesc desc{};
    desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    for (desc.index = 0; xioctl(fd, VIDIOC_ENUM_FMT, &desc) == 0; ++desc.index) {
        const auto format = pixelFormatOf(desc.pixelformat);
        if (!format)
            continue;
        v4l2_frmsizeenum size{};
        size.pixel_format = desc.pixelformat;
        for (size.index = 0; xioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) {
            if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                options.push_back({*format, static_cast<int>(size.discrete.width),
                                   static_cast<int>(size.discrete.height),
                                   frameRates(fd, desc.pixelformat, size.discrete.width, size.discrete.height)});
            } else {
                // A range: the largest size, and 1280x720 when the range holds it.
                const auto& s = size.stepwise;
                options.push_back({*format, static_cast<int>(s.max_width), static_cast<int>(s.max_height),
                                   frameRates(fd, desc.pixelformat, s.max_width, s.max_height)});
                // For example, a range from 320x240 to 1920x1080 yields 1920x1080 and 1280x720,
                // while a range whose maximum is 1024x768 yields only that size.
                if (s.min_width <= 1280 && s.max_width >= 1280 && s.min_height <= 720 && s.max_height >= 720)
                    options.push_back({*format, 1280, 720, frameRates(fd, desc.pixelformat, 1280, 720)});
                // As with intervals, a size range is reported only once, at index 0.
                break;
            }
        }
    }
    return options;
}

// The device's uniqueID is used as the path of its device node. The node is opened non-blocking so
// that DQBUF returns EAGAIN instead of blocking the capture thread. Every failure after the open
// goes through fail, which closes the descriptor.
base::Result<std::unique_ptr<V4l2Camera>> V4l2Camera::open(const CameraDevice& device)
{
    const std::string path = device.uniqueID.toStdString();
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return cameraFailure(CameraErrorCode::cannotOpen, device, std::strerror(errno));
    const auto fail = [&](const std::string& what) {
        ::close(fd);
        return cameraFailure(CameraErrorCode::cannotOpen, device, what);
    };
    v4l2_capability caps{};
    if (xioctl(fd, VIDIOC_QUERYCAP, &caps) < 0)
        return fail("not a video device");
    // When V4L2_CAP_DEVICE_CAPS is set, device_caps describes this node alone rather than the
    // whole device, so it is preferred.
    const uint32_t capabilities = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
    if (!(capabilities & V4L2_CAP_VIDEO_CAPTURE) || !(capabilities & V4L2_CAP_STREAMING))
        return fail("not a streaming capture device");
    const auto choice = chooseCameraFormat(formatOptions(fd));
    if (!choice)
        return fail("offers neither MJPEG nor YUYV");

    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    format.fmt.pix.width = static_cast<uint32_t>(choice->width);
    format.fmt.pix.height = static_cast<uint32_t>(choice->height);
    format.fmt.pix.pixelformat = fourccOf(choice->pixelFormat);
    format.fmt.pix.field = V4L2_FIELD_ANY;
    // S_FMT is only a request. The driver writes back the format it actually set, and its size or
    // pixel format may differ from what was asked.
    if (xioctl(fd, VIDIOC_S_FMT, &format) < 0)
        return fail(std::string("the format cannot be set: ") + std::strerror(errno));
    CameraFormatChoice active = *choice;
    active.width = static_cast<int>(format.fmt.pix.width); // the driver may adjust it
    active.height = static_cast<int>(format.fmt.pix.height);
    // If the driver switched to a fourcc other than MJPEG or YUYV, the decoder could not read the
    // frames, so opening fails.
    if (!pixelFormatOf(format.fmt.pix.pixelformat))
        return fail("the driver chose a format that cannot be decoded");
    active.pixelFormat = *pixelFormatOf(format.fmt.pix.pixelformat);

    v4l2_streamparm parm{};
    parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // The interval is requested as 1000/(rate*1000) so that a fractional rate survives. For
    // example, 29.97 fps becomes 1000/29970.
    parm.parm.capture.timeperframe.numerator = 1000;
    parm.parm.capture.timeperframe.denominator = static_cast<uint32_t>(std::lround(choice->frameRate * 1000));
    // If S_PARM fails or writes back a zero numerator, the chosen rate is kept as the active rate.
    // Otherwise the driver's interval is used, so 1/30 gives 30.
    if (xioctl(fd, VIDIOC_S_PARM, &parm) == 0 && parm.parm.capture.timeperframe.numerator > 0)
        active.frameRate = static_cast<double>(parm.parm.capture.timeperframe.denominator) /
                           parm.parm.capture.timeperframe.numerator;
    // The rate is rounded to whole frames per second for the reported CameraFormat. The floor of 1
    // keeps a rate below 0.5 from becoming 0.
    const int rate = std::max(1, static_cast<int>(std::lround(active.frameRate)));
    LOGI("Camera {} opened: {}x{} {} at {} fps", path, active.width, active.height,
         active.pixelFormat == CameraPixelFormat::mjpeg ? "MJPEG" : "YUYV", rate);
    // make_unique cannot reach the private constructor, so the object is created with new.
    return std::unique_ptr<V4l2Camera>(new V4l2Camera(device, fd, active, {active.width, active.height, rate}));
}

V4l2Camera::V4l2Camera(CameraDevice device, int fd, CameraFormatChoice choice, CameraFormat format)
    : m_device(std::move(device)), m_fd(fd), m_choice(choice), m_format(format)
{
}

// stop() joins the thread and unmaps the buffers before the descriptor they belong to is closed.
V4l2Camera::~V4l2Camera()
{
    stop();
    ::close(m_fd);
}

// Requests MMAP buffers, maps each one into this process and queues it, so the driver can fill it
// once streaming starts. If a step fails midway, the buffers mapped so far stay in m_buffers, and
// start() releases them with unmapBuffers.
base::VoidResult V4l2Camera::mapBuffers()
{
    v4l2_requestbuffers request{};
    request.count = kBufferCount;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    // The driver may lower the count. At least two buffers are needed so that one can be filled
    // while another is read.
    if (xioctl(m_fd, VIDIOC_REQBUFS, &request) < 0 || request.count < 2)
        return cameraFailure(CameraErrorCode::cannotOpen, m_device,
                             std::string("no capture buffers: ") + std::strerror(errno));
    for (uint32_t i = 0; i < request.count; ++i) {
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        buffer.index = i;
        if (xioctl(m_fd, VIDIOC_QUERYBUF, &buffer) < 0)
            return cameraFailure(CameraErrorCode::cannotOpen, m_device, "a capture buffer cannot be queried");
        void* start = ::mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, buffer.m.offset);
        if (start == MAP_FAILED)
            return cameraFailure(CameraErrorCode::cannotOpen, m_device, "a capture buffer cannot be mapped");
        // Entry i of m_buffers matches the driver's buffer index i, which run() relies on to find
        // the memory of a dequeued buffer.
        m_buffers.push_back({start, buffer.length});
        if (xioctl(m_fd, VIDIOC_QBUF, &buffer) < 0)
            return cameraFailure(CameraErrorCode::cannotOpen, m_device, "a capture buffer cannot be queued");
    }
    return {};
}

// Unmaps every buffer and then requests zero buffers, which tells the driver to release its own.
// The result of that request is not checked.
void V4l2Camera::unmapBuffers()
{
    for (const Buffer& b : m_buffers)
        ::munmap(b.start, b.length);
    m_buffers.clear();
    v4l2_requestbuffers request{};
    request.count = 0;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    xioctl(m_fd, VIDIOC_REQBUFS, &request);
}

// m_mutex keeps a concurrent stop() or a second start() from seeing a half-started capture. A
// joinable thread means a capture is already running.
base::VoidResult V4l2Camera::start(FrameHandler handler, FailureHandler onFailure)
{
    std::lock_guard lock(m_mutex);
    if (m_thread.joinable())
        return base::fail(kCameraErrorDomain, static_cast<int>(CameraErrorCode::alreadyRunning),
                          "The camera is already running");
    if (auto mapped = mapBuffers(); !mapped) {
        unmapBuffers();
        return mapped;
    }
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (xioctl(m_fd, VIDIOC_STREAMON, &type) < 0) {
        const std::string why = std::strerror(errno);
        unmapBuffers();
        return cameraFailure(CameraErrorCode::cannotOpen, m_device, "the capture cannot start: " + why);
    }
    // A fresh eventfd is made on each start and stop() closes it, so a wake written during an
    // earlier run cannot end this one.
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC);
    // Both flags are reset before the thread starts, so isRunning() reports true as soon as
    // start() returns.
    m_stopRequested = false;
    m_ended = false;
    // The handlers are moved into the thread's lambda, which owns them for the whole run; run()
    // receives them by reference.
    m_thread = std::thread([this, handler = std::move(handler), onFailure = std::move(onFailure)] {
        run(handler, onFailure);
    });
    return {};
}

// The flag is set before the eventfd is written, so the thread finds it set once poll wakes.
// Joining comes before STREAMOFF and unmapping, so no buffer is dequeued or read after it is
// released.
void V4l2Camera::stop()
{
    std::lock_guard lock(m_mutex);
    if (!m_thread.joinable())
        return;
    m_stopRequested = true;
    const uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(m_wakeFd, &one, sizeof one);
    m_thread.join();
    ::close(m_wakeFd);
    m_wakeFd = -1;
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    xioctl(m_fd, VIDIOC_STREAMOFF, &type);
    unmapBuffers();
}

// A thread that ended by itself, through a disconnect or a read failure, stays joinable until
// stop(), so m_ended is checked as well.
bool V4l2Camera::isRunning() const
{
    std::lock_guard lock(m_mutex);
    return m_thread.joinable() && !m_stopRequested && !m_ended;
}

// Runs on the capture thread until a stop request or an error. The decoder is built here, so it
// lives only on this thread, and each pass of the loop handles at most one buffer.
void V4l2Camera::run(const FrameHandler& handler, const FailureHandler& onFailure)
{
    pthread_setname_np(pthread_self(), "CameraCapture");
    CameraFrameDecoder decoder(m_choice.pixelFormat, m_choice.width, m_choice.height);
    bool decodeFailureLogged = false;
    // Marks the capture as ended, logs the reason and calls the failure handler. run() returns
    // right after every call of end, so the handler runs at most once per start.
    const auto end = [&](CameraErrorCode code, const std::string& what) {
        m_ended = true;
        LOGW("Camera {} stopped: {}", m_device.uniqueID.toStdString(), what);
        if (onFailure)
            base::runGuarded([&] { onFailure(cameraFailure(code, m_device, what).error()); },
                             "camera failure handler");
    };
    while (!m_stopRequested) {
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        // poll waits at most 2000 ms, after which the loop checks the stop flag again. A poll
        // interrupted by a signal simply starts waiting again.
        if (::poll(fds, 2, 2000) < 0) {
            if (errno == EINTR)
                continue;
            return end(CameraErrorCode::captureFailed, std::strerror(errno));
        }
        // The flag is checked right after poll, so a stop request wins over a frame that became
        // ready at the same moment.
        if (m_stopRequested)
            return;
        // POLLERR or POLLHUP on the device is taken as the camera having been unplugged.
        if (fds[0].revents & (POLLERR | POLLHUP))
            return end(CameraErrorCode::disconnected, "the camera was disconnected");
        if (!(fds[0].revents & POLLIN))
            continue;
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        // EAGAIN on the non-blocking descriptor means no buffer was ready after all. ENODEV means
        // the device node is gone.
        if (xioctl(m_fd, VIDIOC_DQBUF, &buffer) < 0) {
            if (errno == EAGAIN)
                continue;
            return end(errno == ENODEV ? CameraErrorCode::disconnected : CameraErrorCode::captureFailed,
                       errno == ENODEV ? "the camera was disconnected" : std::strerror(errno));
        }
        const int64_t dequeued = base::nowNs();
        int64_t stamp = dequeued;
        // The driver's timestamp is used only when the driver marks it as monotonic. Seconds and
        // microseconds are converted to nanoseconds, so 5 s and 250000 us give 5250000000 ns. It
        // is kept only if it is positive and no later than the dequeue time; otherwise the dequeue
        // time stands.
        if ((buffer.flags & V4L2_BUF_FLAG_TIMESTAMP_MASK) == V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC) {
            const int64_t driver = static_cast<int64_t>(buffer.timestamp.tv_sec) * 1'000'000'000 +
                                   static_cast<int64_t>(buffer.timestamp.tv_usec) * 1000;
            if (driver > 0 && driver <= dequeued)
                stamp = driver;
        }
        // A buffer the driver flagged as an error, or one whose index is outside the mapped
        // buffers, is not decoded, but it is still queued again below.
        if (!(buffer.flags & V4L2_BUF_FLAG_ERROR) && buffer.index < m_buffers.size()) {
            // bytesused, not the mapped length, bounds the frame, so the decoder sees only the
            // bytes the driver wrote.
            auto image = decoder.decode(static_cast<const uint8_t*>(m_buffers[buffer.index].start), buffer.bytesused);
            if (image)
                base::runGuarded([&] { handler(CameraFrame{std::move(*image), stamp}); }, "camera frame handler");
            else if (!decodeFailureLogged) {
                // Only the first decode failure of a run is logged, so a stream of bad frames does
                // not flood the log.
                decodeFailureLogged = true;
                LOGW("Camera {}: {}", m_device.uniqueID.toStdString(), image.error().message);
            }
        }
        // Each dequeued buffer is handed back to the driver; otherwise the driver would run out of
        // buffers to fill.
        if (xioctl(m_fd, VIDIOC_QBUF, &buffer) < 0)
            return end(errno == ENODEV ? CameraErrorCode::disconnected : CameraErrorCode::captureFailed,
                       std::string("a buffer cannot be queued again: ") + std::strerror(errno));
    }
}

} // namespace daderuz::platform::v4l2
