// Opening the editor of a 10-minute 1080p recording until its preview has
// drawn the first frame (the scene, the timeline model, the panels, the
// window shown, the movie's first picture decoded and its drawing handed to
// the GL, which rasterises it on its own threads while the window is
// mapped) against opening its scene alone, in alternating rounds in one
// process.
//
//   bench_editor_open [rounds] [minutes] [project folder, made when empty]
//
// The project is the one bench_scene_open opens (BenchProject.h). Prints the
// median of each and their ratio (goal ≤ 1.5), and beside it the time until
// that first picture was painted into the window. Needs an X server (the
// editor's window); run under `taskset -c 0,1` for two cores.
//
// Beside the wall clock it prints the main thread's CPU time of each: on a
// machine shared with other jobs the wall clock mostly measures the wait
// for a core, while the main thread's own work (where the editor's extra
// steps run) stays comparable between runs.
#include "BenchProject.h"
#include "BenchTimes.h"
#include "project/ProjectManager.h"
#include "scene/Scene3D.h"
#include "ui/editor/MetalView.h"
#include "ui/editor/VideoEditView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

namespace {

using namespace daderuz;
namespace fs = std::filesystem;

using bench::median;
using bench::cpuSeconds;
using bench::threadCpuSeconds;

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
        fmt::print(stderr, "needs an X server (the editor's window)\n");
        return 1;
    }
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const double minutes = argc > 2 ? std::max(0.1, std::atof(argv[2])) : 10;
    // A third argument names a folder for the project, kept for later runs
    // (the movie takes a while to make).
    ui::ArchiveSave saves; // no save runs here, but every editor is given the queue
    QTemporaryDir dir;
    const fs::path folder = argc > 3 ? fs::path(argv[3]) : fs::path(dir.path().toStdString());
    if (!fs::exists(folder / "recorded_output.mp4")) {
        fs::create_directories(folder);
        bench::makeProject(folder, minutes * 60);
    }

    std::vector<double> sceneAlone, editor, editorOnScreen, sceneCpu, editorCpu, sceneAll, editorAll;
    // Each open reads the movie's facts afresh, as a first open does.
    auto& projects = project::ProjectManager::shared();
    for (int r = 0; r < rounds; ++r) {
        projects.removeVideoConfigCache(folder);
        QElapsedTimer clock;
        double cpu = threadCpuSeconds();
        double all = cpuSeconds();
        clock.start();
        { scene::Scene3D opened(folder); }
        sceneAlone.push_back(clock.nsecsElapsed() / 1e6);
        sceneCpu.push_back((threadCpuSeconds() - cpu) * 1e3);
        sceneAll.push_back((cpuSeconds() - all) * 1e3);

        projects.removeVideoConfigCache(folder);
        cpu = threadCpuSeconds();
        all = cpuSeconds();
        clock.restart();
        {
            ui::VideoEditView view(folder, std::nullopt, {&saves, ui::ExportButtonServices::shared()});
            const double made = clock.nsecsElapsed() / 1e6;
            view.resize(ui::VideoEditView::kIdealSize);
            view.show();
            const double shown = clock.nsecsElapsed() / 1e6;
            // The loop sleeps until an event comes, as the application's does
            // (processEvents with a time limit never waits): a polling loop
            // would take a core from the editor's own threads.
            QTimer wake;
            wake.start(5);
            ui::MetalView* preview = view.metalView();
            // Drawn: the preview has drawn the movie's first picture. On
            // screen: that picture has been painted into the window.
            bool onScreen = false;
            if (preview)
                QObject::connect(preview, &ui::MetalView::frameSwapped,
                                 [&] { onScreen = onScreen || preview->coordinator().hasVideoTexture(); });
            std::optional<double> drawn;
            while (!onScreen) {
                if (!drawn && preview && preview->coordinator().hasVideoTexture()) {
                    drawn = clock.nsecsElapsed() / 1e6;
                    editorCpu.push_back((threadCpuSeconds() - cpu) * 1e3);
                    editorAll.push_back((cpuSeconds() - all) * 1e3);
                }
                if (clock.elapsed() > 120000) {
                    fmt::print(stderr, "the preview drew no picture\n");
                    return 1;
                }
                if (!onScreen)
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            }
            const double painted = clock.nsecsElapsed() / 1e6;
            if (!drawn) { // drawn and painted within one turn of the loop
                drawn = painted;
                editorCpu.push_back((threadCpuSeconds() - cpu) * 1e3);
                editorAll.push_back((cpuSeconds() - all) * 1e3);
            }
            editor.push_back(*drawn);
            editorOnScreen.push_back(painted);
            fmt::print("round {}: scene {:.1f} ms; editor made {:.1f} ms, shown {:.1f} ms, first picture drawn {:.1f} "
                       "ms, on screen {:.1f} ms; main-thread CPU: scene {:.1f} ms, editor {:.1f} ms; all threads' "
                       "CPU: scene {:.1f} ms, editor {:.1f} ms\n",
                       r + 1, sceneAlone.back(), made, shown, editor.back(), painted, sceneCpu.back(),
                       editorCpu.back(), sceneAll.back(), editorAll.back());
        }
        QCoreApplication::processEvents();
    }
    fmt::print("\n{:.1f} minutes, {} rounds\n", minutes, rounds);
    fmt::print("opening the scene alone: {:.1f} ms (median)\n", median(sceneAlone));
    fmt::print("opening the editor until its preview drew: {:.1f} ms (median)\n", median(editor));
    fmt::print("until that picture was painted into the window: {:.1f} ms (median), {:.2f} of the scene's\n",
               median(editorOnScreen), median(editorOnScreen) / median(sceneAlone));
    fmt::print("main-thread CPU: scene {:.1f} ms, editor {:.1f} ms (medians); CPU ratio: {:.2f}\n", median(sceneCpu),
               median(editorCpu), median(editorCpu) / median(sceneCpu));
    fmt::print("all threads' CPU: scene {:.1f} ms, editor {:.1f} ms (medians); all-CPU ratio: {:.2f}\n",
               median(sceneAll), median(editorAll), median(editorAll) / median(sceneAll));
    fmt::print("ratio: {:.2f} (goal <= 1.5)\n", median(editor) / median(sceneAlone));
    return 0;
}
