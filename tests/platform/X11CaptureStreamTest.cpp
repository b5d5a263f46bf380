// The X11 capture stream against Xvfb servers of the test's own.
#include "XClient.h"
#include "support/DesktopPainter.h"
#include "support/OwnXServer.h"
#include "support/TestEnv.h"
#include "support/ThreadHold.h"

#include "base/ProjectLogger.h"
#include "platform/CaptureStream.h"
#include "base/Clock.h"
#include "platform/null/NullCaptureBackend.h"
#include "platform/DesktopCaptureBackend.h"
#include "platform/x11/X11ScreenCapture.h"
#include "platform/x11/X11ServerClock.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <sched.h>
#include <csignal>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <atomic>
#include <array>
#include <map>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <thread>
#include <utility>
#include <vector>

using namespace daderuz::platform;
namespace base = daderuz::base;
using daderuz::test::DesktopPainter;
using daderuz::test::OwnXServer;
using daderuz::test::XClient;

namespace {

constexpr auto kInterval = std::chrono::nanoseconds(1'000'000'000 / 30);
constexpr uint32_t kBase = 0x224466;
constexpr uint32_t kMain = 0x13579B;    // stands for our main window
constexpr uint32_t kControl = 0x2468AC; // stands for the recording control bar
constexpr uint32_t kOther = 0x6A8C2E;

// Collects what a stream delivers; keeps a copy of the last complete frame
// and, on request, holds on to frames.
class FrameLog final : public CaptureStreamOutput, public CaptureStreamDelegate {
public:
    struct Entry {
        FrameStatus status;
        int64_t timestampNs;
        uint32_t probed = 0;     // 0xRRGGBB at `probe` of a complete frame
        int64_t deliveredNs = 0; // when the stream handed it on
    };

    void didOutputScreenFrame(const ScreenFramePtr& frame) override
    {
        const int64_t delivered = base::nowNs();
        std::lock_guard lock(m_mutex);
        entries.push_back({frame->status, frame->timestampNs, 0, delivered});
        if (frame->status == FrameStatus::complete) {
            width = frame->width;
            height = frame->height;
            pixels.assign(frame->data, frame->data + static_cast<size_t>(frame->bytesPerRow) * frame->height);
            stride = frame->bytesPerRow;
            entries.back().probed = rgbUnlocked(probe.x(), probe.y());
            ++complete;
            if (hold)
                held.push_back(frame);
        }
        if (atNextFrame)
            std::exchange(atNextFrame, nullptr)();
        m_cv.notify_all();
    }
    void didStopWithError(const daderuz::base::Error& e) override
    {
        std::lock_guard lock(m_mutex);
        error = e.message;
        m_cv.notify_all();
    }

    template <class Pred>
    bool waitFor(Pred pred, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000))
    {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, timeout, [&] { return pred(); });
    }
    size_t count()
    {
        std::lock_guard lock(m_mutex);
        return entries.size();
    }
    std::vector<Entry> snapshot()
    {
        std::lock_guard lock(m_mutex);
        return entries;
    }
    // 0xRRGGBB of a pixel of the last complete frame.
    uint32_t rgbAt(int x, int y)
    {
        std::lock_guard lock(m_mutex);
        return rgbUnlocked(x, y);
    }
    uint32_t rgbUnlocked(int x, int y) const
    {
        const uint8_t* p = pixels.data() + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4;
        return (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
    }
    bool contains(uint32_t rgb)
    {
        std::lock_guard lock(m_mutex);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (rgbUnlocked(x, y) == rgb)
                    return true;
        return false;
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Entry> entries;
    std::vector<uint8_t> pixels;
    int width = 0, height = 0, stride = 0, complete = 0;
    bool hold = false;
    QPoint probe;
    // Runs once, on the capture's thread, as the next frame is handed on.
    std::function<void()> atNextFrame;
    std::vector<ScreenFramePtr> held;
    std::string error;
};

class X11CaptureStreamTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_server = OwnXServer::start({}).release(); }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }
    void SetUp() override
    {
        DZ_REQUIRE_RIG(s_server, "Xvfb");
        const std::string display = s_server->display().toStdString();
        m_backend = std::make_unique<DesktopCaptureBackend>(display);
        m_client = std::make_unique<XClient>(display);
        auto content = m_backend->shareableContent();
        ASSERT_TRUE(content) << content.error().message;
        ASSERT_FALSE(content->displays.empty());
        m_display = content->displays.front();
    }

    std::unique_ptr<CaptureStream> start(FrameLog& log, std::vector<uint32_t> excluded = {},
                                         StreamConfiguration config = {}, CaptureBackend* backend = nullptr)
    {
        if (config.minimumFrameInterval.count() == 0)
            config.minimumFrameInterval = kInterval;
        auto stream = std::make_unique<CaptureStream>(ContentFilter{m_display, std::move(excluded), 1.0}, config,
                                                      &log, backend ? backend : m_backend.get());
        EXPECT_TRUE(stream->addStreamOutput(&log, StreamOutputType::screen));
        auto ok = stream->startCapture();
        EXPECT_TRUE(ok) << (ok ? "" : ok.error().message);
        return stream;
    }

    static inline OwnXServer* s_server = nullptr;
    std::unique_ptr<DesktopCaptureBackend> m_backend;
    std::unique_ptr<XClient> m_client;
    ShareableDisplay m_display;
};

TEST_F(X11CaptureStreamTest, DeliversBgraFramesOnTheProcessClockAtMostOncePerInterval)
{
    m_client->window(QRect(100, 100, 200, 150), kMain);
    FrameLog log;
    const int64_t before = base::nowNs();
    auto stream = start(log);
    ASSERT_TRUE(log.waitFor([&] { return log.entries.size() >= 12; }));
    ASSERT_TRUE(stream->stopCapture());
    const int64_t after = base::nowNs();

    EXPECT_EQ(m_display.frame, QRect(0, 0, 1920, 1080));
    EXPECT_EQ(log.width, 1920);
    EXPECT_EQ(log.height, 1080);
    EXPECT_EQ(log.stride, 1920 * 4);
    EXPECT_EQ(log.rgbAt(150, 150), kMain); // bytes B, G, R, X

    const auto entries = log.snapshot();
    EXPECT_EQ(entries.front().status, FrameStatus::complete);
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_GE(entries[i].timestampNs, before);
        EXPECT_LE(entries[i].timestampNs, after);
        if (i > 0) {
            EXPECT_GE(entries[i].timestampNs - entries[i - 1].timestampNs, kInterval.count()) << "frame " << i;
        }
    }
    const size_t delivered = log.count();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(log.count(), delivered) << "no frame after stopCapture";
}

