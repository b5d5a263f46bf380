// bench_stripe_probe: tells when each step of dz_moving_screen's cadence
// stripe appeared on the X server of $DISPLAY, as the ground truth bench/record
// judges the movie's time stamps against.
//
// Reads the stripe's middle row (12 blocks of 80 pixels from 640,440) every
// 2 ms and, for each new value whose blocks are each wholly black or white,
// prints "seen <value> <after ns> <by ns>" (CLOCK_MONOTONIC): the value was not
// on the screen when the read before was sent (after) and was there when this
// read's answer came (by). A starved probe widens the window; it never puts
// the appearance later than it was, so a picture stamped before "after" was
// stamped before its content existed; and a picture stamped more than a
// frame after the "by" of the value that followed its own was older than a
// frame at its stamp. Runs until killed; stdout is flushed per line.
//
// Also prints, first, "clock <CLOCK_MONOTONIC ns> <CLOCK_REALTIME ns>" (read
// together, for stamps on the wall clock such as ffmpeg's), and "stall <sent
// ns> <answered ns>" for every read the server answered 20 ms or more after
// it was sent: the server served nobody (or nothing of ours) meanwhile.
//
// With --hold <ms> <every ms> [<times> <gap us>], a second connection holds
// the server (a grab) for <ms> every <every ms>, as a busy server holds up
// its clients: reads sent meanwhile are carried out after the grab, in some
// order with the drawing that waited too. With <times>, each period holds it
// that many times with <gap us> between: the server then lets each client
// through about one round trip per gap, so that a client's request sent
// after its last answer often waits for the next hold. Prints "held <from
// ns> <to ns>" for each hold.
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <thread>

namespace {

constexpr int kBlocks = 12;
constexpr int kBlock = 80;
constexpr int kLeft = 640;
constexpr int kRow = 440;

int64_t clockNs(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

int64_t monotonicNs() { return clockNs(CLOCK_MONOTONIC); }

constexpr int64_t kStallNs = 20'000'000;

// The value the row shows, or none while a block is mixed (half painted).
std::optional<int> decode(const uint8_t* bgrx)
{
    int value = 0;
    for (int b = 0; b < kBlocks; ++b) {
        int white = 0;
        for (int x = 0; x < kBlock; ++x) {
            const uint8_t* p = bgrx + (b * kBlock + x) * 4;
            const int level = (p[0] + p[1] + p[2]) / 3;
            if (level > 192)
                ++white;
            else if (level >= 64)
                return std::nullopt;
        }
        if (white == kBlock)
            value |= 1 << b;
        else if (white != 0)
            return std::nullopt;
    }
    return value;
}

void sleepMs(int64_t ms)
{
    const timespec pause{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000 * 1'000'000)};
    nanosleep(&pause, nullptr);
}

void sleepUs(int64_t us)
{
    const timespec pause{static_cast<time_t>(us / 1'000'000), static_cast<long>(us % 1'000'000 * 1000)};
    nanosleep(&pause, nullptr);
}

struct Holds {
    int64_t ms = 0;
    int64_t everyMs = 0;
    int times = 1;
    int64_t gapUs = 0;
};

// Holds the server as `holds` says until the process ends.
void holdServer(Holds holds)
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "cannot connect to the X server to hold it\n");
        std::exit(1);
    }
    const int64_t busyMs = holds.times * holds.ms + (holds.times - 1) * holds.gapUs / 1000;
    for (;;) {
        sleepMs(holds.everyMs - busyMs);
        for (int i = 0; i < holds.times; ++i) {
            if (i > 0)
                sleepUs(holds.gapUs);
            xcb_grab_server(c);
            std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); // held from here on
            const int64_t from = monotonicNs();
            sleepMs(holds.ms);
            const int64_t to = monotonicNs();
            xcb_ungrab_server(c);
            xcb_flush(c);
            std::printf("held %lld %lld\n", static_cast<long long>(from), static_cast<long long>(to));
        }
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char** argv)
{
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "cannot connect to the X server\n");
        return 1;
    }
    if ((argc == 4 || argc == 6) && std::strcmp(argv[1], "--hold") == 0) {
        Holds holds{std::atoll(argv[2]), std::atoll(argv[3])};
        if (argc == 6) {
            holds.times = std::atoi(argv[4]);
            holds.gapUs = std::atoll(argv[5]);
        }
        if (holds.ms <= 0 || holds.times < 1 || holds.gapUs < 0 ||
            holds.everyMs <= holds.times * holds.ms + (holds.times - 1) * holds.gapUs / 1000) {
            std::fprintf(stderr, "--hold <ms> <every ms> [<times> <gap us>]: the holds must fit in their period\n");
            return 1;
        }
        std::thread(holdServer, holds).detach(); // runs until the process is killed
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&it);
    const xcb_window_t root = it.data->root;

    std::printf("clock %lld %lld\n", static_cast<long long>(monotonicNs()),
                static_cast<long long>(clockNs(CLOCK_REALTIME)));
    std::fflush(stdout);
    std::optional<int> last;
    int64_t previousSend = monotonicNs();
    for (;;) {
        const int64_t send = monotonicNs();
        const xcb_get_image_cookie_t cookie =
            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, kLeft, kRow, kBlocks * kBlock, 1, ~0u);
        std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> reply(xcb_get_image_reply(c, cookie, nullptr),
                                                                          &std::free);
        const int64_t received = monotonicNs();
        if (!reply)
            return xcb_connection_has_error(c) ? 1 : 0;
        if (received - send >= kStallNs) {
            std::printf("stall %lld %lld\n", static_cast<long long>(send), static_cast<long long>(received));
            std::fflush(stdout);
        }
        if (xcb_get_image_data_length(reply.get()) >= kBlocks * kBlock * 4) {
            const std::optional<int> value = decode(xcb_get_image_data(reply.get()));
            if (value && value != last) {
                std::printf("seen %d %lld %lld\n", *value, static_cast<long long>(previousSend),
                            static_cast<long long>(received));
                std::fflush(stdout);
            }
            if (value)
                last = value;
        }
        previousSend = send;
        sleepMs(2);
    }
}
