/*
 * Tests the logging facility and ProjectLogger. The one-time log set-up happens on the first log
 * call of a process, so those cases run as LogChild tests in a child process. The child is this
 * same binary, started with kChildVariable set, a kept fresh home, and a filter for one case. The
 * LogFacility test that starts it reads the child's standard output and log files, then removes
 * the child's home. The fixture cases run in this process and mark their lines with a per-run tag,
 * because the application log and the sink cache are shared.
 */
#include "base/Log.h"
#include "base/ProjectLogger.h"

#include "support/TestEnv.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <thread>

using daderuz::base::ProjectLogger;
namespace dzlog = daderuz::base::log;
namespace fs = std::filesystem;

namespace {

// Set only in a child's environment; without it DZ_ONLY_IN_CHILD skips the LogChild cases, so an
// ordinary run never triggers the set-up in this process.
constexpr const char* kChildVariable = "DADERUZ_LOG_CHILD";

std::vector<std::string> readLines(const fs::path& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool contains(const fs::path& path, const std::string& text) { return readFile(path).find(text) != std::string::npos; }

unsigned modeOf(const fs::path& path)
{
    struct stat st {};
    // Gives 0 when stat fails, which matches none of the modes the tests expect.
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// The set-up happens once per process, on the first log call, so its cases run
// in a child: this test program itself, with a fresh home of its own, running
// one LogChild case. Returns the child's exit code and standard output.
struct Child {
    int exitCode = -1;
    std::string out;
    std::vector<std::string> lines;

    // Returns the rest of each output line that begins with prefix; for example, "logsDir: /x"
    // with the prefix "logsDir: " gives "/x".
    std::vector<std::string> linesStartingWith(const std::string& prefix) const
    {
        std::vector<std::string> found;
        for (const std::string& line : lines)
            if (line.starts_with(prefix))
                found.push_back(line.substr(prefix.size()));
        return found;
    }
};

Child runChild(const std::string& testName, const std::string& wrapper = {})
{
    // /proc/self/exe names the running test binary, so the child is this same program.
    const fs::path self = fs::read_symlink("/proc/self/exe");
    Child child;
    // The parent reads what the child wrote into its home: the child keeps it.
    const std::string command = std::string(kChildVariable) + "=1 DADERUZ_TEST_KEEP_HOME=1 " + wrapper + "'" + self.string()
                                + "' --gtest_filter=LogChild." + testName;
    child.exitCode = daderuz::test::run(command, &child.out);
    // The captured output is split into lines for linesStartingWith.
    std::istringstream in(child.out);
    for (std::string line; std::getline(in, line);)
        child.lines.push_back(line);
    return child;
}

// The fresh home a child made, found from a folder inside it, removed by the parent.
void removeChildHome(fs::path inside)
{
    // Walks up from inside until a folder name has the fresh-home prefix, removes that whole tree
    // and stops; if none is found before the root, nothing is removed.
    for (; inside.has_relative_path(); inside = inside.parent_path()) {
        if (inside.filename().string().starts_with("daderuz-test-")) {
            std::error_code ec;
            // The error_code overload ignores a failed removal instead of throwing.
            fs::remove_all(inside, ec);
            return;
        }
    }
}

// The do/while(false) makes the macro a single statement; GTEST_SKIP returns from the test body.
#define DZ_ONLY_IN_CHILD()                                                                                 \
    do {                                                                                                   \
        if (!std::getenv(kChildVariable))                                                                  \
            GTEST_SKIP() << "runs in a child process of the LogFacility tests";                            \
    } while (false)

} // namespace

TEST(LogChild, FirstCallInFreshHome)
{
    DZ_ONLY_IN_CHILD();
    ASSERT_FALSE(fs::exists(ProjectLogger::applicationLogsDirectory()));
    // Before the set-up every flag is on; after the first call the level is 7, and the parent
    // checks which of the lines below reached the file.
    EXPECT_EQ(dzlog::globalLevel(), ~0) << "all flags before the set-up";
    LOGI("first message {}", 42);
    EXPECT_EQ(dzlog::globalLevel(), 7);
    LOGW("a warning");
    LOGE("an error");
    LOGD("a debug line");
    LOGV("a verbose line");
    // These are raw flags: the parent expects flag 3 to be written as [UNKNOWN] and flag 32 not at
    // all.
    DZ_LOG_AT(3, nullptr, "flag three");
    DZ_LOG_AT(32, nullptr, "flag thirty-two");
    // flush makes the file complete before the child exits and the parent reads it.
    ASSERT_TRUE(dzlog::flush());
}

TEST(LogFacility, FirstCallInAFreshHomeSetsUpTheApplicationLog)
{
    const Child child = runChild("FirstCallInFreshHome");
    ASSERT_EQ(child.exitCode, 0) << child.out;
    const std::vector<std::string> dirs = child.linesStartingWith("logsDir: ");
    ASSERT_EQ(dirs.size(), 1u) << child.out;
    const fs::path logsDir = dirs.front();
    // The logs folder lies under the default data folder of the child's home and must be private
    // (0700).
    EXPECT_TRUE(dirs.front().ends_with("/.local/share/Daderuz/Logs")) << dirs.front();
    EXPECT_EQ(modeOf(logsDir), 0700u);

    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(logsDir))
        files.push_back(entry.path());
    ASSERT_FALSE(files.empty());
    // The greatest file name is taken as the newest log file.
    const fs::path newest = *std::max_element(files.begin(), files.end());
    const std::vector<std::string> lines = readLines(newest);
    // Exactly four lines are expected: info, warning, error and flag 3, while debug, verbose and
    // flag 32 are filtered out.
    ASSERT_EQ(lines.size(), 4u) << readFile(newest);
    // Each line starts with a bracketed millisecond timestamp; the rest of the line is compared
    // with the expected text.
    const std::regex stamp(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] )");
    const std::string expected[] = {"[INFO] first message 42", "[WARNING] a warning", "[ERROR] an error",
                                    "[UNKNOWN] flag three"};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_search(lines[i], m, stamp)) << lines[i];
        EXPECT_EQ(m.suffix().str(), expected[i]);
    }
    removeChildHome(logsDir);
}

