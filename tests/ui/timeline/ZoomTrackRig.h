// A project for the zoom row's tests: a generated project of a given length
// (TimelineTestProject, no movies) with the zoom blocks the test lists, its
// scene counting redraw requests, a timeline view model over it, and a
// frameless window at the screen's top left whose widgets the real pointer
// reaches with xdotool.
#pragma once

#include "base/EventPump.h"
#include "scene/Scene3D.h"
#include "support/RedrawCounter.h"
#include "support/TestEnv.h"
#include "TimelineTestProject.h"
#include "ui/timeline/TimelineViewModel.h"
#include "ui/timeline/ZoomTrack.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace daderuz::test {

inline project::TimelineZoomGroup block(double start, double end, float zoom = 2.0f, bool disabled = false)
{
    auto b = project::TimelineZoomGroup::make(start, end, zoom);
    b.isDisabled = disabled;
    return b;
}

// The scene's standard-output diagnostics, held back and shown only for a
// test that failed. GoogleTest's own failure text goes to the same held
// output, where a playing scene's thousands of per-frame lines would bury it
// and a log cut to size would lose it: the failures are repeated first, and
// the replay folds runs of one line and keeps only its head and tail.
struct HeldStdout {
    HeldStdout() { testing::internal::CaptureStdout(); }
    ~HeldStdout()
    {
        const std::string out = testing::internal::GetCapturedStdout();
        if (::testing::Test::HasFailure())
            std::fputs(foldedReplay(out).c_str(), stderr);
    }

    static std::string foldedReplay(const std::string& out, std::size_t keep = 60)
    {
        std::string text = "---- failures of this test:\n";
        if (const auto* info = testing::UnitTest::GetInstance()->current_test_info()) {
            const testing::TestResult& result = *info->result();
            for (int i = 0; i < result.total_part_count(); ++i) {
                const testing::TestPartResult& part = result.GetTestPartResult(i);
                if (part.failed())
                    text += std::string(part.file_name() ? part.file_name() : "?") + ":" +
                            std::to_string(part.line_number()) + ": " + part.message() + "\n";
            }
        }
        std::vector<std::string> lines;
        std::size_t from = 0;
        while (from < out.size()) {
            std::size_t end = out.find('\n', from);
            if (end == std::string::npos)
                end = out.size();
            std::string line = out.substr(from, end - from);
            std::size_t repeats = 1;
            from = end + 1;
            while (from < out.size() && out.compare(from, line.size() + 1, line + "\n") == 0) {
                ++repeats;
                from += line.size() + 1;
            }
            if (repeats > 1)
                line += "  (" + std::to_string(repeats) + " times)";
            lines.push_back(std::move(line));
        }
        text += "---- its standard output (" + std::to_string(lines.size()) + " lines after folding repeats):\n";
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines.size() > 2 * keep && i == keep) {
                text += "[... " + std::to_string(lines.size() - 2 * keep) + " lines left out ...]\n";
                i = lines.size() - keep;
            }
            text += lines[i] + "\n";
        }
        return text;
    }
};

class TimelineProject {
public:
    explicit TimelineProject(double duration, std::vector<project::TimelineZoomGroup> blocks = {})
        : m_project(TimelineTestProject::Options{.seconds = duration})
    {
        m_project.scene->setMetalView(&redraws);
        m_project.scene->scenes.set(std::move(blocks));
        viewModel = std::make_unique<ui::timeline::TimelineViewModel>(QStringLiteral("zoomtrack"), m_project.path(),
                                                                      *m_project.document, duration);
    }
    ~TimelineProject() { viewModel.reset(); }

    scene::Scene3D& scene() { return *m_project.scene; }
    ui::EditorDocument& document() { return *m_project.document; }
    const std::vector<project::TimelineZoomGroup>& blocks() const { return m_project.scene->scenes.get(); }
    // Lets the scene's deferred camera recomputation run.
    bool settle() { return pumpUntil([&] { return !scene().isCameraMoveUpdatePending(); }, 10000); }

    RedrawCounter redraws;
    std::unique_ptr<ui::timeline::TimelineViewModel> viewModel;

private:
    HeldStdout m_stdout; // made before the scene, ended after it
    TimelineTestProject m_project;
};

// A frameless top-level window at the screen's top left, shown and exposed,
// with the pointer parked far from it.
inline std::unique_ptr<QWidget> showWindow(QSize size)
{
    EXPECT_EQ(run("xdotool mousemove 1910 1070"), 0);
    auto window =
        std::make_unique<QWidget>(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    window->setGeometry(QRect(QPoint(0, 0), size));
    window->show();
    EXPECT_TRUE(pumpUntil([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }));
    pumpUntil([] { return false; }, 50);
    return window;
}

// A zoom row over `project` in `window`, committing block edits as the track
// rows do: through the editor's document.
inline ui::timeline::ZoomTrack* showRow(TimelineProject& project, QWidget* window, QRect geometry)
{
    auto* row = new ui::timeline::ZoomTrack(*project.viewModel, geometry.height(), geometry.height() * 0.85, window);
    row->setGeometry(geometry);
    QObject::connect(row, &ui::timeline::ZoomTrack::scenesUpdateRequested, row,
                     [&project](std::ptrdiff_t index, double start, double end) {
                         project.document().requestZoomBlockTimes(index, start, end);
                     });
    row->show();
    return row;
}

inline bool onXServer() { return QGuiApplication::platformName() == QStringLiteral("xcb") && haveXServer(); }

inline std::string at(QPoint p) { return " mousemove " + std::to_string(p.x()) + " " + std::to_string(p.y()); }

// Drives the real pointer: `script` is xdotool's command line after the program name.
inline void pointer(const std::string& script) { ASSERT_EQ(run("xdotool" + script), 0) << script; }

} // namespace daderuz::test
