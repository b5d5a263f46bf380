// The timeline's content (ruler, video and zoom rows with their blocks, the
// two play heads) in a 1020-point scroll area:
//   - one repaint of the visible viewport, a three-hour project with 200
//     zoom blocks against a ten-second one with 3, at the fitted scale and at
//     the largest (goal: ratio <= 1.5 at both);
//   - one play-loop step with the timeline shown (the model's step and the
//     repaints it causes, the preview's own drawing left out): the main
//     thread's CPU time as a share of the 25 ms between steps at 40 per second
//     (goal <= 0.2 on two cores).
//
//   - opening the editor of a two-minute recording whose description holds
//     as many zoom blocks as a project may (project::kMaxZoomBlocks, written
//     as the editor writes them) against the same recording with 20 (goal:
//     ratio <= 2); the bench fails when the editor holds fewer blocks than
//     the description;
//   - with that many blocks side by side, 1.5 points apart at the scale of
//     1.44 (and so 5.7 apart at 5.5), and 1.5 points apart at 5.5: one
//     wheel step along the timeline and the repaint it causes, against the
//     same row with 20 blocks (goal <= 16 ms); and a scroll by one viewport
//     at 100 points a second (goal <= 16 ms).
//
//   bench_timeline [rounds]
//
// Needs a display for the shown window (bench/timeline starts the rigs).
// Prints medians (repaints) and means over 200 steps (5 s of playback). Run
// under `taskset -c 0,1` for two cores. With DADERUZ_BENCH_SHOTS set to a
// folder, the repainted viewports are saved there.
#include "BenchProject.h"
#include "BenchTimes.h"
#include "base/Clock.h"
#include "project/ProjectInfo.h"
#include "project/ProjectManager.h"
#include "project/SceneSettingsTable.h"
#include "project/TimelineZoomGroup.h"
#include "scene/Scene3D.h"
#include "ui/editor/EditorDocument.h"
#include "ui/editor/VideoEditView.h"
#include "ui/timeline/TimelineContent.h"
#include "ui/timeline/TimelineGeometry.h"
#include "ui/timeline/TimelineViewModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

