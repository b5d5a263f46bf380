/*
 * Tests camera capture against a synthetic camera, and tests the device-free V4L2 helpers. A
 * Collector gathers frames on the capture thread under its mutex, and the test thread waits on it
 * with a five-second limit. The tests check that stamps fall on the frame grid, that a slow reader
 * skips slots instead of queueing them, and that stop() waits out a running handler. They also
 * check that two handles of one device share frames, and that unplugging fails a running capture
 * once. Format choice and frame decoding are then checked from a case table and from frames made
 * by ffmpeg.
 */
#include "platform/CameraCapture.h"
#include "platform/null/SyntheticCamera.h"

#include "base/Clock.h"
#include "platform/v4l2/CameraFrameDecoder.h"
#include "platform/v4l2/V4l2Format.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <algorithm>

using daderuz::platform::CameraCapture;
using daderuz::platform::CameraDevice;
using daderuz::platform::CameraFrame;
using daderuz::platform::SyntheticCamera;

namespace {

// Collects frames until told how many are enough.
struct Collector {
    // Guards stamps and first; the tests lock it themselves when reading results after the capture
    // stopped.
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<int64_t> stamps;
    QImage first;
    // Atomics so the test thread can read them without the mutex, for example right after stop()
    // to see whether a handler is still mid-call.
    std::atomic<int> calls{0};
    std::atomic<bool> inHandler{false};

    CameraCapture::FrameHandler handler()
    {
        // The lambda captures this, so the Collector must outlive every capture that holds the
        // handler, which is why each test declares it first.
        return [this](const CameraFrame& frame) {
            // Set before any work and cleared only after the notify, so it is true for the whole
            // time a call is inside the handler.
            inHandler = true;
            ++calls;
            {
                std::lock_guard lock(mutex);
                // Only the first frame's image is kept, for the size and format checks.
                if (stamps.empty())
                    first = frame.image;
                stamps.push_back(frame.timestampNs);
            }
            // Notified after the lock is released, so the woken waiter can take the mutex at once.
            arrived.notify_all();
            inHandler = false;
        };
    }

    bool waitFor(size_t count)
    {
        std::unique_lock lock(mutex);
        // The predicate form ignores spurious wakeups; the result is false if fewer than count
        // frames came within five seconds, so a stalled camera fails an assertion instead of
        // hanging the run.
        return arrived.wait_for(lock, std::chrono::seconds(5), [&] { return stamps.size() >= count; });
    }
};

} // namespace

TEST(SyntheticCamera, DeliversMovingFramesStampedOnTheProcessClock)
{
    Collector collector; // outlives the capture
    auto capture = CameraCapture::create(SyntheticCamera::syntheticDevice());
    ASSERT_TRUE(capture.has_value()) << capture.error().message;
    // Taken before start, so every stamp must be at or after it, which shows the stamps use the
    // same clock as nowNs.
    const int64_t before = daderuz::base::nowNs();
    ASSERT_TRUE((*capture)->start(collector.handler()).has_value());
    EXPECT_TRUE((*capture)->isRunning());
    ASSERT_TRUE(collector.waitFor(5));
    (*capture)->stop();
    EXPECT_FALSE((*capture)->isRunning());

    std::lock_guard lock(collector.mutex);
    EXPECT_EQ(collector.first.size(), QSize(640, 480));
    EXPECT_EQ(collector.first.format(), QImage::Format_RGB32);
    EXPECT_GE(collector.stamps.front(), before);
    EXPECT_LE(collector.stamps.back(), daderuz::base::nowNs());
    EXPECT_TRUE(std::is_sorted(collector.stamps.begin(), collector.stamps.end()));
    // Each stamped when it was due, like a driver's capture time, also when
    // handed over late: on the frame grid (a starved thread skips slots).
    const int64_t intervalNs = 1'000'000'000LL / SyntheticCamera::kDefaultFps;
    for (size_t i = 1; i < collector.stamps.size(); ++i) {
        EXPECT_GT(collector.stamps[i], collector.stamps[i - 1]);
        EXPECT_EQ((collector.stamps[i] - collector.stamps[0]) % intervalNs, 0) << "picture " << i;
    }
    // Two frame indices must give different pictures, so the pattern visibly moves.
    EXPECT_NE(SyntheticCamera::pattern(QSize(64, 48), 0), SyntheticCamera::pattern(QSize(64, 48), 3));
}

