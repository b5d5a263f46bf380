/*
 * Gives test programs a private home, hang reports, and helpers for shell commands, environment
 * variables and child processes. setUpFreshHome() makes a temporary folder and points HOME and the
 * XDG folders into it; finishRun() removes it only after a passing run. watchForHangs() appends a
 * gtest listener that records the running test in a HangWatch, which it shares under a mutex with
 * a detached thread. Every second that thread checks whether a test ran too long or the program
 * nears its limit, and if so prints threadStacks(). run(), a popen wrapper, underlies
 * threadStacks(), windowIdsOf() and the X and PulseAudio checks.
 */
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace daderuz::test {

namespace {
// Set by setUpFreshHome(). While it is still empty, finishRun() has nothing to remove.
QString g_home;

// A test that runs this long without ending is reported as hanging (a
// report only: the test goes on). The longest test seen under load, a rig
// of its own servers, took 160 s; a sanitizer build runs three times slower.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr std::chrono::seconds kTestHangReportAfter{720};
#else
constexpr std::chrono::seconds kTestHangReportAfter{240};
#endif
// How long before CTest's limit the program reports where it stands.
constexpr std::chrono::seconds kReportBeforeLimit{60};

// Shared by the gtest listener and the watching thread; never freed, so the
// thread may outlive the listener, which gtest deletes at exit.
struct HangWatch {
    using Clock = std::chrono::steady_clock;
    std::mutex mutex;
    // An empty name means no test is running, and the watcher never reports then.
    std::string test;
    Clock::time_point testStart;
    // Ensures each test is reported at most once, however long it keeps running.
    bool testReported = false;
};

void reportHang(const std::string& why)
{
    // The report is built whole and written with a single call, then flushed.
    const std::string text = "\n=== " + why + "; the threads:\n" + threadStacks() + "=== end of report\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

class HangListener final : public ::testing::EmptyTestEventListener {
public:
    explicit HangListener(HangWatch& watch) : m_watch(watch) {}
    void OnTestStart(const ::testing::TestInfo& info) override
    {
        std::lock_guard lock(m_watch.mutex);
        // Recorded as "Suite.Name".
        m_watch.test = std::string(info.test_suite_name()) + "." + info.name();
        m_watch.testStart = HangWatch::Clock::now();
        m_watch.testReported = false;
    }
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        std::lock_guard lock(m_watch.mutex);
        m_watch.test.clear();
    }

private:
    HangWatch& m_watch;
};
} // namespace

void setUpFreshHome()
{
    // mkdtemp replaces the X's in place. Without a home no test can run, so failure aborts.
    QByteArray tmpl = QDir::tempPath().toLocal8Bit() + "/daderuz-test-XXXXXX";
    if (!::mkdtemp(tmpl.data())) {
        std::perror("mkdtemp");
        std::abort();
    }
    g_home = QString::fromLocal8Bit(tmpl);
    const auto setDir = [](const char* var, const QString& path) {
        QDir().mkpath(path);
        ::setenv(var, path.toLocal8Bit().constData(), 1);
    };
    // The rig's PulseAudio server is reached through PULSE_SERVER, so each
    // test program can have a runtime folder of its own: per-user state kept
    // there (instance locks, the file hand-over socket) must not be shared
    // between test programs running side by side.
    if (!std::getenv("PULSE_SERVER") && std::getenv("XDG_RUNTIME_DIR")) {
        // This reads the inherited runtime folder before XDG_RUNTIME_DIR is replaced below, so the
        // order of these steps matters.
        const QByteArray sock = QByteArray(std::getenv("XDG_RUNTIME_DIR")) + "/pulse/native";
        if (QFile::exists(QString::fromLocal8Bit(sock)))
            ::setenv("PULSE_SERVER", ("unix:" + sock).constData(), 1);
    }
    // The runtime folder is then limited to its owner with mode 0700.
    setDir("XDG_RUNTIME_DIR", g_home + QStringLiteral("/run"));
    ::chmod((g_home + QStringLiteral("/run")).toLocal8Bit().constData(), 0700);
    setDir("HOME", g_home);
    setDir("XDG_CONFIG_HOME", g_home + QStringLiteral("/.config"));
    setDir("XDG_DATA_HOME", g_home + QStringLiteral("/.local/share"));
    setDir("XDG_CACHE_HOME", g_home + QStringLiteral("/.cache"));
}

QString freshHome() { return g_home; }

std::string threadStacks()
{
    // Where Yama lets only a process's ancestors attach to it.
    ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
    std::string stacks;
    // gdb is used when it is present. timeout bounds it to 120 s, and an empty DEBUGINFOD_URLS
    // keeps it from fetching debug info over the network.
    if (run("command -v gdb >/dev/null 2>&1") == 0) {
        run("DEBUGINFOD_URLS= timeout 120 gdb -batch -nx -p " + std::to_string(::getpid()) +
                " -ex 'thread apply all bt' 2>&1",
            &stacks);
        // gdb output counts only if it names a thread; otherwise /proc is read instead.
        if (stacks.find("Thread ") != std::string::npos)
            return stacks;
    }
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        const auto line = [&](const char* file) {
            std::string text;
            std::getline(std::ifstream(task.path() / file), text);
            return text;
        };
        const std::string stat = line("stat"); // "<tid> (<name>) <state> ..."
        // For example, "1234 (name) S 1 ..." is cut just past ')' plus two characters, giving
        // "1234 (name) S", which is followed by the kernel wait channel.
        stacks += stat.substr(0, stat.rfind(')') + 3) + " waits in " + line("wchan") + "\n";
    }
    return stacks;
}

