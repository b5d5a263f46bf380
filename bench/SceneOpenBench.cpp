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
#include "project/CursorInfo.h"
#include "project/ProjectInfo.h"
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

void writeFile(const fs::path& file, const std::string& text)
{
    std::ofstream(file, std::ios::binary) << text;
}

void makeProject(const fs::path& folder, double seconds)
{
    Json mouse = Json::array();
    const char* cursors[] = {"arrow", "iBeam", "pointingHand"};
    for (long i = 0; i * 0.016 < seconds; ++i) {
        const double t = i * 0.016;
        const double phase = std::fmod(t, 3.0);
        const char* type = phase < 0.016 ? "leftMouseDown" : phase < 0.5 ? "leftMouseDragged" : "mouseMoved";
        if (phase >= 0.5 && phase < 0.516)
            type = "leftMouseUp";
        mouse.push_back({{"position", {{"x", 960 + 700 * std::sin(t / 7)}, {"y", 540 + 400 * std::cos(t / 5)}}},
                         {"eventType", type},
                         {"timestamp", t},
                         {"cursorType", cursors[(i / 600) % 3]}});
    }
    writeFile(folder / "recorded_output_mouse.json", mouse.dump());
    Json keys = Json::array();
    for (double t = 5; t < seconds; t += 10)
        keys.push_back({{"timestamp", t}, {"keyCode", 38}, {"characters", "a"}, {"modifiers", 0}});
    writeFile(folder / "recorded_output_keyboard.json", keys.dump());

    fs::create_directories(folder / "cursors");
    Json infos = Json::array();
    for (const char* name : cursors) {
        QImage picture(64, 64, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::black);
        picture.save(QString::fromStdString((folder / "cursors" / (std::string(name) + ".png")).string()));
        Json j;
        to_json(j, project::CursorInfo{project::CursorType::fromRawValue(name), {4, 4}, {32, 32}, {}});
        infos.push_back(j);
    }
    writeFile(folder / "cursors.json", infos.dump());

    project::ProjectInfo info;
    info.name = "bench";
    info.recordingDate = std::chrono::sys_seconds(std::chrono::seconds(1'700'000'000));
    info.recordMetaData = project::RecordMetaData{{1920, 1080}, 1, project::StreamType::area};
    if (!info.write(folder))
        std::fprintf(stderr, "cannot write the description\n");

    const std::string movie = fmt::format(
        "ffmpeg -v error -y -f lavfi -i color=c=gray:s=1920x1080:r=30 -t {} -c:v libx264 -preset ultrafast "
        "-g 30 -pix_fmt yuv420p '{}'",
        seconds, (folder / "recorded_output.mp4").string());
    if (std::system(movie.c_str()) != 0)
        std::fprintf(stderr, "cannot make the movie\n");
}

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
    makeProject(folder, minutes * 60);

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