TEST(SyntheticCamera, AReaderSlowerThanTheRateGetsRecentPicturesNotABacklog)
{
    // 200 fps, a reader taking four frames' time: a camera that queued every
    // picture would hand over the 20th about 300 ms after it was due.
    // What the capture thread writes into outlives the camera.
    Collector collector;
    std::vector<int64_t> lateNs;
    // At 200 fps the interval is 5 ms, and the handler's 20 ms sleep spans four intervals.
    SyntheticCamera camera(QSize(32, 24), 200);
    ASSERT_TRUE(camera
                    .start([&](const CameraFrame& frame) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                        {
                            std::lock_guard lock(collector.mutex);
                            // Lateness is measured before the collector sees the frame; the mutex
                            // orders these writes with the test thread's reads after stop().
                            lateNs.push_back(daderuz::base::nowNs() - frame.timestampNs);
                        }
                        collector.handler()(frame);
                    })
                    .has_value());
    ASSERT_TRUE(collector.waitFor(20));
    camera.stop();
    std::lock_guard lock(collector.mutex);
    // Due at most one frame before the reader was free, plus its 20 ms.
    EXPECT_LT(lateNs[19], 150'000'000) << "the 20th picture was handed over " << lateNs[19] / 1'000'000
                                       << " ms after it was due";
    // 19 gaps of at least four 5 ms slots give 19 × 4 × 5,000,000 = 380,000,000 ns, which only
    // holds if the slots during each sleep were dropped.
    EXPECT_GE(collector.stamps[19] - collector.stamps[0], 19 * 4 * 5'000'000LL) << "the missed slots were skipped";
}

TEST(SyntheticCamera, StopReturnsOnlyWhenNoHandlerRunsAndACaptureStartsAgain)
{
    Collector collector; // outlives the camera
    SyntheticCamera camera(QSize(32, 24), 200);
    // Each round restarts the same object; stamps accumulate across rounds, so the wait count
    // grows by three (3, 6, 9).
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(camera.start(collector.handler()).has_value());
        // A second start while running must be refused and must leave the first one running.
        EXPECT_FALSE(camera.start(collector.handler()).has_value()); // already running
        ASSERT_TRUE(collector.waitFor(static_cast<size_t>(3 * (round + 1))));
        camera.stop();
        // stop() must not return while a handler call is in progress.
        EXPECT_FALSE(collector.inHandler.load());
        const int calls = collector.calls.load();
        // 30 ms is six intervals at 200 fps; a frame in that time would raise calls.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(collector.calls.load(), calls) << "a frame arrived after stop()";
    }
    // A second stop on a stopped camera must do nothing harmful.
    camera.stop(); // idempotent
}

TEST(CameraCapture, ADeviceWithoutABackendIsAClearError)
{
    // A path with no backend behind it; the error must name the device by its display name.
    const auto capture = CameraCapture::create(CameraDevice{QStringLiteral("/dev/video7"), QStringLiteral("USB Cam")});
    ASSERT_FALSE(capture.has_value());
    EXPECT_EQ(capture.error().domain, "CameraCapture");
    EXPECT_NE(capture.error().message.find("USB Cam"), std::string::npos);
}

// ---- one owner per device ----

TEST(SharedCamera, TwoHandlesOfADeviceReceiveTheSameFramesAndStopIndependently)
{
    // The synthetic format is static, so it applies to both handles created next; it is put back
    // to the default once both have stopped.
    SyntheticCamera::setFormat(QSize(320, 180), 60);
    Collector a; // both outlive the captures
    Collector b;
    auto preview = CameraCapture::create(SyntheticCamera::syntheticDevice());
    auto recording = CameraCapture::create(SyntheticCamera::syntheticDevice());
    ASSERT_TRUE(preview && recording);
    // The active format is known before start.
    EXPECT_EQ((*recording)->activeFormat().width, 320);
    EXPECT_EQ((*recording)->activeFormat().frameRate, 60);
    ASSERT_TRUE((*preview)->start(a.handler()));
    ASSERT_TRUE((*recording)->start(b.handler()));
    ASSERT_TRUE(b.waitFor(5));
    (*preview)->stop();
    EXPECT_FALSE(a.inHandler.load());
    const size_t aCount = a.calls.load();
    ASSERT_TRUE(b.waitFor(10)) << "the other handle keeps receiving";
    // a's count must not move after its stop, even while b receives five more frames.
    EXPECT_EQ(static_cast<size_t>(a.calls.load()), aCount);
    (*recording)->stop();
    SyntheticCamera::setFormat(QSize(640, 480), SyntheticCamera::kDefaultFps);

    // Frames both handles saw are the same frames: the device was opened once.
    std::scoped_lock lock(a.mutex, b.mutex);
    // Counting stamps that appear in both lists; at least three shared stamps show that one stream
    // fed both handles.
    size_t common = 0;
    for (int64_t stamp : b.stamps)
        common += std::ranges::count(a.stamps, stamp);
    EXPECT_GE(common, 3u);
}