TEST_F(X11CaptureStreamTest, FramesAreIdleWhileNothingChangesAndCompleteAfterAWindowMaps)
{
    XClient other(s_server->display().toStdString());
    const xcb_window_t corner = other.window(QRect(1800, 1000, 40, 40), kMain);
    const xcb_window_t mapLater = other.window(QRect(400, 300, 100, 100), kOther);
    other.unmap(mapLater);
    FrameLog log;
    auto stream = start(log);
    ASSERT_TRUE(log.waitFor([&] { return log.entries.size() >= 6; }));
    {
        const auto entries = log.snapshot();
        for (size_t i = 1; i < entries.size(); ++i)
            EXPECT_EQ(entries[i].status, FrameStatus::idle) << "frame " << i;
    }
    // The other client holds the server for a while and repaints a corner:
    // the picture of that change is read late, and the server's time of the
    // read lies well after its tick. The idle frames after it keep to their
    // ticks all the same.
    const size_t beforeHold = log.count();
    xcb_grab_server(other.c());
    other.fill(corner, kControl);
    std::this_thread::sleep_for(std::chrono::milliseconds(12));
    xcb_ungrab_server(other.c());
    other.sync();
    ASSERT_TRUE(log.waitFor([&] {
        const auto& e = log.entries;
        const auto changed = std::find_if(e.begin() + static_cast<std::ptrdiff_t>(beforeHold), e.end(),
                                          [](auto& f) { return f.status == FrameStatus::complete; });
        return e.end() - changed > 3;
    }));
    // Stamps are tick times, up to kMaxStampShiftNs before the screen was
    // read: the frame that first read the mapped window is stamped after
    // `mapping` less that, and no later than the first frame stamped after
    // the map was done. The window maps as soon as a frame is handed on,
    // from the capture's thread, so that an idle frame checked before the
    // map would stand after it if its stamp ran ahead of its check.
    int64_t mapping = 0;
    int64_t mapped = 0;
    {
        std::lock_guard lock(log.m_mutex);
        log.atNextFrame = [&] {
            mapping = base::nowNs() - x11::X11ScreenCapture::kMaxStampShiftNs;
            other.map(mapLater);
            mapped = base::nowNs();
        };
    }
    ASSERT_TRUE(log.waitFor([&] { return mapped != 0 && log.entries.back().timestampNs > mapped; }));
    const auto entries = log.snapshot();
    const auto next = std::find_if(entries.begin(), entries.end(), [&](auto& e) { return e.timestampNs > mapped; });
    ASSERT_NE(next, entries.end());
    const auto complete = std::find_if(entries.begin(), entries.end(), [&](auto& e) {
        return e.timestampNs >= mapping && e.status == FrameStatus::complete;
    });
    ASSERT_NE(complete, entries.end()) << "a frame checked before the map stands after it";
    EXPECT_LE(complete->timestampNs, next->timestampNs) << "the next frame after the map is complete";
    EXPECT_EQ(log.rgbAt(450, 350), kOther);
}

// A stamp is never a time that has not come: no frame, idle or complete, is
// handed on before the time it claims, while a window is repainted now and
// then (a read's picture carries the X server's time, which leans late, and
// idle frames follow it) and the capture keeps its 60 Hz ticks. The stamps
// still keep their distance of an interval.
TEST_F(X11CaptureStreamTest, NoFrameIsHandedOnBeforeItsStamp)
{
    const QRect area(500, 500, 120, 80);
    const xcb_window_t w = m_client->window(area, 0x400000);
    constexpr auto interval = std::chrono::nanoseconds(1'000'000'000 / 60);
    StreamConfiguration config;
    config.minimumFrameInterval = interval;
    FrameLog log;
    auto stream = start(log, {}, config);
    ASSERT_TRUE(log.waitFor([&] { return log.complete >= 1; }));
    for (uint32_t i = 1; i <= 40; ++i) {
        m_client->fill(w, 0x400000u | i << 4);
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + i * 37 % 120));
    }
    ASSERT_TRUE(stream->stopCapture());

    const auto entries = log.snapshot();
    int complete = 0;
    int idle = 0;
    int ahead = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        ++(e.status == FrameStatus::complete ? complete : idle);
        if (e.deliveredNs < e.timestampNs && ahead++ < 5)
            ADD_FAILURE() << (e.status == FrameStatus::complete ? "a complete" : "an idle") << " frame (" << i
                          << ") handed on " << (e.timestampNs - e.deliveredNs) / 1000 << " us before its stamp";
        if (i > 0) {
            EXPECT_GE(e.timestampNs - entries[i - 1].timestampNs, interval.count()) << "frame " << i;
        }
    }
    EXPECT_EQ(ahead, 0) << "of " << entries.size() << " frames";
    EXPECT_GT(complete, 20 / daderuz::test::kPictureCountDivisor);
    EXPECT_GT(idle, 20 / daderuz::test::kPictureCountDivisor);
}

TEST_F(X11CaptureStreamTest, ThePointerIsNeverInTheFrames)
{
    const QRect area(600, 400, 300, 200);
    m_client->window(area, kOther);
    m_client->warpPointer(area.center().x(), area.center().y());
    FrameLog log;
    auto stream = start(log);
    ASSERT_TRUE(log.waitFor([&] { return log.complete >= 1; }));
    stream->stopCapture();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ASSERT_EQ(log.rgbAt(x, y), kOther) << "at " << x << "," << y;
}

TEST_F(X11CaptureStreamTest, ExcludedWindowsAreComposedOutWithWhatLiesBelowAndAbove)
{
    const xcb_window_t backdrop = m_client->window(QRect(0, 0, 800, 600), kBase);
    const xcb_window_t mainWindow = m_client->window(QRect(100, 100, 300, 200), kMain);
    const xcb_window_t controlBar = m_client->window(QRect(350, 100, 200, 200), kControl, /*argb=*/true);
    m_client->window(QRect(250, 150, 200, 100), kOther); // above both, overlapping them
    FrameLog log;
    auto stream = start(log, {mainWindow, controlBar});
    ASSERT_TRUE(log.waitFor([&] { return log.complete >= 1; }));
    EXPECT_TRUE(stream->excludesWindows());

    EXPECT_FALSE(log.contains(kMain));
    EXPECT_FALSE(log.contains(kControl));
    EXPECT_EQ(log.rgbAt(120, 120), kBase);   // under the main window only
    EXPECT_EQ(log.rgbAt(500, 280), kBase);   // under the control bar only
    EXPECT_EQ(log.rgbAt(300, 200), kOther);  // the window above the main window
    EXPECT_EQ(log.rgbAt(420, 200), kOther);  // ... and above the control bar
    EXPECT_EQ(log.rgbAt(700, 500), kBase);

    // Changes inside an excluded window alone leave the frames idle. Let the
    // damage of the windows' first painting settle first: on a busy machine
    // it can still arrive after the pictures above were read.
    ASSERT_TRUE(log.waitFor([&] {
        const auto& e = log.entries;
        return e.size() >= 3 && std::all_of(e.end() - 3, e.end(), [](auto& f) { return f.status == FrameStatus::idle; });
    }));
    const size_t before = log.count();
    m_client->fill(mainWindow, 0x102030);
    const int64_t changed = base::nowNs();
    ASSERT_TRUE(log.waitFor([&] { return log.entries.size() > before + 4; }));
    for (const auto& e : log.snapshot())
        if (e.timestampNs > changed) {
            EXPECT_EQ(e.status, FrameStatus::idle);
        }
    // Changes of other windows are seen.
    m_client->fill(backdrop, 0x405060);
    ASSERT_TRUE(log.waitFor([&] { return log.rgbUnlocked(700, 500) == 0x405060; }));
    EXPECT_FALSE(log.contains(kControl));
    EXPECT_FALSE(log.contains(0x102030));
}

// A wallpaper set on the root shows where our windows are left out (nothing
// else lies beneath them), and a new one replaces it at once.
TEST_F(X11CaptureStreamTest, TheRootsWallpaperShowsBeneathLeftOutWindowsAndFollowsItsChanges)
{
    xcb_connection_t* c = m_client->c();
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> interned(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 13, "_XROOTPMAP_ID"), nullptr), &std::free);
    ASSERT_TRUE(interned);
    const xcb_atom_t rootPixmap = interned->atom;
    const auto setWallpaper = [&](uint32_t rgb) {
        const xcb_pixmap_t pixmap = xcb_generate_id(c);
        xcb_create_pixmap(c, m_client->screen()->root_depth, pixmap, m_client->screen()->root, 8, 8);
        const xcb_gcontext_t gc = xcb_generate_id(c);
        xcb_create_gc(c, gc, pixmap, XCB_GC_FOREGROUND, &rgb);
        const xcb_rectangle_t all{0, 0, 8, 8};
        xcb_poly_fill_rectangle(c, pixmap, gc, 1, &all);
        xcb_free_gc(c, gc);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_client->screen()->root, rootPixmap, XCB_ATOM_PIXMAP, 32, 1,
                            &pixmap);
        m_client->sync();
    };
    setWallpaper(0x335577);
    const xcb_window_t ours = m_client->window(QRect(600, 300, 200, 100), kMain);
    FrameLog log;
    auto stream = start(log, {ours});
    ASSERT_TRUE(log.waitFor([&] { return log.complete >= 1; }));
    ASSERT_TRUE(stream->excludesWindows());
    EXPECT_EQ(log.rgbAt(700, 350), 0x335577u);

    m_client->fill(ours, kControl); // our own repaint alone changes nothing
    setWallpaper(0x775533);
    ASSERT_TRUE(log.waitFor([&] { return log.rgbUnlocked(700, 350) == 0x775533u; }))
        << "still " << std::hex << log.rgbAt(700, 350);
    EXPECT_FALSE(log.contains(kControl));
    xcb_delete_property(c, m_client->screen()->root, rootPixmap);
    m_client->sync();
}

