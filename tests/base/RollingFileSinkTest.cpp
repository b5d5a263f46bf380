/*
 * Tests RollingFileSink, which appends lines to log files in a folder. Each file is named by the
 * time it starts, and a new file starts once the current one is one rolling period old. A
 * hand-moved clock drives the rolling. The tests cover when the folder is made and its
 * permissions, resuming the newest existing file, and pruning to a maximum count of the sink's own
 * files while leaving other files. They also cover a folder that cannot be created.
 */
#include "base/RollingFileSink.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

using daderuz::base::RollingFileSink;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr auto kDay = RollingFileSink::kRollingPeriod;

std::string readFile(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void touch(const fs::path& path) { std::ofstream(path) << "old\n"; }

// A folder and a clock the test moves by hand.
struct RollingFixture : ::testing::Test {
    QTemporaryDir tmp;
    fs::path folder = fs::path(tmp.path().toStdString()) / "Logs";
    // The start time the fixture's clock returns; tests move now, and the sink sees the change
    // through the captured this.
    std::chrono::system_clock::time_point now = std::chrono::sys_days{std::chrono::December / 12 / 2026} + 18h;
    RollingFileSink::Clock clock = [this] { return now; };
};

} // namespace

TEST_F(RollingFixture, StartsANewFileOnceTheCurrentOneIsOnePeriodOld)
{
    RollingFileSink sink(folder, 31, clock);
    EXPECT_FALSE(fs::exists(folder)) << "nothing is made before the first line";
    sink.write("one");
    const fs::path first = folder / "Daderuz 2026-12-12--18-00-00-000.log";
    EXPECT_EQ(sink.currentFile(), first);
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    // Only the owner may read, write or enter the folder.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // One millisecond short of a period, so the first file is still current.
    now += kDay - 1ms;
    sink.write("two");
    EXPECT_EQ(sink.currentFile(), first);

    // Exactly one period old, so the next write starts a new file named by the current time.
    now += 1ms;
    sink.write("three");
    const fs::path second = folder / "Daderuz 2026-12-13--18-00-00-000.log";
    EXPECT_EQ(sink.currentFile(), second);
    EXPECT_EQ(readFile(first), "one\ntwo\n");
    EXPECT_EQ(readFile(second), "three\n");
    EXPECT_EQ(sink.logFiles(), (std::vector<fs::path>{first, second}));
}

TEST_F(RollingFixture, KeepsAtMostMaxFilesDeletingOnlyTheOldestOfItsOwn)
{
    fs::create_directories(folder);
    // Used only for fileNameFor, to name ten older files one to ten periods back.
    RollingFileSink namer(folder, 7, clock);
    for (int day = 1; day <= 10; ++day)
        touch(folder / namer.fileNameFor(now - day * kDay));
    touch(folder / "notes.txt");
    touch(folder / "Other 2020-01-01--00-00-00-000.log");

    RollingFileSink sink(folder, 7, clock);
    sink.write("new");
    std::vector<fs::path> kept = sink.logFiles();
    // With a limit of 7, ten old files plus the new one leave the new file and the six youngest,
    // one to six periods back.
    ASSERT_EQ(kept.size(), 7u);
    EXPECT_EQ(kept.front(), folder / namer.fileNameFor(now - 6 * kDay));
    EXPECT_EQ(kept.back(), sink.currentFile());

    // Each of the three rolls starts a file and deletes the oldest, so seven remain and the oldest
    // is again six periods back.
    for (int roll = 1; roll <= 3; ++roll) {
        now += kDay;
        sink.write("next");
    }
    kept = sink.logFiles();
    ASSERT_EQ(kept.size(), 7u);
    EXPECT_EQ(kept.front(), folder / namer.fileNameFor(now - 6 * kDay));
    EXPECT_TRUE(fs::exists(folder / "notes.txt"));
    EXPECT_TRUE(fs::exists(folder / "Other 2020-01-01--00-00-00-000.log"));
}

TEST_F(RollingFixture, GoesOnWritingTheNewestFileOnlyWhileItIsYoungerThanThePeriod)
{
    const struct {
        std::chrono::milliseconds age;
        bool continued;
    } cases[] = {{1h, true}, {kDay - 1ms, true}, {kDay, false}, {-1h, false}};
    for (const auto& c : cases) {
        QTemporaryDir dir;
        const fs::path logs(dir.path().toStdString());
        RollingFileSink sink(logs, 31, clock);
        const fs::path newest = logs / sink.fileNameFor(now - c.age);
        // An older file two hours before the newest checks that the sink picks the newest one.
        touch(logs / sink.fileNameFor(now - c.age - 2h));
        touch(newest);
        sink.write("line");
        EXPECT_EQ(sink.currentFile() == newest, c.continued) << "age " << c.age.count() << " ms";
        EXPECT_EQ(readFile(newest), c.continued ? "old\nline\n" : "old\n");
    }
}

TEST_F(RollingFixture, ALineThatCannotBeWrittenIsDroppedQuietly)
{
    touch(fs::path(tmp.path().toStdString()) / "file");
    // Logs would have to sit under a regular file, so it cannot be made, and the sink records no
    // file at all.
    RollingFileSink sink(fs::path(tmp.path().toStdString()) / "file" / "Logs", 31, clock);
    sink.write("lost");
    EXPECT_TRUE(sink.currentFile().empty());
    EXPECT_TRUE(sink.logFiles().empty());
}
