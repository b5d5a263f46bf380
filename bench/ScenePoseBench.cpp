// The scene of a one-hour 1080p recording with 200 zoom blocks:
//   - updateFrame per drawn frame, at frames spread over the hour (goal ≤ 20 µs);
//   - one zoom edit near the start: the main thread's CPU time for the edit,
//     the hand-over and storing the result, against the recomputation itself
//     (goal ≤ 0.05), and the recomputation's own time (report).
//
//   bench_scene_pose [rounds]
//
// The recording: a mouse event every 16 ms, a click every 18 s (one
// automatic block each). Prints medians. Run under `taskset -c 0,1` for two
// cores.
#include "BenchTimes.h"
#include "base/Clock.h"
#include "project/CursorType.h"
#include "project/ProjectInfo.h"
#include "project/ProjectManager.h"
#include "scene/SceneCalculator.h"
#include "scene/Scene3D.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

using namespace daderuz;
using bench::median;
using bench::threadCpuSeconds;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kSeconds = 3600;

void makeProject(const fs::path& folder)
{
    nlohmann::ordered_json mouse = nlohmann::ordered_json::array();
    for (long i = 0; i * 0.016 < kSeconds; ++i) {
        const double t = i * 0.016;
        const double phase = std::fmod(t, 18.0);
        const char* type = phase < 0.016 ? "leftMouseDown" : phase < 0.1 ? "leftMouseUp" : "mouseMoved";
        mouse.push_back({{"position", {{"x", 960 + 700 * std::sin(t / 7)}, {"y", 540 + 400 * std::cos(t / 5)}}},
                         {"eventType", type},
                         {"timestamp", t},
                         {"cursorType", "arrow"}});
    }
    std::ofstream(folder / "recorded_output_mouse.json") << mouse.dump();
    std::ofstream(folder / "recorded_output_keyboard.json") << "[]";
    project::ProjectInfo info;
    info.name = "bench";
    info.recordingDate = std::chrono::sys_seconds(std::chrono::seconds(1'700'000'000));
    info.recordMetaData = project::RecordMetaData{{1920, 1080}, 1, project::StreamType::area};
    (void)info.write(folder);
    const auto config = project::ProjectManager::shared().videoConfig(folder);
    config->updateInputSize(1920, 1080);
    config->updateFPS(60);
    config->updateDuration(kSeconds);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    QTemporaryDir dir;
    const fs::path folder = dir.path().toStdString();
    makeProject(folder);

    scene::Scene3D scene(folder);
    base::ManualClock clock;
    scene.setClock(clock);
    scene.forcedCursorType.set(project::CursorType(project::CursorType::Kind::touch));
    scene.updateCursorNode();
    const std::size_t frames = scene.events.springPositions.size();
    std::fflush(stdout);

    // Per frame, in playing order from spread-out starting points.
    std::vector<double> perFrameUs;
    for (int r = 0; r < rounds; ++r) {
        constexpr int kFrames = 20000;
        const double offset = (r * 521.0);
        const auto start = Clock::now();
        for (int i = 0; i < kFrames; ++i)
            scene.updateFrame(std::fmod(offset + i / 60.0 * 10.7, kSeconds - 1));
        perFrameUs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kFrames);
    }

    // One zoom edit near the start: the main thread's share, and the
    // recomputation alone (the same work, synchronously).
    std::vector<double> mainMs, recomputeMs;
    for (int r = 0; r < rounds; ++r) {
        const double cpuBefore = threadCpuSeconds();
        scene.setZoomGroupZoom(1, r % 2 ? 2.0f : 2.5f);
        clock.advance(scene::Scene3D::kCameraMoveUpdateDelaySec);
        while (scene.isCameraMoveUpdatePending())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        mainMs.push_back((threadCpuSeconds() - cpuBefore) * 1e3);

        auto path = scene.events.cameraMoveData;
        const auto start = Clock::now();
        const auto moves = scene.computeCameraMoveData();
        scene::SceneCalculator::updateCameraPath(moves, scene.events.rawSampledPoints, path,
                                                 std::ptrdiff_t(std::floor(scene.scenes.get()[1].startTime * 60)),
                                                 1920, 1080);
        recomputeMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }

    std::printf("\none hour, %zu frames, %zu zoom blocks, %d rounds\n", frames, scene.scenes.get().size(), rounds);
    std::printf("updateFrame: %.2f us per frame (median; goal <= 20)\n", median(perFrameUs));
    std::printf("zoom edit near the start: main thread %.3f ms, recomputation %.1f ms, share %.4f (goal <= 0.05)\n",
                median(mainMs), median(recomputeMs), median(mainMs) / median(recomputeMs));
    return 0;
}