// Beneath a left-out window the desktop shows as a compositing manager
// paints it, however another program set the root's background, and that
// program's window below shows its own pixels; a new colour of the root
// shows with the next picture.
TEST_F(X11CaptureStreamTest, TheDesktopAndOtherWindowsShowBeneathLeftOutWindows)
{
    DesktopPainter painter;
    ASSERT_TRUE(painter.start(s_server->display()));
    const QRect ours(0, 300, 50, 300);    // where the recording control bar stands
    const QRect other(20, 400, 200, 100); // partly beneath it
    ASSERT_TRUE(painter.window(other.x(), other.y(), other.width(), other.height(), kOther));
    const xcb_window_t mine = m_client->window(ours, kControl, /*argb=*/true);
    const auto solid = [](uint32_t rgb) { return [rgb](int, int) { return rgb; }; };
    const auto checker = [](uint32_t a, uint32_t b, int side) {
        return [=](int x, int y) { return daderuz::test::checkerAt(a, b, side, x, y); };
    };
    struct Case {
        const char* name;
        QStringList commands;
        std::function<uint32_t(int, int)> desktop;
    };
    const Case cases[] = {
        {"a colour", {"colour 2050a0"}, solid(0x2050a0)},
        {"a colour beside xsetroot's bitmap", {"colour 2050a0", "bitmap _XSETROOT_ID"}, solid(0x2050a0)},
        {"a tile", {"tile 804020 208040 8"}, checker(0x804020, 0x208040, 8)},
        {"a wallpaper", {"colour 2050a0", "wallpaper 335577 775533 16 _XROOTPMAP_ID"}, checker(0x335577, 0x775533, 16)},
        {"a wallpaper before xsetroot's",
         {"wallpaper 335577 775533 16 _XROOTPMAP_ID", "wallpaper 102030 405060 4 _XSETROOT_ID"},
         checker(0x335577, 0x775533, 16)},
        {"xsetroot's wallpaper", {"wallpaper 102030 405060 4 _XSETROOT_ID"}, checker(0x102030, 0x405060, 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(painter.command(QStringLiteral("forget")), QLatin1String("ok"));
        for (const QString& command : c.commands)
            ASSERT_EQ(painter.command(command), QLatin1String("ok")) << command.toStdString();
        FrameLog log;
        auto stream = start(log, {mine});
        ASSERT_TRUE(log.waitFor([&] { return log.complete >= 1; }));
        ASSERT_TRUE(stream->excludesWindows());
        stream->stopCapture();
        int wrong = 0;
        for (int y = ours.top(); y <= ours.bottom(); y += 3)
            for (int x = ours.left(); x <= ours.right(); x += 3) {
                const uint32_t expected = other.contains(x, y) ? kOther : c.desktop(x, y);
                if (log.rgbAt(x, y) != expected && ++wrong <= 3)
                    ADD_FAILURE() << "at " << x << "," << y << ": " << std::hex << log.rgbAt(x, y) << " for "
                                  << expected;
            }
        EXPECT_EQ(wrong, 0);
    }

    ASSERT_EQ(painter.command(QStringLiteral("forget")), QLatin1String("ok"));
    ASSERT_EQ(painter.command(QStringLiteral("colour 2050a0")), QLatin1String("ok"));
    FrameLog log;
    auto stream = start(log, {mine});
    ASSERT_TRUE(log.waitFor([&] { return log.complete >= 1 && log.rgbUnlocked(10, 350) == 0x2050a0u; }));
    ASSERT_EQ(painter.command(QStringLiteral("colour a02050")), QLatin1String("ok"));
    EXPECT_TRUE(log.waitFor([&] { return log.rgbUnlocked(10, 350) == 0xa02050u; }))
        << "still " << std::hex << log.rgbAt(10, 350);
    // A window that comes makes the desktop's source be read again.
    m_client->window(QRect(1500, 900, 100, 100), kMain);
    ASSERT_EQ(painter.command(QStringLiteral("colour 50a020")), QLatin1String("ok"));
    EXPECT_TRUE(log.waitFor([&] { return log.rgbUnlocked(10, 350) == 0x50a020u; }))
        << "still " << std::hex << log.rgbAt(10, 350);
    stream->stopCapture();
    EXPECT_EQ(log.rgbAt(30, 450), kOther);
    EXPECT_FALSE(log.contains(kControl));
    ASSERT_EQ(painter.command(QStringLiteral("forget")), QLatin1String("ok"));
}

// The desktop beneath a left-out window that moves during the capture to a
// part of the screen where none stood before shows there too, its tiles in
// the same phase as on the screen.
TEST_F(X11CaptureStreamTest, TheDesktopShowsBeneathALeftOutWindowWhereverItMoves)
{
    DesktopPainter painter;
    ASSERT_TRUE(painter.start(s_server->display()));
    ASSERT_EQ(painter.command(QStringLiteral("forget")), QLatin1String("ok"));
    ASSERT_EQ(painter.command(QStringLiteral("tile 804020 208040 8")), QLatin1String("ok"));
    const xcb_window_t mine = m_client->window(QRect(0, 300, 50, 300), kControl);
    FrameLog log;
    auto stream = start(log, {mine});
    ASSERT_TRUE(log.waitFor([&] { return log.complete >= 1; }));
    ASSERT_TRUE(stream->excludesWindows());
    const auto wrongBeneath = [&](const QRect& area) {
        int wrong = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                wrong += log.rgbUnlocked(x, y) != daderuz::test::checkerAt(0x804020, 0x208040, 8, x, y);
        return wrong;
    };
    EXPECT_EQ(log.waitFor([&] { return wrongBeneath(QRect(0, 300, 50, 300)) == 0; }), true);

    const QRect moved(1203, 717, 130, 90);
    const uint32_t geometry[] = {uint32_t(moved.x()), uint32_t(moved.y()), uint32_t(moved.width()),
                                 uint32_t(moved.height())};
    xcb_configure_window(m_client->c(), mine,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT,
                         geometry);
    m_client->fill(mine, kControl);
    EXPECT_TRUE(log.waitFor([&] { return wrongBeneath(moved) == 0 && wrongBeneath(QRect(0, 300, 50, 300)) == 0; }))
        << wrongBeneath(moved) << " pixels beneath the moved window are not the desktop's";
    stream->stopCapture();
    EXPECT_FALSE(log.contains(kControl));
    ASSERT_EQ(painter.command(QStringLiteral("forget")), QLatin1String("ok"));
}

// While the windows are redirected to leave ours out, the root's damage
// misses a drawing that the server handles right before a pointer move; the
// change must still be in the first picture read after it, whether the move
// changes the cursor's shape or not.
TEST_F(X11CaptureStreamTest, ChangesBesideAPointerMoveAreInTheFirstPictureAfterThem)
{
    const QRect flashArea(300, 600, 200, 200);
    m_client->window(QRect(0, 0, 1920, 1080), kBase);
    const xcb_window_t ours = m_client->window(QRect(1500, 50, 200, 100), kMain);
    const xcb_window_t flash = m_client->window(flashArea, kOther);
    const xcb_window_t crosshair = m_client->window(QRect(800, 100, 300, 300), kControl);
    m_client->defineCursor(crosshair, 34);
    m_client->window(QRect(800, 500, 300, 300), kControl); // the root's cursor
    FrameLog log;
    log.probe = flashArea.center();
    auto stream = start(log, {ours});
    ASSERT_TRUE(log.waitFor([&] { return log.complete >= 1; }));
    ASSERT_TRUE(stream->excludesWindows());

    struct Flash {
        uint32_t rgb;
        int64_t drawnNs;
    };
    std::vector<Flash> flashes;
    for (const QPoint into : {QPoint(950, 250), QPoint(950, 650)}) {
        for (int i = 0; i < 12; ++i) {
            m_client->warpPointer(100, 100);
            const int64_t still = base::nowNs();
            ASSERT_TRUE(log.waitFor([&] { return log.entries.back().timestampNs > still + kInterval.count(); }));
            const uint32_t rgb = 0x800000u | static_cast<uint32_t>(flashes.size() * 8) << 8 | 0x40;
            m_client->fillAndMovePointer(flash, rgb, into.x(), into.y());
            const int64_t drawn = base::nowNs();
            flashes.push_back({rgb, drawn});
            // The flash stays until a picture is stamped an interval after
            // it: a loaded machine may take pictures late, never early.
            ASSERT_TRUE(log.waitFor([&] { return log.entries.back().timestampNs >= drawn + kInterval.count(); }));
            m_client->fill(flash, kOther);
        }
    }
    stream->stopCapture();

    // A picture shows what the screen held within an interval of its stamp:
    // the picture stamped an interval after the drawing shows it, itself or,
    // when it reports no change, the last complete picture before it.
    const auto entries = log.snapshot();
    for (size_t i = 0; i < flashes.size(); ++i) {
        const auto at = std::find_if(entries.begin(), entries.end(), [&](const auto& e) {
            return e.timestampNs >= flashes[i].drawnNs + kInterval.count();
        });
        ASSERT_NE(at, entries.end());
        const auto shown = std::find_if(std::make_reverse_iterator(std::next(at)), entries.rend(),
                                        [](const auto& e) { return e.status == FrameStatus::complete; });
        ASSERT_NE(shown, entries.rend());
        EXPECT_EQ(shown->probed, flashes[i].rgb)
            << "flash " << i << (i < 12 ? " into another cursor" : " under the same cursor")
            << " is not in the picture shown " << (at->timestampNs - flashes[i].drawnNs) / 1000 << " us after it";
    }
}

// Two busy loops on the last two cores this process may use (a shared
// machine keeps others for itself), to which the calling thread and the
// threads it starts meanwhile (a capture's) are held while it lives.
class BusyCores {
public:
    BusyCores()
    {
        EXPECT_EQ(sched_getaffinity(0, sizeof m_all, &m_all), 0);
        cpu_set_t two;
        CPU_ZERO(&two);
        std::vector<int> pinned;
        for (int cpu = CPU_SETSIZE - 1; cpu >= 0 && pinned.size() < 2; --cpu)
            if (CPU_ISSET(cpu, &m_all)) {
                CPU_SET(cpu, &two);
                pinned.push_back(cpu);
            }
        EXPECT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
        const QString cores = QStringLiteral("%1,%2").arg(pinned.front()).arg(pinned.back());
        for (QProcess& p : m_busy) {
            p.start(QStringLiteral("taskset"), {QStringLiteral("-c"), cores, QStringLiteral("sh"),
                                                QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
            EXPECT_TRUE(p.waitForStarted());
        }
    }
    ~BusyCores()
    {
        for (QProcess& p : m_busy) {
            p.kill();
            p.waitForFinished();
        }
        sched_setaffinity(0, sizeof m_all, &m_all);
    }
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;

private:
    cpu_set_t m_all{};
    std::array<QProcess, 2> m_busy;
};

// On a loaded machine the round trips between a tick's wake-up and its read
// take long: a picture is never stamped more than a frame before what it
// shows was drawn.
TEST_F(X11CaptureStreamTest, UnderLoadNoPictureIsStampedAFrameBeforeWhatItShows)
{
    BusyCores busy;
    const QRect area(200, 200, 100, 100);
    const xcb_window_t w = m_client->window(area, kOther);
    const xcb_window_t ours = m_client->window(QRect(1500, 50, 200, 100), kMain);
    constexpr auto interval = std::chrono::nanoseconds(1'000'000'000 / 60);
    StreamConfiguration config;
    config.minimumFrameInterval = interval;
    FrameLog log;
    log.probe = area.center();
    auto stream = start(log, {ours}, config);
    ASSERT_TRUE(log.waitFor([&] { return log.complete >= 1; }));
    std::map<uint32_t, int64_t> drawing; // colour -> before it was sent
    for (uint32_t i = 1; i <= 150; ++i) {
        const uint32_t rgb = 0x400000u | i << 4;
        drawing[rgb] = base::nowNs();
        m_client->fill(w, rgb);
        std::this_thread::sleep_for(std::chrono::milliseconds(3 + i % 7));
    }
    stream->stopCapture();

    int checked = 0;
    for (const auto& e : log.snapshot()) {
        const auto it = drawing.find(e.probed);
        if (e.status != FrameStatus::complete || it == drawing.end())
            continue;
        ++checked;
        EXPECT_GE(e.timestampNs, it->second - interval.count())
            << "stamped " << (it->second - e.timestampNs) / 1000 << " us before its picture was drawn";
    }
    EXPECT_GT(checked, 10);
}

// The screen takes a new step while the capture's thread stalls now and
// then (as a starved thread does; busy loops on its cores besides): either
// another client holds the X server (a grab) for 20-80 ms at a time and
// draws each step at the hold's end (a read sent meanwhile is carried out
// after the hold and shows that step), the capture's thread stalled for
// 100 ms as every third hold ends, so that it takes that read's answer late;
// or a step comes every 3 ms, the thread stalled for 30 ms every 60 ms or
// so. Each picture is stamped by when the server took it: never more than
// kMaxStampShiftNs before what it shows was drawn (a read on time keeps its
// tick's time, up to that much before the server's time of the read), and
// never more than a frame after the next step was on the server (as a stamp
// by the answer is, when the stalled thread takes the answer late). The
// stamps keep their distance of an interval.
TEST_F(X11CaptureStreamTest, AStalledCaptureThreadStampsEachPictureWhenTheServerTookIt)
{
    struct Case {
        const char* name;
        bool held;
        uint32_t steps;
    };
    for (const Case c : {Case{"the server held", true, 80}, Case{"a step every 3 ms", false, 300}}) {
        SCOPED_TRACE(c.name);
        BusyCores busy;
        const QRect area(200, 200, 100, 100);
        XClient holder(s_server->display().toStdString());
        const xcb_window_t w = holder.window(area, 0x400000);
        constexpr auto interval = std::chrono::nanoseconds(1'000'000'000 / 60);
        StreamConfiguration config;
        config.minimumFrameInterval = interval;
        FrameLog log;
        log.probe = area.center();
        auto stream = start(log, {}, config);
        ASSERT_TRUE(log.waitFor([&] { return log.complete >= 1; }));
        // The capture's thread stalled for a while, the test going on meanwhile.
        daderuz::test::ThreadHold staller;
        const auto stall = [&](std::chrono::milliseconds time) {
            ASSERT_EQ(staller.hold({"CaptureScreen"}, time), 1) << "the capture's thread not held: " << staller.failure();
        };
        // step k (colour 0x400000 | k << 4): before it was sent, and when it
        // was surely on the server (its drawing answered)
        std::vector<int64_t> drawn{0};
        std::vector<int64_t> onServer{0};
        for (uint32_t k = 1; k <= c.steps; ++k) {
            if (c.held) {
                // Released for well under a millisecond at a time, the
                // server lets the capture's round trips through one by one:
                // its read often waits for the next grab to end.
                xcb_grab_server(holder.c());
                holder.sync();
                std::this_thread::sleep_for(std::chrono::milliseconds(20 + k * 37 % 60));
            }
            drawn.push_back(base::nowNs());
            holder.fill(w, 0x400000u | k << 4);
            onServer.push_back(base::nowNs());
            if (c.held) {
                if (k % 3 == 0)
                    stall(std::chrono::milliseconds(100));
                xcb_ungrab_server(holder.c());
                holder.sync();
                std::this_thread::sleep_for(std::chrono::microseconds(k * 70 % 400));
            } else {
                if (k % 20 == 0)
                    stall(std::chrono::milliseconds(30));
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
            }
        }
        stream->stopCapture();

        const auto entries = log.snapshot();
        for (size_t i = 1; i < entries.size(); ++i)
            EXPECT_GE(entries[i].timestampNs - entries[i - 1].timestampNs, interval.count()) << "frame " << i;
        int checked = 0;
        int early = 0;
        int late = 0;
        int64_t worst = -1'000'000'000;
        for (const auto& e : entries) {
            const uint32_t k = (e.probed & 0xffff) >> 4;
            if (e.status != FrameStatus::complete || (e.probed & 0xff0000) != 0x400000 || k == 0 ||
                k >= drawn.size())
                continue;
            ++checked;
            if (e.timestampNs < drawn[k] - x11::X11ScreenCapture::kMaxStampShiftNs) {
                ++early;
                ADD_FAILURE() << "a picture stamped " << (drawn[k] - e.timestampNs) / 1000 << " us before step " << k
                              << " was drawn shows it";
            }
            if (k + 1 < onServer.size())
                worst = std::max(worst, e.timestampNs - onServer[k + 1]);
            if (k + 1 < onServer.size() && e.timestampNs - onServer[k + 1] > interval.count()) {
                ++late;
                ADD_FAILURE() << "a picture stamped " << (e.timestampNs - onServer[k + 1]) / 1000 << " us after step "
                              << k + 1 << " was on the server shows step " << k;
            }
        }
        // With the stalls, 17-22 pictures showed one of the 80 held steps
        // and 40-50 one of the others (a ThreadSanitizer build's capture is
        // slower).
        EXPECT_GT(checked, 10 / daderuz::test::kPictureCountDivisor) << "pictures of the steps";
        std::printf("[ INFO     ] %s: %d pictures of the steps checked, %d early, %d late (the latest %.1f ms after "
                    "the next step was on the server)\n",
                    c.name, checked, early, late, static_cast<double>(worst) / 1e6);
    }
}

// Paints a window a new colour at each step, on a thread of its own until
// stopped: step i shows 0x400000 | (i % 4096) << 4 (without `wrap`, the
// steps end at 4095), and each step notes when it was sent and when the
// server had surely carried it out.
class ColourSteps {
public:
    struct Drawn {
        int64_t sent;   // before the drawing was sent
        int64_t synced; // after the server answered the round trip behind it
    };
    ColourSteps(XClient& client, xcb_window_t w, std::chrono::microseconds pause, bool wrap)
        : m_thread([this, &client, w, pause, wrap] {
              for (uint32_t i = 1; m_painting && (wrap || i < 4096); ++i) {
                  const int64_t sent = base::nowNs();
                  client.fill(w, 0x400000u | (i % 4096) << 4);
                  const int64_t synced = base::nowNs();
                  {
                      std::lock_guard lock(m_mutex);
                      m_drawn.push_back({sent, synced});
                  }
                  std::this_thread::sleep_for(pause);
              }
          })
    {
    }
    ~ColourSteps() { stop(); }
    void stop()
    {
        m_painting = false;
        if (m_thread.joinable())
            m_thread.join();
    }
    // Indexed by step; step 0 is the window's first colour.
    std::vector<Drawn> drawn()
    {
        std::lock_guard lock(m_mutex);
        return m_drawn;
    }

private:
    std::mutex m_mutex;
    std::vector<Drawn> m_drawn{{0, 0}}; // guarded by m_mutex
    std::atomic<bool> m_painting{true};
    std::thread m_thread;
};

// A window takes a new colour every few milliseconds while the capture
// starts and runs: every picture, from the first on, shows a colour that was
// on the screen within an interval of its stamp (the next colour was not yet
// there an interval before it, and its own was drawn at most an interval
// after it).
TEST_F(X11CaptureStreamTest, EveryPictureFromTheFirstOnShowsWhatTheScreenHeldWithinAnIntervalOfItsStamp)
{
    const QRect area(300, 300, 200, 200);
    const xcb_window_t w = m_client->window(area, 0x400000);
    constexpr auto interval = std::chrono::nanoseconds(1'000'000'000 / 60);
    ColourSteps steps(*m_client, w, std::chrono::milliseconds(2), false); // colour i is step i
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    StreamConfiguration config;
    config.minimumFrameInterval = interval;
    FrameLog log;
    log.probe = area.center();
    auto stream = start(log, {}, config);
    const bool enough = log.waitFor([&] { return log.complete >= 30; });
    stream->stopCapture();
    steps.stop();
    ASSERT_TRUE(enough);

    const auto entries = log.snapshot();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.front().status, FrameStatus::complete);
    const auto drawn = steps.drawn();
    int checked = 0;
    for (size_t n = 0; n < entries.size(); ++n) {
        const auto& e = entries[n];
        const uint32_t i = (e.probed & 0xffff) >> 4;
        if (e.status != FrameStatus::complete || (e.probed & 0xff0000) != 0x400000 || i == 0 ||
            i + 1 >= drawn.size())
            continue;
        ++checked;
        EXPECT_GE(drawn[i + 1].synced, e.timestampNs - interval.count())
            << "picture " << n << " shows colour " << i << ", replaced "
            << (e.timestampNs - drawn[i + 1].synced) / 1000 << " us before its stamp";
        EXPECT_GE(e.timestampNs, drawn[i].sent - interval.count())
            << "picture " << n << " is stamped " << (drawn[i].sent - e.timestampNs) / 1000
            << " us before its colour was drawn";
    }
    EXPECT_GT(checked, 10);
}

// A window takes a new colour as fast as the server answers: a picture
// showing colour i was taken before colour i + 1 was on the server, so its
// stamp, the moment the server took it (the tick's time for a prompt read,
// else the server's time, which leans up to about a millisecond late), lies
// before that as a rule. Stamps 2 ms late (the server's time without its
// lean) put most pictures a millisecond or more after it.
TEST_F(X11CaptureStreamTest, PicturesAreStampedWhenTheServerTookThem)
{
    const QRect area(300, 300, 200, 200);
    const xcb_window_t w = m_client->window(area, 0x400000);
    constexpr auto interval = std::chrono::nanoseconds(1'000'000'000 / 60);
    ColourSteps steps(*m_client, w, std::chrono::microseconds(0), true);
    // Only the window is read: small reads leave the server free for the
    // painter, whose steps then come close together.
    StreamConfiguration config;
    config.minimumFrameInterval = interval;
    config.sourceRect = QRectF(area);
    FrameLog log;
    log.probe = QPoint(area.width() / 2, area.height() / 2);
    auto stream = start(log, {}, config);
    const bool enough = log.waitFor([&] { return log.complete >= 60; });
    stream->stopCapture();
    steps.stop();
    ASSERT_TRUE(enough);

    const auto drawn = steps.drawn();
    std::vector<int64_t> afterNext; // stamp less when the next step was surely on the server
    for (const auto& e : log.snapshot()) {
        if (e.status != FrameStatus::complete || (e.probed & 0xff0000) != 0x400000)
            continue;
        // The latest step of this colour sent before the picture was handed on.
        const uint32_t colour = (e.probed & 0xffff) >> 4;
        auto i = static_cast<size_t>(
            std::upper_bound(drawn.begin() + 1, drawn.end(), e.deliveredNs,
                             [](int64_t t, const ColourSteps::Drawn& d) { return t < d.sent; }) -
            drawn.begin());
        while (i > 1 && (i - 1) % 4096 != colour)
            --i;
        if (i > 1 && i < drawn.size())
            afterNext.push_back(e.timestampNs - drawn[i].synced);
    }
    ASSERT_GT(afterNext.size(), 20u);
    std::sort(afterNext.begin(), afterNext.end());
    const int64_t median = afterNext[afterNext.size() / 2];
    std::printf("[ INFO     ] %zu pictures stamped from %.2f to %.2f ms after the next step was on the server, "
                "half within %.2f ms\n",
                afterNext.size(), static_cast<double>(afterNext.front()) / 1e6,
                static_cast<double>(afterNext.back()) / 1e6, static_cast<double>(median) / 1e6);
    EXPECT_LE(median, 500'000) << "half the pictures stamped more than 0.5 ms after the server took them";
}

// Only the rows that changed since a buffer last held a picture are read
// into it again: with pictures held by the consumer, they go through every
// buffer while windows at different heights change in turn, and each one
// still equals the whole screen.
TEST_F(X11CaptureStreamTest, EveryPictureIsTheWholeScreenThoughOnlyChangedRowsAreRead)
{
    const std::array<xcb_window_t, 3> windows{m_client->window(QRect(100, 40, 300, 100), kMain),
                                              m_client->window(QRect(700, 500, 300, 100), kOther),
                                              m_client->window(QRect(1300, 940, 300, 100), kControl)};
    const std::array<QPoint, 3> centres{QPoint(250, 90), QPoint(850, 550), QPoint(1450, 990)};
    StreamConfiguration config;
    config.queueDepth = 3;
    FrameLog log;
    log.hold = true;
    auto stream = start(log, {}, config);
    ASSERT_TRUE(log.waitFor([&] { return log.complete >= 1; }));

    const auto screenNow = [&] {
        xcb_connection_t* c = m_client->c();
        std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> image(
            xcb_get_image_reply(
                c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_client->screen()->root, 0, 0, 1920, 1080, ~0u),
                nullptr),
            &std::free);
        const uint8_t* data = image ? xcb_get_image_data(image.get()) : nullptr;
        return data ? std::vector<uint8_t>(data, data + 1920 * 1080 * 4) : std::vector<uint8_t>{};
    };
    std::array<uint32_t, 3> colours{kMain, kOther, kControl};
    for (uint32_t k = 0; k < 15; ++k) {
        const size_t which = k % 3;
        colours[which] = 0x203040u + k * 0x010203u;
        m_client->fill(windows[which], colours[which]);
        ASSERT_TRUE(log.waitFor([&] { return log.rgbUnlocked(centres[which].x(), centres[which].y()) == colours[which]; }))
            << "change " << k;
        const std::vector<uint8_t> screen = screenNow();
        ASSERT_EQ(screen.size(), 1920u * 1080u * 4u);
        std::lock_guard lock(log.m_mutex);
        size_t differing = 0;
        for (size_t b = 0; b < screen.size(); b += 4)
            differing += std::memcmp(&screen[b], &log.pixels[b], 3) != 0;
        EXPECT_EQ(differing, 0u) << "change " << k << ": pixels that differ from the screen";
        // Keep the last two pictures: the next one goes to another buffer.
        while (log.held.size() > 2)
            log.held.erase(log.held.begin());
    }
}

// Only the rows read again are composed: our window stays out of every
// picture, and what lies beneath it shows its latest pixels, while windows
// beside it, far from it and beneath it change in turn and the pictures go
// through every buffer.
TEST_F(X11CaptureStreamTest, OurWindowStaysOutOfEveryPictureThoughOnlyChangedRowsAreComposed)
{
    m_client->window(QRect(0, 0, 1920, 1080), kBase);
    const QRect beneath(850, 520, 150, 60);
    const std::array<xcb_window_t, 3> windows{m_client->window(beneath, kOther),
                                              m_client->window(QRect(100, 40, 300, 100), kMain),
                                              m_client->window(QRect(1300, 520, 300, 60), kMain)};
    const xcb_window_t mine = m_client->window(QRect(900, 500, 200, 100), kControl);
    m_client->raise(windows[1]);
    m_client->raise(windows[2]);
    const std::array<QPoint, 3> centres{QPoint(870, 550), QPoint(250, 90), QPoint(1450, 550)};
    StreamConfiguration config;
    config.queueDepth = 3;
    FrameLog log;
    log.hold = true;
    auto stream = start(log, {mine}, config);
    ASSERT_TRUE(log.waitFor([&] { return log.complete >= 1; }));
    ASSERT_TRUE(stream->excludesWindows());
    std::array<uint32_t, 3> colours{kOther, kMain, kMain};
    for (uint32_t k = 0; k < 15; ++k) {
        const size_t which = k % 3;
        colours[which] = 0x304050u + k * 0x010203u;
        m_client->fill(windows[which], colours[which]);
        ASSERT_TRUE(log.waitFor([&] { return log.rgbUnlocked(centres[which].x(), centres[which].y()) == colours[which]; }))
            << "change " << k;
        EXPECT_EQ(log.rgbAt(950, 550), colours[0]) << "change " << k << ": beneath our window, the window below";
        EXPECT_EQ(log.rgbAt(1050, 580), kBase) << "change " << k << ": beneath our window, the backdrop";
        EXPECT_FALSE(log.contains(kControl)) << "change " << k;
        std::lock_guard lock(log.m_mutex);
        while (log.held.size() > 2)
            log.held.erase(log.held.begin());
    }
}

TEST_F(X11CaptureStreamTest, WithoutCompositeTheRootIsCapturedAsItIs)
{
    OwnXServer::Options options;
    options.extraArguments = {QStringLiteral("-extension"), QStringLiteral("Composite")};
    const auto plain = OwnXServer::start(options);
    ASSERT_TRUE(plain);
    DesktopCaptureBackend backend(plain->display().toStdString());
    XClient client(plain->display().toStdString());
    const xcb_window_t mainWindow = client.window(QRect(100, 100, 300, 200), kMain);
    FrameLog log;
    auto stream = start(log, {mainWindow}, {}, &backend);
    ASSERT_TRUE(log.waitFor([&] { return log.complete >= 1; }));
    EXPECT_FALSE(stream->excludesWindows());
    EXPECT_EQ(log.rgbAt(200, 200), kMain);
    client.fill(mainWindow, kOther);
    ASSERT_TRUE(log.waitFor([&] { return log.complete >= 2; }));
    EXPECT_EQ(log.rgbAt(200, 200), kOther);

    // A second stream: the limitation is in the application log once.
    FrameLog again;
    auto second = start(again, {mainWindow}, {}, &backend);
    ASSERT_TRUE(again.waitFor([&] { return again.complete >= 1; }));
    daderuz::base::log::flush();
    int lines = 0;
    for (const auto& file : daderuz::base::ProjectLogger::shared().systemLogger().logFiles()) {
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);)
            lines += line.find("Our own windows cannot be left out of the screen capture") != std::string::npos;
    }
    EXPECT_EQ(lines, 1);
}

TEST_F(X11CaptureStreamTest, ASourceRectangleLimitsFramesAndChanges)
{
    const xcb_window_t inside = m_client->window(QRect(10, 10, 50, 50), kMain);
    const xcb_window_t outside = m_client->window(QRect(1000, 800, 50, 50), kOther);
    StreamConfiguration config;
    config.sourceRect = QRectF(0, 0, 400, 300);
    FrameLog log;
    auto stream = start(log, {}, config);
    ASSERT_TRUE(log.waitFor([&] { return log.entries.size() >= 3; }));
    EXPECT_EQ(log.width, 400);
    EXPECT_EQ(log.height, 300);
    EXPECT_EQ(log.rgbAt(20, 20), kMain);

    m_client->fill(outside, 0x010203);
    const int64_t changedOutside = base::nowNs();
    ASSERT_TRUE(log.waitFor([&] { return log.entries.back().timestampNs > changedOutside + 4 * kInterval.count(); }));
    for (const auto& e : log.snapshot())
        if (e.timestampNs > changedOutside) {
            EXPECT_EQ(e.status, FrameStatus::idle);
        }

    m_client->fill(inside, 0x0A0B0C);
    ASSERT_TRUE(log.waitFor([&] { return log.complete >= 2; }));
    EXPECT_EQ(log.rgbAt(20, 20), 0x0A0B0Cu);
}

TEST_F(X11CaptureStreamTest, HeldFramesLimitTheQueueAndTheChangeComesOnceOneIsFreed)
{
    const xcb_window_t w = m_client->window(QRect(10, 10, 50, 50), kMain);
    StreamConfiguration config;
    config.queueDepth = 2;
    FrameLog log;
    log.hold = true;
    auto stream = start(log, {}, config);
    ASSERT_TRUE(log.waitFor([&] { return log.complete >= 1; }));
    m_client->fill(w, kOther);
    ASSERT_TRUE(log.waitFor([&] { return log.complete >= 2; }));
    m_client->fill(w, kControl);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(log.complete, 2); // both buffers are held: the change waits
    {
        std::lock_guard lock(log.m_mutex);
        log.hold = false;
        log.held.clear();
    }
    ASSERT_TRUE(log.waitFor([&] { return log.complete >= 3; }));
    EXPECT_EQ(log.rgbAt(20, 20), kControl);
}

TEST_F(X11CaptureStreamTest, ShareableContentNamesWindowsByTheirProperties)
{
    XClient& c = *m_client;
    const xcb_window_t desktop = c.window(QRect(0, 0, 1920, 1080), kBase);
    c.setProperty(desktop, "_NET_WM_NAME", "UTF8_STRING", {});
    c.setAtomProperty(desktop, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DESKTOP");
    const xcb_window_t untitled = c.window(QRect(5, 6, 70, 80), kOther);
    const xcb_window_t named = c.window(QRect(10, 20, 30, 40), kMain);
    c.setProperty(named, "WM_NAME", "STRING", {'C', 'a', 'f', 0xE9});
    c.setProperty(named, "WM_CLASS", "STRING", {'d', 'z', 0, 'D', 'a', 'd', 'e', 'r', 'u', 'z', 0});
    const uint32_t pid = 4242;
    c.setProperty(named, "_NET_WM_PID", "CARDINAL", {uint8_t(pid), uint8_t(pid >> 8), 0, 0}, 32);
    c.unmap(untitled);

    auto content = m_backend->shareableContent();
    ASSERT_TRUE(content);
    const auto find = [&](xcb_window_t id) {
        return std::find_if(content->windows.begin(), content->windows.end(),
                            [&](const ShareableWindow& w) { return w.windowID == id; });
    };
    ASSERT_NE(find(desktop), content->windows.end());
    EXPECT_TRUE(find(desktop)->isDesktop);
    EXPECT_EQ(find(desktop)->title, std::optional<std::string>(""));
    EXPECT_EQ(find(desktop)->frame, m_display.frame);
    ASSERT_NE(find(untitled), content->windows.end());
    EXPECT_FALSE(find(untitled)->title.has_value());
    EXPECT_FALSE(find(untitled)->isOnScreen);
    ASSERT_NE(find(named), content->windows.end());
    EXPECT_EQ(find(named)->title, std::optional<std::string>("Caf\xC3\xA9"));
    EXPECT_EQ(find(named)->applicationName, "Daderuz");
    EXPECT_EQ(find(named)->processID, 4242);
    EXPECT_EQ(find(named)->frame, QRect(10, 20, 30, 40));
    EXPECT_TRUE(find(named)->isOnScreen);
    EXPECT_LT(find(desktop), find(named)) << "bottom first";
}

TEST(X11ScreenCaptureGeometry, SourceRectanglesArePlacedOnTheDisplayInPixels)
{
    struct Case {
        QRect display;
        double scale;
        std::optional<QRectF> source;
        QRect expected;
    };
    const Case cases[] = {
        {QRect(0, 0, 1920, 1080), 1.0, std::nullopt, QRect(0, 0, 1920, 1080)},
        {QRect(1920, 0, 2880, 1800), 2.0, std::nullopt, QRect(1920, 0, 2880, 1800)},
        {QRect(1920, 0, 2880, 1800), 2.0, QRectF(100, 300, 800, 600), QRect(2120, 600, 1600, 1200)},
        {QRect(0, 0, 1920, 1080), 1.0, QRectF(1800, 1000, 400, 300), QRect(1800, 1000, 120, 80)}, // clipped
        {QRect(0, 0, 1920, 1080), 1.0, QRectF(3000, 0, 10, 10), QRect()},
    };
    for (const Case& c : cases) {
        StreamConfiguration config;
        config.sourceRect = c.source;
        const QRect r = x11::X11ScreenCapture::captureRect(ContentFilter{{1, c.display}, {}, c.scale}, config);
        EXPECT_EQ(r.isEmpty() ? QRect() : r, c.expected);
    }
}

TEST(X11ScreenCaptureTicks, TicksStayOnTheGridAndStampsKeepTheirDistance)
{
    using Capture = x11::X11ScreenCapture;
    constexpr int64_t ms = 1'000'000;
    EXPECT_EQ(Capture::currentTick(1000 * ms, 1000 * ms + 100, 16 * ms), 1000 * ms);
    EXPECT_EQ(Capture::currentTick(1000 * ms, 1050 * ms, 16 * ms), 1048 * ms) << "missed ticks are skipped";

    struct Case {
        const char* name;
        int64_t tick, read;
        std::optional<int64_t> last;
        std::optional<int64_t> stamp;
    };
    const Case cases[] = {
        {"on time: the tick's time", 100 * ms, 100 * ms + 300'000, 84 * ms, 100 * ms},
        {"first frame", 100 * ms, 101 * ms, std::nullopt, 100 * ms},
        {"late: the read time", 100 * ms, 105 * ms, 84 * ms, 105 * ms},
        {"after a late one: one interval after it", 116 * ms, 116 * ms + 200'000, 105 * ms, 121 * ms},
        {"after a very late one: skipped", 116 * ms, 116 * ms + 200'000, 110 * ms, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Capture::tickStamp(c.tick, c.read, c.last, 16 * ms), c.stamp) << c.name;

    // The server takes a picture at the latest at its time of the read
    // (without it, the read's answer).
    struct Read {
        const char* name;
        int64_t planned, taken, stamp;
    };
    const Read reads[] = {
        {"prompt: the planned time", 100 * ms, 101 * ms, 100 * ms},
        {"taken just within the shift: the planned time", 100 * ms, 102 * ms, 100 * ms},
        {"begun late: shortly before the answer", 100 * ms, 131 * ms, 129 * ms},
        {"held up for 300 ms: shortly before the answer", 100 * ms, 401 * ms, 399 * ms},
    };
    for (const Read& r : reads)
        EXPECT_EQ(Capture::readStamp(r.planned, r.taken), r.stamp) << r.name;
}

// The tie between the X server's clock and ours, against simulated servers:
// reads sent at t, carried out (and stamped by the server in milliseconds)
// a little or much later, answered promptly or late, with a round trip
// before each. Every stamp lies at or after the moment the server carried
// the read out, and at most a few milliseconds after it.
TEST(X11ServerClockTie, StampsLieJustAfterTheServerCarriedTheReadOut)
{
    constexpr int64_t ms = 1'000'000;
    constexpr int64_t s = 1000 * ms;
    struct Case {
        const char* name;
        int64_t offsetNs;     // server time less ours
        int64_t driftPpm;     // how much faster the server's clock runs
        int64_t coarsePhase;  // < 0: exact; else a coarse clock ticking each ms from this phase
        int64_t jumpNs;       // the server's clock set by this much at 30 s
        int jumps;
    };
    const Case cases[] = {
        {"the process clock in milliseconds (Xvfb, Xorg)", 0, 0, -1, 0, 0},
        {"a coarse clock", 0, 0, 370'000, 0, 0},
        {"another clock, days apart", -3 * 86400 * s, 0, -1, 0, 0},
        {"a count that wraps during the run", (int64_t{1} << 32) * ms - 20 * s, 0, -1, 0, 0},
        {"a clock that drifts 300 ppm", 5 * s, 300, 250'000, 0, 0},
        {"a clock set back 10 s", 0, 0, -1, -10 * s, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto serverMs = [&](int64_t t) {
            int64_t server = t + c.offsetNs + t / 1'000'000 * c.driftPpm + (t >= 30 * s ? c.jumpNs : 0);
            if (c.coarsePhase >= 0)
                server -= (server + c.coarsePhase) % ms;
            return static_cast<uint32_t>(static_cast<uint64_t>(server / ms));
        };
        std::mt19937 random(7);
        const auto span = [&](int64_t usual, int64_t rare) {
            return random() % 10 == 0 ? rare * static_cast<int64_t>(random() % 1000) / 1000
                                      : usual * static_cast<int64_t>(random() % 1000) / 1000;
        };
        x11::X11ServerClock clock;
        int64_t worstEarly = 0;
        int64_t worstLate = 0;
        for (int64_t t = 1 * s; t < 61 * s; t += 16'666'667) {
            // the tick's round trip: prompt mostly, now and then held up or
            // answered late
            const int64_t tripTaken = t + 20'000 + span(100'000, 60 * ms);
            clock.addRoundTrip(t, tripTaken + 20'000 + span(200'000, 40 * ms), serverMs(tripTaken));
            const int64_t sent = t + 2 * ms;
            const int64_t taken = sent + 20'000 + span(500'000, 80 * ms);
            const int64_t answered = taken + 300'000 + span(200'000, 100 * ms);
            clock.addRoundTrip(sent, answered, serverMs(taken));
            const std::optional<int64_t> stamp = clock.toProcessTime(serverMs(taken), sent, answered);
            ASSERT_TRUE(stamp);
            worstEarly = std::max(worstEarly, taken - *stamp);
            worstLate = std::max(worstLate, *stamp - taken);
        }
        EXPECT_LE(worstEarly, 0) << "a stamp before the server carried its read out";
        EXPECT_LE(worstLate, 5 * ms) << "a stamp late";
        EXPECT_EQ(clock.jumps(), c.jumps);
        EXPECT_EQ(clock.outside(), 0);
    }
    x11::X11ServerClock untied;
    EXPECT_FALSE(untied.toProcessTime(1000, 0, 1)) << "no stamp before the first round trip";
}

} // namespace

namespace {

// Stops its stream from the failure callback, as the recording engine's
// clean-up does.
class StoppingDelegate final : public CaptureStreamDelegate {
public:
    void didStopWithError(const base::Error& error) override
    {
        auto stopped = stream->stopCapture();
        std::lock_guard lock(mutex);
        message = error.message;
        stoppedCleanly = stopped.has_value() && !stream->isCapturing();
        cv.notify_all();
    }
    CaptureStream* stream = nullptr;
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<std::string> message;
    bool stoppedCleanly = false;
};

TEST(X11CaptureStreamFailure, LosingTheServerStopsTheStreamWhichTheDelegateMayStop)
{
    auto server = OwnXServer::start({});
    DZ_REQUIRE_RIG(server, "Xvfb");
    DesktopCaptureBackend backend(server->display().toStdString());
    auto content = backend.shareableContent();
    ASSERT_TRUE(content);
    StoppingDelegate delegate;
    FrameLog frames;
    CaptureStream stream(ContentFilter{content->displays.front(), {}, 1.0}, StreamConfiguration{}, &delegate, &backend);
    delegate.stream = &stream;
    ASSERT_TRUE(stream.addStreamOutput(&frames, StreamOutputType::screen));
    ASSERT_TRUE(stream.startCapture());
    ASSERT_TRUE(frames.waitFor([&] { return frames.complete >= 1; }));

    server.reset(); // the X server goes away
    std::unique_lock lock(delegate.mutex);
    ASSERT_TRUE(delegate.cv.wait_for(lock, std::chrono::seconds(10), [&] { return delegate.message.has_value(); }));
    EXPECT_EQ(*delegate.message, "the connection to the X server was lost");
    EXPECT_TRUE(delegate.stoppedCleanly);
}

TEST(NullCaptureStream, DeliversSyntheticFramesAndToneOnTheProcessClock)
{
    null::NullCaptureBackend backend;
    const auto display = backend.shareableContent()->displays.front();
    StreamConfiguration config;
    config.minimumFrameInterval = kInterval;
    config.capturesAudio = true;
    struct Sink final : CaptureStreamOutput {
        void didOutputScreenFrame(const ScreenFramePtr& f) override
        {
            std::lock_guard lock(mutex);
            frames.push_back({f->status, f->timestampNs, f->width, f->data != nullptr});
            cv.notify_all();
        }
        void didOutputAudioBuffer(const AudioBuffer& b) override
        {
            std::lock_guard lock(mutex);
            audio.push_back(b.timestampNs);
            cv.notify_all();
        }
        struct Frame {
            FrameStatus status;
            int64_t ts;
            int width;
            bool pixels;
        };
        std::mutex mutex;
        std::condition_variable cv;
        std::vector<Frame> frames;
        std::vector<int64_t> audio;
    } sink;
    CaptureStream stream(ContentFilter{display, {}, 1.0}, config, nullptr, &backend);
    ASSERT_TRUE(stream.addStreamOutput(&sink, StreamOutputType::screen));
    ASSERT_TRUE(stream.addStreamOutput(&sink, StreamOutputType::audio));
    ASSERT_TRUE(stream.startCapture());
    {
        // Waits for the counts instead of a fixed time: a starved machine
        // (or a sanitizer build) delivers them later, at the same stamps.
        std::unique_lock lock(sink.mutex);
        sink.cv.wait_for(lock, std::chrono::seconds(10),
                         [&] { return sink.frames.size() >= 3 && sink.audio.size() >= 10; });
    }
    ASSERT_TRUE(stream.stopCapture());
    std::lock_guard lock(sink.mutex);
    ASSERT_GE(sink.frames.size(), 3u);
    ASSERT_GE(sink.audio.size(), 10u);
    for (size_t i = 1; i < sink.frames.size(); ++i) {
        EXPECT_EQ(sink.frames[i].status, FrameStatus::complete);
        EXPECT_TRUE(sink.frames[i].pixels);
        EXPECT_EQ(sink.frames[i].width, 1920);
        EXPECT_GT(sink.frames[i].ts, sink.frames[i - 1].ts);
    }
    for (size_t i = 1; i < sink.audio.size(); ++i)
        EXPECT_EQ(sink.audio[i] - sink.audio[i - 1], 10'000'000);
}

} // namespace
