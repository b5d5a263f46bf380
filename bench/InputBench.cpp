// The cost of handling one mouse event in the tracker (position, time line,
// cursor identification, record), as a ratio to one bare xcb_query_pointer
// round trip: the least any X11 tracker pays per event. Needs an X server
// ($DISPLAY); run it under Xvfb.
//
// Reported counters: "ns_per_event", "query_pointer_ns" and "ratio".
//   BM_MouseEventSteadyCursor:   the cursor stays the same (the usual case).
//   BM_MouseEventChangingCursor: the cursor changes on every event, so every
//                                event fingerprints a 24 × 24 image anew.
#include "base/Clock.h"
#include "platform/CursorTheme.h"
#include "platform/null/ScriptedInput.h"
#include "platform/x11/X11CursorSource.h"
#include "record/MouseTracker.h"

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <memory>

using namespace daderuz;

namespace {

// Median-free mean of many round trips; good enough as the yardstick.
double queryPointerNs()
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return 0;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    constexpr int kRounds = 5000;
    const int64_t start = base::nowNs();
    for (int i = 0; i < kRounds; ++i)
        std::free(xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr));
    const double ns = static_cast<double>(base::nowNs() - start) / kRounds;
    xcb_disconnect(c);
    return ns;
}

class AlwaysRecording final : public record::MouseTracker::Recording {
public:
    void setMouseState(record::MouseTracker::SourcePhase) override {}
    void setMouseFirstFrameTime(int64_t) override {}
    bool allSourcesReady() override { return true; }
    bool screenIsRecording() override { return true; }
    int64_t sourceRecordingTimeNs() override { return 1; }
    bool hasFirstFrameTime() override { return true; }
    int64_t timeOffsetNs() override { return 0; }
    bool isPaused() override { return false; }
    void mouseSourceLost(const base::Error&) override {}
};

std::shared_ptr<const platform::CursorImage> solid(uint32_t argb)
{
    auto i = std::make_shared<platform::CursorImage>();
    i->width = i->height = 24;
    i->argb.assign(24 * 24, argb);
    return i;
}

void mouseEvent(benchmark::State& state, bool changing)
{
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no X server: set DISPLAY");
        return;
    }
    const double baseline = queryPointerNs();
    auto listener = std::make_unique<platform::null::ScriptedInputListener>();
    auto* play = listener.get();
    std::unique_ptr<platform::CursorSource> source;
    platform::null::ScriptedCursorSource* scripted = nullptr;
    if (changing) {
        auto s = std::make_unique<platform::null::ScriptedCursorSource>();
        scripted = s.get();
        source = std::move(s);
    } else {
        source = std::make_unique<platform::x11::X11CursorSource>();
    }
    record::MouseTracker::Platform p{std::move(listener), std::move(source),
                                     std::make_unique<platform::null::ScriptedCaretLocator>(),
                                     [] { return platform::loadSystemCursors(); }};
    record::MouseTracker tracker(record::MouseTracker::DisplayGeometry::single(1920, 1080), nullptr, std::nullopt,
                                 std::make_shared<project::VideoConfig>(), 1.0, std::make_shared<AlwaysRecording>(),
                                 std::move(p));
    tracker.startTracking();
    const auto a = solid(0xff102030);
    const auto b = solid(0xff405060);
    platform::InputEvent e;
    e.type = platform::InputEventType::mouseMoved;
    int64_t n = 0;
    const int64_t start = base::nowNs();
    for (auto _ : state) {
        if (scripted)
            scripted->setCurrent((n & 1) ? a : b);
        e.x = static_cast<double>(n % 1900);
        e.y = static_cast<double>(n % 1000);
        e.timestampNs = start + n;
        play->play(e);
        ++n;
    }
    const double perEvent = static_cast<double>(base::nowNs() - start) / static_cast<double>(std::max<int64_t>(n, 1));
    state.counters["ns_per_event"] = perEvent;
    state.counters["query_pointer_ns"] = baseline;
    state.counters["ratio"] = baseline > 0 ? perEvent / baseline : 0;
    tracker.stopTracking();
}

void BM_MouseEventSteadyCursor(benchmark::State& state) { mouseEvent(state, false); }
void BM_MouseEventChangingCursor(benchmark::State& state) { mouseEvent(state, true); }

} // namespace

BENCHMARK(BM_MouseEventSteadyCursor)->Iterations(200000);
BENCHMARK(BM_MouseEventChangingCursor)->Iterations(50000);
