// The background panel's Shadow slider dragged across its range on a 1080p
// project, in front of the real live preview (on an X server): for each of
// 100 movements, the time from the movement to the preview's next drawn
// frame. Beside it, the same for a bare redraw request with no setting
// changed, the baseline of what the preview costs alone.
//
//   bench_panels <project folder holding a 1080p recorded_output.mp4>
//
// Prints the median and 95th percentile of both and their ratio (goal:
// median of the drag <= 50 ms on all cores).
#include "project/ProjectManager.h"
#include "scene/Scene3D.h"
#include "ui/editor/BackgroundPanelView.h"
#include "ui/editor/EditorDocument.h"
#include "ui/editor/MetalView.h"

#include <fmt/format.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHBoxLayout>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <vector>

namespace {

using namespace daderuz;
using Clock = std::chrono::steady_clock;

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return NAN;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

// Runs the event loop until `done`, at most `limitMs`.
bool pumpUntil(const std::function<bool()>& done, int limitMs)
{
    QTimer tick;
    tick.start(1);
    const QDeadlineTimer deadline(limitMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Milliseconds from `change` to the next frame the preview puts on screen.
double toNextFrame(const int& draws, const std::function<void()>& change)
{
    const int before = draws;
    const auto start = Clock::now();
    change();
    if (!pumpUntil([&] { return draws > before; }, 5000))
        return INFINITY;
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        fmt::print(stderr, "usage: bench_panels <project folder with a 1080p recorded_output.mp4>\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    if (!project::ProjectManager::shared().writeInitialProjectInfo(folder)) {
        fmt::print(stderr, "cannot write the project description\n");
        return 1;
    }
    scene::Scene3D scene(folder);
    scene.setAllZoomGroupsDisabled(true);
    ui::EditorDocument document(scene); // the panel edits through it, as in the editor

    // The editor's proportions: a 1200-point window less the 320-point
    // sidebar and its margins.
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    row->setContentsMargins(0, 0, 0, 0);
    auto* preview = new ui::MetalView(scene);
    preview->setFixedSize(848, 477);
    auto* panel = new ui::BackgroundPanelView(document);
    panel->setFixedWidth(239);
    row->addWidget(preview);
    row->addWidget(panel, 0, Qt::AlignTop);
    int draws = 0;
    QObject::connect(preview, &ui::MetalView::frameSwapped, [&] { ++draws; });
    window.show();
    if (!pumpUntil([&] { return draws > 0 && preview->coordinator().hasVideoTexture(); }, 30000) ||
        !preview->setupError().isEmpty()) {
        fmt::print(stderr, "the preview does not draw: {}\n", preview->setupError().toStdString());
        return 1;
    }
    pumpUntil([] { return false; }, 1000);

    ui::RangeSlider* slider = panel->shadowRow()->slider();
    std::vector<double> drag;
    for (int i = 1; i <= 100; ++i) {
        const int position = i * slider->maximum() / 100;
        drag.push_back(toNextFrame(draws, [&] {
            slider->setSliderDown(true);
            slider->setValue(position);
        }));
    }
    slider->setSliderDown(false);
    pumpUntil([] { return false; }, 800); // the late redraws of the drag

    std::vector<double> bare;
    for (int i = 0; i < 100; ++i)
        bare.push_back(toNextFrame(draws, [&] { scene.refreshMetalView(); }));

    const double dragMedian = percentile(drag, 0.5);
    const double bareMedian = percentile(bare, 0.5);
    fmt::print("shadow drag, 100 movements: to the next drawn frame median {:.1f} ms, p95 {:.1f} ms (goal: median "
               "<= 50 ms)\n",
               dragMedian, percentile(drag, 0.95));
    fmt::print("bare redraw, 100 requests: median {:.1f} ms, p95 {:.1f} ms; drag / bare {:.2f}\n", bareMedian,
               percentile(bare, 0.95), dragMedian / bareMedian);
    return 0;
}