TEST(LogChild, FallbackWhenTheLogFolderCannotBeMade)
{
    DZ_ONLY_IN_CHILD();
    const fs::path home = daderuz::test::freshHome().toStdString();
    // A plain file where a folder is needed makes creating the logs folder under XDG_DATA_HOME
    // fail with "Not a directory".
    std::ofstream(home / "blocker") << "a file where a folder should be\n";
    ::setenv("XDG_DATA_HOME", (home / "blocker" / "share").c_str(), 1);
    LOGI("to the fallback");
    ASSERT_TRUE(dzlog::flush());

    const auto& app = ProjectLogger::shared().systemLogger();
    EXPECT_EQ(app.folder(), home / ".cache" / "Daderuz" / "Logs");
    // The fallback folder in the cache is private like the default one, and its logger keeps a
    // maxFiles of 7.
    EXPECT_EQ(app.maxFiles(), 7u);
    EXPECT_EQ(modeOf(app.folder()), 0700u);
    EXPECT_TRUE(contains(app.currentFile(), "[INFO] to the fallback"));
}

TEST(LogFacility, FallsBackToAPrivateFolderInTheCacheWhenTheLogFolderCannotBeMade)
{
    const Child child = runChild("FallbackWhenTheLogFolderCannotBeMade");
    ASSERT_EQ(child.exitCode, 0) << child.out;
    const std::vector<std::string> dirs = child.linesStartingWith("logsDir: ");
    ASSERT_EQ(dirs.size(), 1u) << child.out;
    EXPECT_TRUE(dirs.front().ends_with("/blocker/share/Daderuz/Logs")) << dirs.front();
    // The child prints the failed folder creation once on standard output, with the system's error
    // text in the message.
    const std::vector<std::string> errors = child.linesStartingWith("错误：创建系统日志目录失败: ");
    ASSERT_EQ(errors.size(), 1u) << child.out;
    EXPECT_NE(errors.front().find("Not a directory"), std::string::npos) << errors.front();
    removeChildHome(dirs.front());
}

