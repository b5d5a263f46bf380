// Helpers of the project model tests: a project manager over a fresh root
// with a wall clock the test moves, file and tree snapshots, and running code
// in a child process (another instance, or one whose files may not grow).
#pragma once

#include "base/Log.h"
#include "base/Paths.h"
#include "project/ProjectManager.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace daderuz::test {

namespace fs = std::filesystem;

// A new empty folder under the test home.
inline fs::path makeTempFolder(const std::string& tag)
{
    static std::atomic<int> counter{0};
    const fs::path dir = fs::path(freshHome().toStdString()) / "t" / (tag + "-" + std::to_string(counter++));
    fs::create_directories(dir);
    return dir;
}

inline std::string readText(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeText(const fs::path& file, const std::string& text)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// Relative path -> content ("<dir>" for folders, "-> target" for links,
// "<special>" for FIFOs and the like).
inline std::map<std::string, std::string> snapshot(const fs::path& root)
{
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = fs::relative(it->path(), root).string();
        if (it->is_symlink())
            out[rel] = "-> " + fs::read_symlink(it->path()).string();
        else if (it->is_directory())
            out[rel] = "<dir>";
        else if (it->is_regular_file())
            out[rel] = readText(it->path());
        else
            out[rel] = "<special>";
    }
    return out;
}

// A wall clock that moves only when the manager waits or the test says so.
struct TestWallClock {
    using Clock = std::chrono::system_clock;
    Clock::time_point now = Clock::time_point(std::chrono::seconds(1738314307)); // 2025-01-31T09:05:07Z
    int sleeps = 0;
};

inline project::ProjectManager::Options managerOptions(const fs::path& base, TestWallClock* clock = nullptr)
{
    auto o = project::ProjectManager::Options::standard();
    o.projectRoot = base / "Daderuz" / "tempRecord";
    o.lockFolder = base / "Daderuz" / "tempRecord.locks";
    if (clock) {
        o.now = [clock] { return clock->now; };
        o.sleepUntil = [clock](TestWallClock::Clock::time_point t) {
            ++clock->sleeps;
            if (t > clock->now)
                clock->now = t;
        };
    }
    return o;
}

// A project manager over a fresh root, with the test's wall clock and the
// time zone UTC (folder names and display names are then fixed).
class ProjectManagerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("TZ", "UTC", 1);
        base = makeTempFolder("pm");
        manager = std::make_unique<project::ProjectManager>(managerOptions(base, &clock));
    }
    void TearDown() override { ::unsetenv("TZ"); }

    TestWallClock clock;
    fs::path base;
    std::unique_ptr<project::ProjectManager> manager;
};

// Runs `body` in a child process; its exit status is body's result. With a
// limit, no file of the child may grow beyond `fileSizeLimit` bytes (a write
// past it fails with EFBIG), which makes a write fail half way.
inline int runInChild(const std::function<int()>& body, rlim_t fileSizeLimit = RLIM_INFINITY)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{fileSizeLimit, fileSizeLimit};
        if (fileSizeLimit != RLIM_INFINITY && ::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(100);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Every line the application log holds so far.
inline std::string appLogText()
{
    base::log::flush();
    std::string all;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(base::paths::dataDir().toStdString() + "/Logs", ec))
        all += readText(entry.path());
    return all;
}

// Makes a movie with the ffmpeg CLI; false when ffmpeg fails.
inline bool makeMovie(const fs::path& file, const std::string& lavfiVideo, double seconds, bool withAudio = false)
{
    std::string cmd = "ffmpeg -nostdin -loglevel error -y -f lavfi -i '" + lavfiVideo + "'";
    if (withAudio)
        cmd += " -f lavfi -i 'sine=frequency=440:duration=" + std::to_string(seconds) + "' -c:a aac";
    cmd +=
        " -t " + std::to_string(seconds) + " -pix_fmt yuv420p -c:v libx264 -preset ultrafast '" + file.string() + "'";
    return run(cmd) == 0;
}

} // namespace daderuz::test
