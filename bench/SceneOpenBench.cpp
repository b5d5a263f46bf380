// Opening the scene of a 10-minute 1080p recording (video information, the
// graph with its background picture, events, cursor images and nodes, cursor
// paths, automatic zoom blocks and camera path) against loading its two event
// files alone, in alternating rounds in one process.
//
//   bench_scene_open [rounds] [minutes]
//
// The project: a mouse event every 16 ms with a click and a short drag every
// 3 s, a key press every 10 s, three captured cursor pictures, and a movie of
// the recording's length (made once with ffmpeg). Prints the median of each
// and their ratio (goal ≤ 3). Run under `taskset -c 0,1` for two cores.
#include "BenchProject.h"
#include "scene/Scene3D.h"
#include "scene/SceneEvents.h"

#include <QCoreApplication>
#include <QImage>
#include <QTemporaryDir>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

using namespace daderuz;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Json = nlohmann::ordered_json;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <class F>
double seconds(F&& f)
{
    const auto start = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const double minutes = argc > 2 ? std::max(0.1, std::atof(argv[2])) : 10;
    QTemporaryDir dir;
    const fs::path folder = dir.path().toStdString();
    bench::makeProject(folder, minutes * 60);

    std::vector<double> eventsOnly, scene;
    std::size_t samples = 0;
    for (int r = 0; r < rounds; ++r) {
        eventsOnly.push_back(seconds([&] {
            scene::SceneEvents events;
            events.loadEvents(folder / "recorded_output_mouse.json", folder / "recorded_output_keyboard.json");
        }));
        scene.push_back(seconds([&] {
            scene::Scene3D opened(folder);
            samples = opened.events.rawSampledPoints.size();
        }));
    }
    std::fflush(stdout);
    std::printf("\n%.1f minutes, %zu frames, %d rounds\n", minutes, samples, rounds);
    std::printf("event files alone: %.1f ms (median)\n", median(eventsOnly) * 1e3);
    std::printf("opening the scene: %.1f ms (median)\n", median(scene) * 1e3);
    std::printf("ratio: %.2f (goal <= 3)\n", median(scene) / median(eventsOnly));
    return 0;
}
