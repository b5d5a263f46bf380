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
//
// For the longest stall it also tells where the main thread was meanwhile
// (the kernel's schedstat of the thread): running our code, ready but waiting
// for a core (the machine is busy), or asleep (waiting for I/O or a lock).
// Only the first and the last are the program's doing.
#include "BenchTimes.h"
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

// The calling thread's time on a core and waiting for one, in ns.
struct SchedTimes {
    int64_t running = 0;
    int64_t waiting = 0;
};

SchedTimes schedTimes()
{
    SchedTimes t;
    std::ifstream("/proc/thread-self/schedstat") >> t.running >> t.waiting;
    return t;
}
namespace fs = std::filesystem;

using bench::median;

// Answers "Save and Exit" and the place at once, as a user would.
class SaveTo : public ui::ExitDialogs {
public:
    explicit SaveTo(fs::path archive) : m_archive(std::move(archive)) {}
    void askExit(QWidget*, const QString&, std::function<void(ui::ExitAction)> answer) override
    {
        QTimer::singleShot(0, [answer] { answer(ui::ExitAction::save); });
    }
    void askArchiveLocation(QWidget*, const QString&, std::function<void(std::optional<fs::path>)> answer) override
    {
        QTimer::singleShot(0, [answer, place = m_archive] { answer(place); });
    }
    void showSaveFailure(QWidget*, const QString& reason, std::function<void(ui::SaveFailureChoice)>) override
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
    ui::ArchiveSave saves; // the one queue of saves every editor is given, as the application's
    windows.setViewFactories(ui::viewFactories({&saves, ui::ExportButtonServices::shared()}));
    auto& projects = project::ProjectManager::shared();
    QTemporaryDir dir;
    const fs::path archive = fs::path(dir.path().toStdString()) / "saved.vorx";

    std::vector<double> whole, blocked, running, waiting;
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
        SchedTimes lastSched = schedTimes(), longestSched;
        const auto tick = [&] {
            const qint64 now = clock.nsecsElapsed();
            const SchedTimes sched = schedTimes();
            if (now - last > longest) {
                longest = now - last;
                longestSched = {sched.running - lastSched.running, sched.waiting - lastSched.waiting};
            }
            last = now;
            lastSched = sched;
        };
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        QObject::connect(&probe, &QTimer::timeout, tick);
        probe.start(1);
        clock.start();
        QPointer<QWidget> open = window;
        window->close(); // the close button
        while (open && clock.elapsed() < 600000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        probe.stop();
        tick();
        const qint64 done = last;
        if (open || !fs::exists(archive)) {
            fmt::print(stderr, "the editor did not save and close\n");
            return 1;
        }
        whole.push_back(done / 1e6);
        blocked.push_back(longest / 1e6);
        running.push_back(longestSched.running / 1e6);
        waiting.push_back(longestSched.waiting / 1e6);
        fmt::print("round {}: save and exit {:.1f} ms, longest main-thread stall {:.1f} ms (running {:.1f}, "
                   "waiting for a core {:.1f}, asleep {:.1f})\n",
                   round + 1, whole.back(), blocked.back(), running.back(), waiting.back(),
                   std::max(0.0, blocked.back() - running.back() - waiting.back()));
        fs::remove_all(*folder);
    }
    fmt::print("{} MB: save and exit {:.1f} ms, longest stall {:.1f} ms (median of {}; of it running {:.1f}, "
               "waiting for a core {:.1f}); ratio stall/save {:.3f}\n",
               megabytes, median(whole), median(blocked), rounds, median(running), median(waiting),
               median(blocked) / median(whole));
    return 0;
}