// What a capture's failure handler was told, from the capture's thread.
struct FailureRecord {
    std::mutex mutex;
    std::condition_variable told;
    // A count, not a flag, so the test can check that the handler ran only once.
    int failures = 0;
    std::string why;

    CameraCapture::FailureHandler handler()
    {
        return [this](const daderuz::base::Error& e) {
            {
                std::lock_guard lock(mutex);
                why = e.message;
                ++failures;
            }
            told.notify_all();
        };
    }
    // Waits for the first failure itself; the limit only keeps a broken
    // capture from hanging the run.
    bool waitForFailure()
    {
        std::unique_lock lock(mutex);
        // The wait limit comes from the test environment; the predicate returns as soon as the
        // first failure is recorded.
        return told.wait_for(lock, std::chrono::milliseconds(daderuz::test::kRigReadyLimitMs),
                             [this] { return failures > 0; });
    }
};

TEST(SharedCamera, UnpluggingEndsTheCaptureOnceAndTheDeviceCannotBeOpenedUntilPluggedIn)
{
    // What the capture threads write into outlives the captures.
    Collector collector;
    Collector more;
    FailureRecord failure;
    auto capture = CameraCapture::create(SyntheticCamera::syntheticDevice());
    ASSERT_TRUE(capture);
    // The second argument is the failure handler, called from the capture's thread.
    ASSERT_TRUE((*capture)->start(collector.handler(), failure.handler()));
    ASSERT_TRUE(collector.waitFor(2));
    int heard = 0;
    // The listener hears each plug change, so unplug and replug should give two.
    const int listener = SyntheticCamera::addPlugListener([&] { ++heard; });
    SyntheticCamera::setPlugged(false);
    ASSERT_TRUE(failure.waitForFailure());
    // After the failure the capture no longer runs, although stop() has not been called yet.
    EXPECT_FALSE((*capture)->isRunning());
    // While its device is still open, a new handle gets it but cannot start it.
    if (auto second = CameraCapture::create(SyntheticCamera::syntheticDevice())) {
        EXPECT_FALSE((*second)->start(collector.handler()));
    }
    (*capture)->stop();
    {
        std::lock_guard lock(failure.mutex);
        // Calling stop() after the failure must not report it a second time.
        EXPECT_EQ(failure.failures, 1) << "told once";
        EXPECT_NE(failure.why.find("disconnected"), std::string::npos) << failure.why;
    }
    // Destroying the capture drops the device's last holder, so create now fails while the device
    // is unplugged.
    capture->reset();
    EXPECT_FALSE(CameraCapture::create(SyntheticCamera::syntheticDevice()).has_value());
    SyntheticCamera::setPlugged(true);
    SyntheticCamera::removePlugListener(listener);
    EXPECT_EQ(heard, 2);
    // Once plugged in again, a fresh handle opens and streams.
    auto again = CameraCapture::create(SyntheticCamera::syntheticDevice());
    ASSERT_TRUE(again);
    ASSERT_TRUE((*again)->start(more.handler()));
    EXPECT_TRUE(more.waitFor(2));
    (*again)->stop();
}

// ---- V4L2 logic that needs no device ----

namespace v4l2 = daderuz::platform::v4l2;

TEST(V4l2Format, TheLargestWideSizeUpTo720pAtUpTo30FpsElseTheLargest)
{
    using v4l2::CameraPixelFormat;
    const auto mjpeg = CameraPixelFormat::mjpeg;
    const auto yuyv = CameraPixelFormat::yuyv;
    // Each case lists options as format, width, height and rates, then the expected choice, or
    // nullopt if none fits.
    struct Case {
        const char* what;
        std::vector<v4l2::CameraFormatOption> options;
        std::optional<v4l2::CameraFormatChoice> expected;
    };
    const std::vector<Case> cases{
        {"a typical webcam: 720p MJPEG at 30, YUYV 720p only at 10",
         {{yuyv, 640, 480, {30, 15}}, {yuyv, 1280, 720, {10}}, {mjpeg, 1280, 720, {30, 15}},
          {mjpeg, 1920, 1080, {30}}, {mjpeg, 640, 360, {30}}},
         v4l2::CameraFormatChoice{mjpeg, 1280, 720, 30}},
        {"rates above 30 are passed over for the highest below",
         {{mjpeg, 1280, 720, {60, 50, 24}}}, v4l2::CameraFormatChoice{mjpeg, 1280, 720, 24}},
        {"only rates above 30: the lowest", {{mjpeg, 1280, 720, {120, 60}}},
         v4l2::CameraFormatChoice{mjpeg, 1280, 720, 60}},
        {"the wide size wins over a larger 4:3 one",
         {{yuyv, 1024, 768, {30}}, {yuyv, 960, 540, {30}}}, v4l2::CameraFormatChoice{yuyv, 960, 540, 30}},
        {"equal sizes: the higher rate, then MJPEG",
         {{yuyv, 640, 360, {30}}, {mjpeg, 640, 360, {30}}, {yuyv, 848, 480, {15}}},
         v4l2::CameraFormatChoice{mjpeg, 640, 360, 30}},
        {"no wide size: the largest offered", {{yuyv, 640, 480, {30}}, {yuyv, 1600, 1200, {5}}},
         v4l2::CameraFormatChoice{yuyv, 1600, 1200, 5}},
        {"sizes without a usable rate are left out", {{mjpeg, 1280, 720, {}}, {mjpeg, 640, 480, {0, 25}}},
         v4l2::CameraFormatChoice{mjpeg, 640, 480, 25}},
        {"nothing usable", {{mjpeg, 0, 0, {30}}}, std::nullopt},
    };
    // The what string names the case that failed.
    for (const Case& c : cases)
        EXPECT_EQ(v4l2::chooseCameraFormat(c.options), c.expected) << c.what;
}