TEST(LogChild, ExitWhileAnotherThreadLogs)
{
    DZ_ONLY_IN_CHILD();
    LOGI("before exit");
    // busy is set only after the thread's first message, so the exit happens while that thread is
    // inside its logging loop.
    static std::atomic<bool> busy{false};
    // Left running on purpose: the process ends under it (held by a static,
    // so a leak check at exit does not count it as lost).
    [[maybe_unused]] static std::thread* volatile running = nullptr;
    running = new std::thread([] {
        for (int i = 0;; ++i) {
            LOGI("busy {}", i);
            busy = true;
        }
    });
    while (!busy)
        std::this_thread::yield();
    // std::exit runs static destructors and exit handlers while the other thread keeps logging;
    // this must neither hang nor lose lines already logged.
    std::exit(0);
}

TEST(LogFacility, ExitingWhileAnotherThreadLogsEndsAndWritesWhatWasLogged)
{
    // timeout 60 turns a hang at exit into exit code 124 instead of blocking the test run.
    const Child child = runChild("ExitWhileAnotherThreadLogs", "timeout 60 ");
    ASSERT_EQ(child.exitCode, 0) << "124 is a hang at exit\n" << child.out;
    const std::vector<std::string> dirs = child.linesStartingWith("logsDir: ");
    ASSERT_EQ(dirs.size(), 1u) << child.out;
    std::string text;
    for (const auto& entry : fs::directory_iterator(dirs.front()))
        text += readFile(entry.path());
    EXPECT_NE(text.find("[INFO] before exit"), std::string::npos);
    // "busy 0" was logged before busy was first set, so it must be in the files.
    EXPECT_NE(text.find("[INFO] busy 0"), std::string::npos);
    removeChildHome(dirs.front());
}

namespace {

// Project logs in a temporary folder; the application log is this process's.
struct ProjectLogFixture : ::testing::Test {
    QTemporaryDir tmp;
    // root is declared after tmp, so the temporary folder exists when root is initialised from its
    // path.
    fs::path root = tmp.path().toStdString();
    ProjectLogger& logger = ProjectLogger::shared();
    // Lines of the shared application log, and the cached sinks, are told apart
    // by a tag of their own for each run of a test.
    std::string tag = fmt::format("{}#{}", ::testing::UnitTest::GetInstance()->current_test_info()->name(),
                                  ++s_runs);
    // Counts fixture runs in this process, so a repeated test gets a new tag and a new cache key.
    static inline int s_runs = 0;

    fs::path applicationLog() const { return logger.systemLogger().currentFile(); }
};

} // namespace