namespace {

using namespace daderuz;
using bench::median;
using bench::threadCpuSeconds;
using namespace daderuz::ui::timeline;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kViewportWidth = 1020;
constexpr double kTimelineHeight = 160;

// A project of `seconds` with a mouse event every half second and `blocks`
// zoom blocks spread over it.
struct Project {
    Project(const fs::path& folder, double seconds, int blocks, double blockShare = 0.5)
    {
        nlohmann::ordered_json mouse = nlohmann::ordered_json::array();
        for (long i = 0; i * 0.5 < seconds; ++i) {
            const double t = i * 0.5;
            mouse.push_back({{"position", {{"x", 960 + 700 * std::sin(t / 7)}, {"y", 540}}},
                             {"eventType", "mouseMoved"},
                             {"timestamp", t},
                             {"cursorType", "arrow"}});
        }
        fs::create_directories(folder);
        std::ofstream(folder / "recorded_output_mouse.json") << mouse.dump();
        std::ofstream(folder / "recorded_output_keyboard.json") << "[]";
        project::ProjectInfo info;
        info.name = folder.filename().string();
        info.recordingDate = std::chrono::sys_seconds(std::chrono::seconds(1'700'000'000));
        (void)info.write(folder);
        const auto config = project::ProjectManager::shared().videoConfig(folder);
        config->updateInputSize(1920, 1080);
        config->updateFPS(60);
        config->updateDuration(seconds);
        scene = std::make_unique<scene::Scene3D>(folder);
        std::vector<project::TimelineZoomGroup> list;
        const double spacing = seconds / blocks;
        for (int i = 0; i < blocks; ++i)
            list.push_back(project::TimelineZoomGroup::make(i * spacing + spacing * 0.2,
                                                            i * spacing + spacing * (0.2 + blockShare), 2.0f));
        scene->scenes.set(std::move(list));
        document = std::make_unique<ui::EditorDocument>(*scene);
        model = std::make_unique<TimelineViewModel>(QStringLiteral("bench"), folder, *document, seconds, clock);
        area = std::make_unique<QScrollArea>();
        area->resize(kViewportWidth + 2, static_cast<int>(kTimelineHeight) + 24);
        content = new TimelineContent(*model, kTimelineHeight, PlayHeadType::main, 0, clock);
        area->setWidget(content);
        model->timelineScrollView = area.get();
        model->setContainerWidth(kViewportWidth);
        area->show();
    }
    ~Project()
    {
        area.reset();
        model.reset();
    }

    // Zooms to `scale`, puts the play head in the middle and the view around it.
    void showAt(double scale)
    {
        model->setScale(scale);
        model->setCurrentTime(model->duration() / 2);
        model->setLastTime(model->duration() / 2);
        QApplication::processEvents();
        area->horizontalScrollBar()->setValue(
            static_cast<int>(xForTime(model->currentTime(), scale)) - kViewportWidth / 2);
        QApplication::processEvents();
    }

    // Milliseconds of one repaint of the visible part, median of `rounds`.
    double repaintMs(int rounds)
    {
        const int left = area->horizontalScrollBar()->value();
        const QRect visible(left, 0, kViewportWidth, content->height());
        QImage image(visible.size(), QImage::Format_ARGB32_Premultiplied);
        std::vector<double> ms;
        for (int r = 0; r < rounds; ++r) {
            const auto start = Clock::now();
            content->render(&image, QPoint(), QRegion(visible));
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        if (const char* shots = std::getenv("DADERUZ_BENCH_SHOTS"))
            image.save(QString::fromLocal8Bit(shots) + QStringLiteral("/timeline-%1.png").arg(content->width()));
        return median(ms);
    }

    // Milliseconds of `step` (a scroll) and the repaint it causes, median of
    // `rounds` steps onwards from the middle of the project.
    double scrollMs(int rounds, const std::function<void(QScrollBar&)>& step)
    {
        QScrollBar* bar = area->horizontalScrollBar();
        bar->setValue(bar->maximum() / 2);
        QApplication::processEvents();
        std::vector<double> ms;
        for (int r = 0; r < rounds; ++r) {
            const auto start = Clock::now();
            step(*bar);
            area->viewport()->repaint();
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            QApplication::processEvents(); // the views that left, deleted
        }
        return median(ms);
    }
    double viewportScrollMs(int rounds)
    {
        return scrollMs(rounds, [](QScrollBar& bar) { bar.setValue(bar.value() + kViewportWidth); });
    }
    // A notch of the mouse wheel, as the timeline hands it to its scroll bar.
    double wheelStepMs(int rounds)
    {
        return scrollMs(rounds, [](QScrollBar& bar) {
            QWheelEvent notch(QPointF(10, 5), bar.mapToGlobal(QPointF(10, 5)), QPoint(), QPoint(-120, 0),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(&bar, &notch);
        });
    }

    // The main thread's CPU time over `steps` play-loop steps made 25 ms
    // apart in real time, everything the event loop did meanwhile included
    // (the steps, the heads' moves, the repaints), per step in milliseconds.
    double stepCpuMs(int steps)
    {
        model->play();
        int done = 0;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            clock.advance(0.025);
            model->step();
            ++done;
        });
        const double before = threadCpuSeconds();
        tick.start(25);
        while (done < steps)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QApplication::processEvents();
        const double cpuMs = (threadCpuSeconds() - before) * 1e3;
        model->pause();
        return cpuMs / steps;
    }

    base::ManualClock clock{1'000'000'000};
    std::unique_ptr<scene::Scene3D> scene;
    std::unique_ptr<ui::EditorDocument> document;
    std::unique_ptr<TimelineViewModel> model;
    std::unique_ptr<QScrollArea> area;
    TimelineContent* content = nullptr;
};

} // namespace

// A two-minute recording (BenchProject.h) in `folder`, its description
// holding `blocks` zoom blocks spread over it, written as the editor writes
// it; false when it cannot be written.
bool writeBlocks(const fs::path& folder, std::size_t blocks, double seconds)
{
    auto info = project::ProjectInfo::read(folder);
    if (!info)
        return false;
    info->sceneConfig.scenes.clear();
    const double spacing = seconds / static_cast<double>(blocks);
    for (std::size_t i = 0; i < blocks; ++i)
        info->sceneConfig.scenes.push_back(project::TimelineZoomGroup::make(
            static_cast<double>(i) * spacing + spacing * 0.2, static_cast<double>(i) * spacing + spacing * 0.7, 2.0f));
    const auto written = info->write(folder);
    if (!written)
        std::fprintf(stderr, "cannot write the description: %s\n", written.error().describe().c_str());
    return bool(written);
}

struct EditorOpen {
    double ms;        // wall clock
    double cpuMs;     // the main thread's
    std::size_t held; // zoom blocks
};

// Milliseconds from making the editor of `folder` (opened from an archive)
// until its window is shown and every event that followed has run, and the
// zoom blocks it holds.
EditorOpen editorOpenMs(const fs::path& folder)
{
    project::ProjectManager::shared().removeVideoConfigCache(folder);
    QElapsedTimer clock;
    clock.start();
    const double cpuBefore = threadCpuSeconds();
    static ui::ArchiveSave saves; // no save runs here, but every editor is given the queue
    ui::VideoEditView view(folder, folder / "opened.vorx", {&saves, ui::ExportButtonServices::shared()});
    view.resize(ui::VideoEditView::kIdealSize);
    view.show();
    while (!(view.windowHandle() && view.windowHandle()->isExposed()) && clock.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    QApplication::processEvents();
    const double ms = clock.nsecsElapsed() / 1e6;
    return {ms, (threadCpuSeconds() - cpuBefore) * 1e3, view.document().zoomBlocks().get().size()};
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 41;
    QTemporaryDir dir;
    const fs::path root = dir.path().toStdString();
    Project longOne(root / "three-hours", 3 * 3600.0, 200);
    Project shortOne(root / "ten-seconds", 10.0, 3);
    std::fflush(stdout);

    std::printf("\nviewport %d points, %d rounds\n", kViewportWidth, rounds);
    struct Zoom {
        const char* name;
        double (*scale)(double duration);
    };
    const Zoom zooms[] = {
        {"fitted", [](double d) { return fitToWidthScale(kViewportWidth, d).value_or(1.0); }},
        {"largest", [](double) { return kViewportWidth / 200.0; }},
    };
    for (const auto& zoom : zooms) {
        longOne.showAt(zoom.scale(longOne.model->duration()));
        shortOne.showAt(zoom.scale(shortOne.model->duration()));
        const double longMs = longOne.repaintMs(rounds);
        const double shortMs = shortOne.repaintMs(rounds);
        std::printf("repaint at the %s scale: 3 h, 200 blocks %.3f ms; 10 s, 3 blocks %.3f ms; ratio %.2f "
                    "(goal <= 1.5)\n",
                    zoom.name, longMs, shortMs, longMs / shortMs);
    }
    longOne.showAt(fitToWidthScale(kViewportWidth, longOne.model->duration()).value_or(1.0));
    const double stepMs = longOne.stepCpuMs(200);
    std::printf("play-loop step, 3 h project shown: main thread %.3f ms CPU, share of a 25 ms step %.3f "
                "(goal <= 0.2)\n",
                stepMs, stepMs / 25.0);

    // The editor with as many blocks as a project may hold, against a sane
    // project: the same recording, alternating rounds.
    constexpr double kEditorSeconds = 120;
    constexpr std::size_t kCrowdedBlocks = project::kMaxZoomBlocks;
    const fs::path few = root / "few-blocks";
    const fs::path many = root / "many-blocks";
    fs::create_directories(few);
    daderuz::bench::makeProject(few, kEditorSeconds);
    fs::create_directories(many);
    fs::copy(few, many, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    if (!writeBlocks(few, 20, kEditorSeconds) || !writeBlocks(many, kCrowdedBlocks, kEditorSeconds))
        return 1;
    // The description's decoding alone, from its text in memory, alternating.
    {
        const std::string manyText = project::ProjectInfo::read(many).has_value()
                                         ? std::string(std::istreambuf_iterator<char>(
                                                           std::ifstream(project::ProjectInfo::file(many)).rdbuf()),
                                                       {})
                                         : std::string();
        const std::string fewText(std::istreambuf_iterator<char>(
                                      std::ifstream(project::ProjectInfo::file(few)).rdbuf()),
                                  {});
        std::vector<double> manyDecodeMs, fewDecodeMs;
        const auto decodeMs = [](const std::string& text, std::size_t blocks) {
            const auto start = Clock::now();
            const auto info = project::ProjectInfo::decode(text);
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            return info && info->sceneConfig.scenes.size() == blocks ? ms : -1.0;
        };
        for (int r = 0; r < std::max(11, rounds / 2); ++r) {
            manyDecodeMs.push_back(decodeMs(manyText, kCrowdedBlocks));
            fewDecodeMs.push_back(decodeMs(fewText, 20));
        }
        std::printf("description decode: %zu blocks (%.1f MB) %.2f ms; 20 blocks %.3f ms (medians of %zu)\n",
                    kCrowdedBlocks, static_cast<double>(manyText.size()) / 1e6, median(manyDecodeMs),
                    median(fewDecodeMs), manyDecodeMs.size());
    }
    std::vector<double> fewMs, manyMs, fewCpuMs, manyCpuMs;
    const int openRounds = std::max(3, rounds / 4); // the wall clock varies with the load of others
    for (int r = 0; r < openRounds; ++r) {
        const EditorOpen fewOpen = editorOpenMs(few);
        const EditorOpen manyOpen = editorOpenMs(many);
        if (fewOpen.held != 20 || manyOpen.held != kCrowdedBlocks) {
            std::fprintf(stderr, "the editor holds %zu and %zu zoom blocks, not the %d and %zu written\n",
                         fewOpen.held, manyOpen.held, 20, kCrowdedBlocks);
            return 1;
        }
        fewMs.push_back(fewOpen.ms);
        manyMs.push_back(manyOpen.ms);
        fewCpuMs.push_back(fewOpen.cpuMs);
        manyCpuMs.push_back(manyOpen.cpuMs);
    }
    std::printf("editor open: %zu blocks %.1f ms; 20 blocks %.1f ms; ratio %.2f (goal <= 2); main thread's CPU "
                "%.1f ms against %.1f ms, ratio %.2f\n",
                kCrowdedBlocks, median(manyMs), median(fewMs), median(manyMs) / median(fewMs), median(manyCpuMs),
                median(fewCpuMs), median(manyCpuMs) / median(fewCpuMs));

    // The blocks side by side, 1.5 points apart at the scale of 1.44 (and so
    // 5.7 apart at 5.5), and 1.5 points apart at 5.5; each against the same
    // row with 20 blocks.
    const int scrollRounds = std::min(rounds, 40);
    const auto wheelSteps = [&](Project& crowded, Project& sparse, double scale) {
        crowded.model->setScale(scale);
        sparse.model->setScale(scale);
        QApplication::processEvents();
        const double crowdedMs = crowded.wheelStepMs(scrollRounds);
        const double sparseMs = sparse.wheelStepMs(scrollRounds);
        std::printf("scroll by a wheel step at scale %.2f, blocks %.1f points apart: %zu blocks %.3f ms; 20 blocks "
                    "%.3f ms; ratio %.2f (goal <= 16 ms)\n",
                    scale, xForTime(crowded.model->duration() / kCrowdedBlocks, scale), kCrowdedBlocks, crowdedMs,
                    sparseMs, crowdedMs / sparseMs);
    };
    constexpr double kCrowdedSeconds = kCrowdedBlocks * 1.5 / xForTime(1, 1.44);
    {
        Project crowded(root / "crowded", kCrowdedSeconds, kCrowdedBlocks);
        Project sparse(root / "sparse", kCrowdedSeconds, 20);
        for (const double scale : {1.44, 5.5})
            wheelSteps(crowded, sparse, scale);
        crowded.model->setScale(1.0);
        QApplication::processEvents();
        const double scrolled = crowded.viewportScrollMs(scrollRounds);
        std::printf("scroll of one viewport at 100 points a second, %zu blocks in %.0f s: %.3f ms (goal <= 16)\n",
                    kCrowdedBlocks, kCrowdedSeconds, scrolled);
    }
    constexpr double kDenserSeconds = kCrowdedBlocks * 1.5 / xForTime(1, 5.5);
    Project crowded(root / "crowded-denser", kDenserSeconds, kCrowdedBlocks);
    Project sparse(root / "sparse-denser", kDenserSeconds, 20);
    wheelSteps(crowded, sparse, 5.5);
    return 0;
}