void watchForHangs()
{
    auto* watch = new HangWatch;
    ::testing::UnitTest::GetInstance()->listeners().Append(new HangListener(*watch));
    const char* limitText = std::getenv("DADERUZ_TEST_TIME_LIMIT");
    // With the variable unset or 0, the limit is at most kReportBeforeLimit, so programReported
    // starts true and no near-limit report is made. With a limit of 1500, the report comes at 1440
    // s.
    const auto limit = std::chrono::seconds(limitText ? std::atoi(limitText) : 0);
    const auto programStart = HangWatch::Clock::now();
    std::thread([watch, limit, programStart] {
        ::pthread_setname_np(::pthread_self(), "hangWatch");
        bool programReported = limit <= kReportBeforeLimit;
        for (;;) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            const auto now = HangWatch::Clock::now();
            std::string test;
            bool testHangs = false;
            {
                std::lock_guard lock(watch->mutex);
                test = watch->test.empty() ? std::string("no test") : watch->test;
                // Sets both flags inside the lock; the report itself is printed after the lock is
                // released, since gathering stacks can take long.
                if (!watch->test.empty() && !watch->testReported && now - watch->testStart >= kTestHangReportAfter)
                    testHangs = watch->testReported = true;
            }
            if (testHangs)
                reportHang(test + " has run " + std::to_string(kTestHangReportAfter.count()) + " s");
            if (!programReported && now - programStart >= limit - kReportBeforeLimit) {
                programReported = true;
                reportHang("the program nears its limit of " + std::to_string(limit.count()) + " s in " + test);
            }
        }
    }).detach();
}

int finishRun(int testsResult)
{
    // The home is kept after a failure, or when DADERUZ_TEST_KEEP_HOME is set.
    if (testsResult != 0 || g_home.isEmpty() || std::getenv("DADERUZ_TEST_KEEP_HOME"))
        return testsResult;
    const std::filesystem::path home = g_home.toStdString();
    std::error_code ec;
    // remove_all returns -1 when it hits an error, such as a folder it cannot enter or empty.
    if (std::filesystem::remove_all(home, ec) == static_cast<std::uintmax_t>(-1)) {
        // Folders a test left without write or search permission: opened
        // up, then removed.
        for (auto it = std::filesystem::recursive_directory_iterator(
                 home, std::filesystem::directory_options::skip_permission_denied, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            if (it->is_directory(ec))
                std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add, ec);
        std::filesystem::permissions(home, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(home, ec);
    }
    return testsResult;
}

QString shotPath(const QString& name)
{
    const QString folder = qEnvironmentVariable("DADERUZ_TEST_SHOTS");
    // Gives an empty path when no shot folder is configured or it cannot be created.
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return {};
    return QDir(folder).filePath(name);
}

bool inCi()
{
    const char* ci = std::getenv("CI");
    // True when CI is set, non-empty, and neither "0" nor "false".
    return ci && *ci && std::string(ci) != "0" && std::string(ci) != "false";
}

std::shared_ptr<void> setEnvForScope(const char* name, const QString& value)
{
    const QByteArray old = qgetenv(name);
    const bool had = qEnvironmentVariableIsSet(name);
    qputenv(name, value.toLocal8Bit());
    const std::string var = name;
    // A null pointer with a custom deleter: when the last copy goes, the deleter restores the old
    // value, or unsets the variable if it was not set before.
    return std::shared_ptr<void>(nullptr, [old, had, var](void*) {
        if (had)
            qputenv(var.c_str(), old);
        else
            qunsetenv(var.c_str());
    });
}

int run(const std::string& command, std::string* out)
{
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    std::array<char, 4096> buf{};
    size_t n = 0;
    // All output is read to the end even when `out` is null, so the command does not block on a
    // full pipe before pclose waits for it.
    while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0)
        if (out)
            out->append(buf.data(), n);
    const int status = ::pclose(pipe);
    // -1 when the command did not exit normally, for example when a signal ended it.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

QStringList windowIdsOf(qint64 pid, bool onlyVisible)
{
    const std::string command = std::string("xdotool search ") + (onlyVisible ? "--onlyvisible " : "") + "--pid " +
                                std::to_string(pid) + " 2>&1";
    static const QRegularExpression id(QStringLiteral("^\\d+$"));
    // Output containing an X error is retried, up to 50 times. Any other output is taken at once,
    // even when it has no ids.
    for (int attempt = 0; attempt < 50; ++attempt) {
        std::string out;
        run(command, &out);
        if (out.find("X Error") != std::string::npos)
            continue;
        QStringList ids;
        for (const QString& line : QString::fromStdString(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            if (id.match(line.trimmed()).hasMatch())
                ids << line.trimmed();
        return ids;
    }
    return {};
}

bool haveXServer()
{
    const char* d = std::getenv("DISPLAY");
    // Needs DISPLAY to be non-empty and xdpyinfo to connect to it.
    return d && *d && run("xdpyinfo >/dev/null 2>&1") == 0;
}

bool havePulse() { return run("pactl info >/dev/null 2>&1") == 0; }

void endWithTestProgram(QProcess& process)
{
    // Captured in the parent, so the child can tell whether it was re-parented before the death
    // signal was armed.
    const pid_t parent = getpid();
    process.setChildProcessModifier([parent] {
        // Runs in the child between fork and exec: only async-signal-safe calls.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) // the test program ended before the line above
            _exit(1);
    });
}

void stopProcess(QProcess* process)
{
    if (!process || process->state() == QProcess::NotRunning)
        return;
    // Asks the process to end, waits 3 s, then kills it and waits up to 3 s more.
    process->terminate();
    if (!process->waitForFinished(3000)) {
        process->kill();
        process->waitForFinished(3000);
    }
}

} // namespace daderuz::test