TEST_F(ProjectLogFixture, EachProjectLogGetsOnlyItsOwnMessagesAndTheApplicationLogGetsAll)
{
    const auto a = logger.projectLogger(tag + " A (2026-01-01 10:00:00)", root / "a" / "log");
    const auto b = logger.projectLogger(tag + " B (2026-01-01 10:00:00)", root / "b" / "log");
    // A second request with the same display name returns the cached sink, and the folder stays
    // root/a/log as checked below.
    EXPECT_EQ(logger.projectLogger(tag + " A (2026-01-01 10:00:00)", root / "elsewhere" / "log"), a)
        << "the same display name gets the same sink";
    EXPECT_NE(a, b);

    PLOGI(a, "{} for A", tag);
    PLOGW(b, "{} for B", tag);
    LOGI("{} application-wide", tag);
    // Debug and verbose lines are below the level in force and must appear in no file.
    PLOGD(a, "{} debug for A", tag);
    PLOGV(b, "{} verbose for B", tag);
    ASSERT_TRUE(dzlog::flush());

    EXPECT_EQ(a->logFolder(), root / "a" / "log");
    EXPECT_EQ(modeOf(a->logFolder()), 0700u);
    const std::string aText = readFile(a->currentFile());
    const std::string bText = readFile(b->currentFile());
    const std::string appText = readFile(applicationLog());
    EXPECT_NE(aText.find("[INFO] " + tag + " for A"), std::string::npos) << aText;
    EXPECT_NE(bText.find("[WARNING] " + tag + " for B"), std::string::npos) << bText;
    for (const std::string& text : {aText, bText})
        EXPECT_EQ(text.find("application-wide"), std::string::npos) << text;
    EXPECT_EQ(aText.find("for B"), std::string::npos);
    EXPECT_EQ(bText.find("for A"), std::string::npos);
    for (const char* line : {" for A", " for B", " application-wide"})
        EXPECT_NE(appText.find(tag + line), std::string::npos) << line;
    for (const std::string& text : {aText, bText, appText}) {
        EXPECT_EQ(text.find("debug"), std::string::npos);
        EXPECT_EQ(text.find("verbose"), std::string::npos);
    }
    // makeProjectSink does not use the cache, so it gives a new sink rather than a.
    EXPECT_EQ(logger.makeProjectSink(root / "a" / "log") == a, false) << "an uncached sink is always new";
}

TEST_F(ProjectLogFixture, AReleasedSinkIsClosedAndLeavesTheCache)
{
    const std::string name = tag + " (2026-01-01 10:00:00)";
    const auto sink = logger.projectLogger(name, root / "log");
    PLOGI(sink, "{} before release", tag);
    // release closes the sink and drops it from the cache. The caller's pointer stays usable, but
    // later lines reach only the application log.
    logger.release(name);
    EXPECT_TRUE(sink->isClosed());
    EXPECT_EQ(logger.cachedLogger(name), nullptr);
    PLOGI(sink, "{} after release", tag);
    ASSERT_TRUE(dzlog::flush());

    const fs::path file = sink->currentFile();
    EXPECT_TRUE(contains(file, tag + " before release"));
    EXPECT_FALSE(contains(file, tag + " after release"));
    EXPECT_TRUE(contains(applicationLog(), tag + " after release"));
    // Scans this process's open descriptors to show that the project file was really closed.
    for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        EXPECT_NE(fs::read_symlink(fd.path(), ec), file) << "the project's file is still open";
    }

    // A request after release makes a new sink, which continues writing the same young file.
    const auto again = logger.projectLogger(name, root / "log");
    EXPECT_NE(again, sink);
    PLOGI(again, "{} again", tag);
    ASSERT_TRUE(dzlog::flush());
    EXPECT_EQ(again->currentFile(), file) << "a young file is continued";
    EXPECT_TRUE(contains(file, tag + " again"));
}

TEST_F(ProjectLogFixture, LinesFromManyThreadsArriveWholeAndInTheirOrder)
{
    const auto sink = logger.projectLogger(tag + " (2026-01-01 10:00:00)", root / "log");
    // 4 threads each write 300 lines, 1200 in all, and each line carries 100 x characters so that
    // any mixing within a line breaks the pattern.
    constexpr int kThreads = 4;
    constexpr int kMessages = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kMessages; ++i)
                PLOGI(sink, "thread {} message {} {}", t, i, std::string(100, 'x'));
        });
    for (auto& thread : threads)
        thread.join();
    ASSERT_TRUE(dzlog::flush());

    // A line that mixes two messages fails the pattern; the per-thread counters check that each
    // thread's lines appear in the order it sent them.
    const std::regex shape(R"(^\[[^\]]+\] \[INFO\] thread (\d) message (\d+) x{100}$)");
    std::vector<int> next(kThreads, 0);
    for (const std::string& line : readLines(sink->currentFile())) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, shape)) << line;
        const int t = std::stoi(m[1]);
        EXPECT_EQ(std::stoi(m[2]), next[t]++) << "thread " << t;
    }
    // Every counter must reach 300, so no line was lost.
    EXPECT_EQ(next, std::vector<int>(kThreads, kMessages));
}
