// Opening an archive of many small members through the application's own
// entry (AppDelegate::openFile, as a double-click or a hand-over does): the
// whole open, from the call to the editor window in the registry, against the
// longest time the main thread was blocked meanwhile. A 1 ms timer ticks on
// the main thread throughout; the longest gap between two ticks is the
// longest stall (goal ≤ 50 ms).
//
//   bench_archive_open [rounds] [members]
//
// The archive: a project (description, a screen movie of a few pictures, an
// empty mouse event list) and as many 64-byte files as `members` asks, 4,990 by default:
// the most the unpacking accepts (5,000 members with the folders) is the
// largest archive that opens. Prints the medians and their ratio. Run under
// `taskset -c 0,1` for two cores; QT_QPA_PLATFORM=offscreen draws no preview.
#include "app/AppDelegate.h"
#include "project/ProjectArchive.h"
#include "project/ProjectInfo.h"
#include "shell/WindowManager.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

using namespace daderuz;
namespace fs = std::filesystem;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

fs::path makeArchive(const fs::path& dir, int members)
{
    const fs::path folder = dir / "project";
    fs::create_directories(folder / "extra");
    project::ProjectInfo info;
    info.name = "Many members";
    info.recordingDate = std::chrono::sys_seconds(std::chrono::seconds(1738314307));
    if (!info.write(folder))
        std::exit(1);
    // A real movie of a few pictures: an archive whose movie holds no picture does not open.
    const fs::path movie = folder / "recorded_output.mp4";
    if (std::system(("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=64x48:rate=10 -t 0.5 "
                     "-pix_fmt yuv420p '" + movie.string() + "'").c_str()) != 0) {
        fmt::print(stderr, "cannot make the movie\n");
        std::exit(1);
    }
    std::ofstream(folder / "recorded_output_mouse.json") << "[]";
    const std::string small(64, 'x');
    for (int i = 0; i < members; ++i)
        std::ofstream(folder / "extra" / fmt::format("{:05}.bin", i)) << small;
    const fs::path archive = dir / "many.vorx";
    if (auto packed = project::ProjectArchive::pack(folder, archive); !packed) {
        fmt::print(stderr, "cannot pack: {}\n", packed.error().describe());
        std::exit(1);
    }
    return archive;
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
    const int members = argc > 2 ? std::atoi(argv[2]) : 4990;
    QApplication application(argc, argv);
    QTemporaryDir dir;
    const fs::path archive = makeArchive(dir.path().toStdString(), members);
    app::AppDelegate delegate;
    auto& windows = shell::WindowManager::shared();

    std::vector<double> whole, blocked;
    for (int round = 0; round < rounds; ++round) {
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
        delegate.openFile(QString::fromStdString(archive.string()));
        const QElapsedTimer deadline = [] { QElapsedTimer t; t.start(); return t; }();
        while (windows.identifiers().isEmpty() && deadline.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        const qint64 done = clock.nsecsElapsed();
        probe.stop();
        longest = std::max(longest, done - last);
        if (windows.identifiers().isEmpty()) {
            fmt::print(stderr, "the archive did not open\n");
            return 1;
        }
        whole.push_back(done / 1e6);
        blocked.push_back(longest / 1e6);
        fmt::print("round {}: open {:.1f} ms, longest main-thread stall {:.1f} ms\n", round + 1, whole.back(),
                   blocked.back());
        for (const QString& id : windows.identifiers())
            delete windows.window(id);
        QCoreApplication::processEvents();
    }
    fmt::print("members {}: open {:.1f} ms, longest stall {:.1f} ms (median of {}); ratio stall/open {:.3f}\n",
               members, median(whole), median(blocked), rounds, median(blocked) / median(whole));
    return 0;
}