namespace {

// One frame of a solid colour in `pixFmt` ("yuyv422" raw, or MJPEG), made by ffmpeg.
std::string generatedFrame(const std::string& colour, const std::string& format)
{
    // file is declared after dir, so it is destroyed before the temporary folder is removed.
    QTemporaryDir dir;
    const std::string out = dir.filePath(QStringLiteral("frame")).toStdString();
    // MJPEG is encoded from full-range yuvj422p; raw output is packed yuyv422, the byte layout the
    // yuyv decoder takes.
    const std::string encode = format == "mjpeg" ? "-c:v mjpeg -pix_fmt yuvj422p -f mjpeg"
                                                 : "-pix_fmt yuyv422 -f rawvideo";
    // 64x48 matches the decoder size below; the output path is single-quoted for the shell.
    const std::string command = "ffmpeg -v error -y -f lavfi -i color=c=" + colour + ":s=64x48 -frames:v 1 " +
                                encode + " '" + out + "'";
    // A failed command is recorded but not fatal; the caller's empty-bytes check then stops the
    // test.
    EXPECT_EQ(daderuz::test::run(command), 0) << command;
    QFile file(QString::fromStdString(out));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll().toStdString();
}

void expectColour(const QImage& image, QColor expected)
{
    ASSERT_EQ(image.size(), QSize(64, 48));
    ASSERT_EQ(image.format(), QImage::Format_RGB32);
    // Samples two corners and the centre, with a tolerance of 6 per channel for rounding in the
    // YUV conversion.
    for (const QPoint p : {QPoint(0, 0), QPoint(31, 23), QPoint(63, 47)}) {
        const QColor c = image.pixelColor(p);
        EXPECT_NEAR(c.red(), expected.red(), 6) << p.x() << "," << p.y();
        EXPECT_NEAR(c.green(), expected.green(), 6);
        EXPECT_NEAR(c.blue(), expected.blue(), 6);
    }
}

} // namespace

TEST(CameraFrameDecoder, DecodesMjpegAndYuyvFramesAndRefusesBadOnes)
{
    // The same colour as the "0x3399CC" passed to ffmpeg.
    const QColor colour(0x33, 0x99, 0xCC);
    for (const auto format : {v4l2::CameraPixelFormat::mjpeg, v4l2::CameraPixelFormat::yuyv}) {
        SCOPED_TRACE(format == v4l2::CameraPixelFormat::mjpeg ? "MJPEG" : "YUYV");
        const std::string bytes = generatedFrame("0x3399CC", format == v4l2::CameraPixelFormat::mjpeg ? "mjpeg" : "yuyv");
        ASSERT_FALSE(bytes.empty());
        v4l2::CameraFrameDecoder decoder(format, 64, 48);
        const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
        auto image = decoder.decode(data, bytes.size());
        ASSERT_TRUE(image) << image.error().message;
        expectColour(*image, colour);

        // A broken frame is an error, and the next good one decodes again.
        const std::string broken = format == v4l2::CameraPixelFormat::mjpeg ? std::string(200, '\x5a')
                                                                            : bytes.substr(0, bytes.size() / 2);
        // 200 bytes of one repeated value are no JPEG, and half a YUYV frame is too short for
        // 64x48.
        EXPECT_FALSE(decoder.decode(reinterpret_cast<const uint8_t*>(broken.data()), broken.size()));
        // A null pointer with zero length is an error as well.
        EXPECT_FALSE(decoder.decode(nullptr, 0));
        // A failed decode leaves no state behind, so the same good bytes decode again.
        auto again = decoder.decode(data, bytes.size());
        ASSERT_TRUE(again);
        expectColour(*again, colour);
    }
}
