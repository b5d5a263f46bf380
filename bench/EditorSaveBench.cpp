// "Save and Exit" of a large project through the editor's own exit: the
// whole save, from the choice to the closed window, against the longest time
// the main thread was blocked meanwhile. A 1 ms timer ticks on the main
// thread throughout; the longest gap between two ticks is the longest stall
// (goal ≤ 50 ms).
//
//   bench_editor_save [rounds] [megabytes]
//
// The project: a short recording and, beside its files, `megabytes` (600 by
// default) of data that the archive must carry, as a long recording's movies
// would. Runs without a display (QT_QPA_PLATFORM=offscreen: no preview is
// drawn); run under `taskset -c 0,1` for two cores. Prints the medians and
// their ratio.
#include "BenchProject.h"
#include "project/ProjectManager.h"
#include "shell/WindowManager.h"
#include "ui/ViewFactories.h"
#include "ui/editor/ExitDialog.h"
#include "ui/editor/VideoEditView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

namespace {

using namespace daderuz;
namespace fs = std::filesystem;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Answers "Save and Exit" and the place at once, as a user would.
class SaveTo : public ui::ExitDialogs {
public:
    explicit SaveTo(fs::path archive) : m_archive(std::move(archive)) {}
    void askExit(QWidget*, std::function<void(ui::ExitAction)> answer) override
    {
        QTimer::singleShot(0, [answer] { answer(ui::ExitAction::save); });
    }
    void askArchiveLocation(QWidget*, const QString&, std::function<void(std::optional<fs::path>)> answer) override
    {
        QTimer::singleShot(0, [answer, place = m_archive] { answer(place); });
    }
    void showSaveFailure(QWidget*, const QString& reason, std::function<void()>) override
    {
        fmt::print(stderr, "the save failed: {}\n", reason.toStdString());
        std::exit(1);
    }

private:
    fs::path m_archive;
};

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int megabytes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 600;
    QApplication application(argc, argv);
    auto& windows = shell::WindowManager::shared();
    windows.setViewFactories(ui::viewFactories());
    auto& projects = project::ProjectManager::shared();
    QTemporaryDir dir;
    const fs::path archive = fs::path(dir.path().toStdString()) / "saved.vorx";

    std::vector<double> whole, blocked;
    for (int round = 0; round < rounds; ++round) {
        const auto folder = projects.setupNewProject();
        if (!folder) {
            fmt::print(stderr, "cannot make a project\n");
            return 1;
        }
        bench::makeProject(*folder, 5);
        {
            std::ofstream bulk(*folder / "bulk.bin", std::ios::binary);
            std::vector<char> block(1 << 20);
            std::mt19937 random(round);
            for (char& c : block)
                c = static_cast<char>(random());
            for (int i = 0; i < megabytes; ++i)
                bulk.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
        projects.removeVideoConfigCache(*folder);
        windows.openProjectWindow(*folder);
        QWidget* window = windows.window(windows.identifiers().value(0));
        auto* editor = window ? window->findChild<ui::VideoEditView*>() : nullptr;
        if (!editor) {
            fmt::print(stderr, "the editor did not open\n");
            return 1;
        }
        editor->setExitDialogs(std::make_unique<SaveTo>(archive));
        QCoreApplication::processEvents();

        QElapsedTimer clock;
        qint64 last = 0, longest = 0;
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
        probe.start(1);
        clock.start();
        QPointer<QWidget> open = window;
        window->close(); // the close button
        while (open && clock.elapsed() < 600000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        const qint64 done = clock.nsecsElapsed();
        probe.stop();
        longest = std::max(longest, done - last);
        if (open || !fs::exists(archive)) {
            fmt::print(stderr, "the editor did not save and close\n");
            return 1;
        }
        whole.push_back(done / 1e6);
        blocked.push_back(longest / 1e6);
        fmt::print("round {}: save and exit {:.1f} ms, longest main-thread stall {:.1f} ms\n", round + 1,
                   whole.back(), blocked.back());
        fs::remove_all(*folder);
    }
    fmt::print("{} MB: save and exit {:.1f} ms, longest stall {:.1f} ms (median of {}); ratio stall/save {:.3f}\n",
               megabytes, median(whole), median(blocked), rounds, median(blocked) / median(whole));
    return 0;
}
