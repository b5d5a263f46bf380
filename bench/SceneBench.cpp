// The scene's event layer on long recordings: a mouse event every 16 ms, a
// click with a short drag every 3 s, a few key presses every 10 s.
//
// BM_DeriveCursorAndCamera/<minutes>: everything derived from loaded events
// (resample, normalise, smooth, activity, blocks, camera moves, camera path).
// Goal: under 100 ms for 60 minutes (216,000 frames), and linear growth: the
// 60-minute time at most 6.5 times the 10-minute time.
//
// BM_ReadMouseFile vs BM_ParseMouseFileJsonOnly: loading the one-hour mouse
// event file against reading and parsing it with the JSON library alone.
// Goal: at most 1.2 times.
//
// activitySegments writes its "frameIndices" line to standard output on each
// derivation; run with --benchmark_out=<file> or send stdout elsewhere.
#include "scene/SceneEvents.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

using daderuz::project::MouseEvent;
using daderuz::project::MouseEventType;
using daderuz::scene::SceneEvents;

namespace {

constexpr double kWidth = 1920;
constexpr double kHeight = 1080;
constexpr double kRate = 60;

std::vector<MouseEvent> recordedMouse(double seconds)
{
    std::vector<MouseEvent> events;
    events.reserve(static_cast<std::size_t>(seconds / 0.016) + 1);
    for (long i = 0; i * 0.016 < seconds; ++i) {
        const double t = i * 0.016;
        const double phase = std::fmod(t, 3.0);
        MouseEventType type = MouseEventType::mouseMoved;
        if (phase < 0.016)
            type = MouseEventType::leftMouseDown;
        else if (phase < 0.5)
            type = MouseEventType::leftMouseDragged;
        else if (phase < 0.516)
            type = MouseEventType::leftMouseUp;
        const char* cursor = std::fmod(t, 17.0) < 2.0 ? "iBeam" : (std::fmod(t, 5.0) < 0.05 ? "pointingHand" : "arrow");
        events.push_back({{960 + 900 * std::sin(t / 9.1), 540 + 500 * std::sin(t / 6.7 + 1)}, t, type, cursor});
    }
    return events;
}

std::vector<MouseEvent> recordedKeys(double seconds)
{
    std::vector<MouseEvent> keys;
    for (double t = 1.0; t < seconds; t += 10.0)
        for (int k = 0; k < 5; ++k)
            keys.push_back({{700, 400}, t + 0.15 * k, MouseEventType::keyDown, "other"});
    return keys;
}

void BM_DeriveCursorAndCamera(benchmark::State& state)
{
    // Every large list on fresh pages, as when a project is opened, for both
    // lengths alike: by default the allocator raises its mapping threshold
    // after the first free, and then serves the shorter recording's lists
    // from memory it kept while the longer one's still come fresh.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    const double seconds = static_cast<double>(state.range(0)) * 60;
    SceneEvents loaded;
    loaded.mouseEvent = recordedMouse(seconds);
    loaded.fakeKeyboardEvents = recordedKeys(seconds);
    std::merge(loaded.mouseEvent.begin(), loaded.mouseEvent.end(), loaded.fakeKeyboardEvents.begin(),
               loaded.fakeKeyboardEvents.end(), std::back_inserter(loaded.mouseEvents),
               [](const MouseEvent& a, const MouseEvent& b) { return a.timestamp < b.timestamp; });
    for (auto _ : state) {
        state.PauseTiming();
        SceneEvents events = loaded;
        state.ResumeTiming();
        events.computeCursorPaths(kWidth, kHeight, kWidth, kHeight, kRate, seconds);
        events.generateAutoZoomGroups(kWidth, kHeight, kRate, seconds);
        benchmark::DoNotOptimize(events.cameraMoveData.data());
        state.PauseTiming();
        events = {}; // freeing the lists is not part of the derivation
        state.ResumeTiming();
    }
    state.counters["frames"] = seconds * kRate;
}
BENCHMARK(BM_DeriveCursorAndCamera)->Arg(10)->Arg(60)->Unit(benchmark::kMillisecond)->UseRealTime();

// The one-hour mouse file, written once.
const std::filesystem::path& mouseFile()
{
    static QTemporaryDir dir;
    static const std::filesystem::path file = [] {
        const auto path = std::filesystem::path(dir.path().toStdString()) / SceneEvents::kMouseFileName;
        nlohmann::ordered_json records = nlohmann::ordered_json::array();
        for (const MouseEvent& e : recordedMouse(3600))
            records.push_back({{"position", {{"x", e.position.x}, {"y", e.position.y}}},
                               {"eventType", std::string(daderuz::project::rawValue(e.eventType))},
                               {"timestamp", e.timestamp},
                               {"cursorType", e.cursorType}});
        std::ofstream(path, std::ios::binary) << records.dump();
        return path;
    }();
    return file;
}

void BM_ParseMouseFileJsonOnly(benchmark::State& state)
{
    const auto& file = mouseFile();
    for (auto _ : state) {
        std::ifstream in(file, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        auto json = nlohmann::json::parse(bytes);
        benchmark::DoNotOptimize(json.size());
        state.PauseTiming();
        json = nullptr; // freeing the tree is not part of the parse
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * std::filesystem::file_size(file)));
}
BENCHMARK(BM_ParseMouseFileJsonOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadMouseFile(benchmark::State& state)
{
    const auto& file = mouseFile();
    for (auto _ : state) {
        auto events = SceneEvents::readMouseEvents(file);
        benchmark::DoNotOptimize(events->size());
        state.PauseTiming();
        events = {};
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * std::filesystem::file_size(file)));
}
BENCHMARK(BM_ReadMouseFile)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
