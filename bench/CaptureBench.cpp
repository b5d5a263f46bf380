// Screen capture costs on the X server of $DISPLAY (bench/capture-bench runs
// it on an Xvfb of its own), each as a ratio to a bare xcb_shm_get_image of
// the root window measured in the same run:
//   - one captured 1080p frame: the grab into a pooled buffer and the
//     hand-off of the frame to an output;
//   - the same with two of our windows composed out of the picture;
//   - frames delivered by the capture stream in 5 s of moving content at
//     60 frames per second (goal: 300).
// Prints medians of repeated runs.
#include "platform/CaptureStream.h"
#include "platform/DesktopCaptureBackend.h"
#include "platform/x11/X11FramePool.h"
#include "platform/x11/X11ImageReader.h"
#include "platform/x11/X11ShareableContent.h"
#include "platform/x11/X11WindowComposer.h"
#include "platform/x11/XcbConnection.h"

#include <xcb/shm.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

using namespace daderuz::platform;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRounds = 300;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <class Fn>
double medianMicroseconds(Fn fn)
{
    std::vector<double> times;
    for (int i = 0; i < kRounds; ++i) {
        const auto t0 = Clock::now();
        fn();
        times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    return median(times);
}

xcb_window_t makeWindow(x11::XcbConnection& conn, QRect r, uint32_t rgb)
{
    xcb_connection_t* c = conn.get();
    const xcb_window_t w = xcb_generate_id(c);
    const uint32_t values[] = {rgb, 1};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, conn.root(), static_cast<int16_t>(r.x()), static_cast<int16_t>(r.y()),
                      static_cast<uint16_t>(r.width()), static_cast<uint16_t>(r.height()), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, conn.screen()->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c, w);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    return w;
}

class Counter final : public CaptureStreamOutput {
public:
    void didOutputScreenFrame(const ScreenFramePtr& frame) override
    {
        if (frame->status == FrameStatus::complete)
            ++complete;
        ++all;
    }
    std::atomic<int> complete{0};
    std::atomic<int> all{0};
};

} // namespace

int main()
{
    auto opened = x11::XcbConnection::open();
    if (!opened) {
        std::fprintf(stderr, "no X server on $DISPLAY\n");
        return 1;
    }
    x11::XcbConnection& conn = **opened;
    xcb_connection_t* c = conn.get();
    const ShareableDisplay display = x11::readDisplays(conn).front();
    const QRect rect = display.frame;
    const size_t bytes = static_cast<size_t>(rect.width()) * rect.height() * 4;

    // Bare: one shared-memory segment, one request per frame.
    auto block = x11::SharedMemoryBlock::create(bytes);
    const xcb_shm_seg_t seg = xcb_generate_id(c);
    std::free(xcb_request_check(c, xcb_shm_attach_checked(c, seg, static_cast<uint32_t>((*block)->id()), 0)));
    const double bare = medianMicroseconds([&] {
        std::free(xcb_shm_get_image_reply(
            c,
            xcb_shm_get_image(c, conn.root(), 0, 0, static_cast<uint16_t>(rect.width()),
                              static_cast<uint16_t>(rect.height()), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, seg, 0),
            nullptr));
    });

    // Ours: lease a pooled buffer, grab into it, hand the frame to an output.
    x11::X11ImageReader reader(c, bytes);
    auto pool = *x11::X11FramePool::create(5, bytes, true);
    std::vector<xcb_shm_seg_t> segments;
    for (int i = 0; i < pool->size(); ++i)
        segments.push_back(reader.attach(*pool->block(i)));
    Counter sink;
    const auto captureOne = [&](x11::X11WindowComposer* composer) {
        const int slot = *pool->lease();
        const std::vector<QRect> areas = composer ? composer->update() : std::vector<QRect>{};
        (void)reader.readToSegment(conn.root(), rect, segments[static_cast<size_t>(slot)]);
        if (composer)
            (void)composer->compose(areas, reader, pool->block(slot)->data(), rect.width() * 4);
        ScreenFrame meta{FrameStatus::complete, 0, 0, rect.width(), rect.height(), rect.width() * 4, nullptr};
        sink.didOutputScreenFrame(pool->wrap(slot, meta));
    };
    const double ours = medianMicroseconds([&] { captureOne(nullptr); });

    // Composing: a main window and a control bar left out, other windows
    // around and above them.
    makeWindow(conn, QRect(0, 0, 1920, 1080), 0x336699);
    const xcb_window_t mainWindow = makeWindow(conn, QRect(790, 215, 340, 650), 0x13579B);
    const xcb_window_t controlBar = makeWindow(conn, QRect(760, 980, 400, 60), 0x2468AC);
    makeWindow(conn, QRect(700, 300, 600, 400), 0x6A8C2E);
    makeWindow(conn, QRect(100, 100, 800, 600), 0x884422);
    auto composer = x11::X11WindowComposer::create(conn, {mainWindow, controlBar}, rect);
    if (!composer) {
        std::fprintf(stderr, "cannot compose: %s\n", composer.error().message.c_str());
        return 1;
    }
    const double composed = medianMicroseconds([&] { captureOne(composer->get()); });
    composer->reset();

    // Delivery: 5 s of a window moving every 4 ms, captured at 60 fps.
    std::atomic<bool> moving{true};
    std::thread animator([&] {
        auto animation = *x11::XcbConnection::open();
        const xcb_window_t w = makeWindow(*animation, QRect(0, 400, 200, 200), 0xCC3300);
        for (int x = 0; moving; x = (x + 7) % 1700) {
            const uint32_t position[] = {static_cast<uint32_t>(x), 400};
            xcb_configure_window(animation->get(), w, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, position);
            xcb_flush(animation->get());
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
        }
    });
    // The same 5 s with a bare loop: one grab per tick of a 60 Hz grid,
    // missed ticks skipped; what the machine allows.
    int bareFrames = 0;
    {
        const auto interval = std::chrono::nanoseconds(1'000'000'000 / 60);
        const auto end = Clock::now() + std::chrono::seconds(5);
        for (auto tick = Clock::now(); tick < end;) {
            std::this_thread::sleep_until(tick);
            std::free(xcb_shm_get_image_reply(
                c,
                xcb_shm_get_image(c, conn.root(), 0, 0, static_cast<uint16_t>(rect.width()),
                                  static_cast<uint16_t>(rect.height()), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, seg, 0),
                nullptr));
            ++bareFrames;
            do
                tick += interval;
            while (tick <= Clock::now());
        }
    }
    DesktopCaptureBackend backend;
    StreamConfiguration config;
    config.minimumFrameInterval = std::chrono::nanoseconds(1'000'000'000 / 60);
    Counter counter;
    CaptureStream stream(ContentFilter{display, {}, 1.0}, config, nullptr, &backend);
    (void)stream.addStreamOutput(&counter, StreamOutputType::screen);
    (void)stream.startCapture();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    (void)stream.stopCapture();
    moving = false;
    animator.join();

    std::printf("bare xcb_shm_get_image of the %dx%d root: %.0f us (median of %d)\n", rect.width(), rect.height(), bare,
                kRounds);
    std::printf("captured frame (grab + hand-off):    %.0f us, ratio %.2f\n", ours, ours / bare);
    std::printf("with two windows composed out:       %.0f us, ratio %.2f\n", composed, composed / bare);
    std::printf("frames in 5 s at 60 fps, moving:     %d complete of %d delivered (goal 300: %.1f %%); "
                "a bare 60 Hz grab loop managed %d\n",
                counter.complete.load(), counter.all.load(), 100.0 * counter.complete.load() / 300.0, bareFrames);
    return 0;
}
