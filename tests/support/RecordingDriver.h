// Drives a recording in tests: the moving-screen helper (dz_moving_screen,
// whose path the target gets from daderuz_use_moving_screen) on this
// process's display, the engine's operations run to their outcome, the wait
// for a recording's movie to begin, and the tidying after a test.
// Main thread only.
#pragma once

#include "base/EventPump.h"
#include "base/NotificationCenter.h"
#include "base/ProjectLogger.h"
#include "record/RecordEngine.h"
#include "record/RecordingStateManager.h"
#include "shell/WindowManager.h"
#include "support/MediaCheck.h"
#include "support/OwnSoundServer.h"
#include "support/OwnXServer.h"
#include "support/TestEnv.h"

#include <QElapsedTimer>
#include <QProcess>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <unistd.h>

namespace daderuz::test {

// The moving-screen helper on this process's display, with its commands.
class MovingScreen {
public:
    bool start(const QStringList& extra = {})
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(DZ_MOVING_SCREEN), extra);
        return m_process.waitForStarted(test::kRigReadyLimitMs) && waitFor("shown", test::kRigReadyLimitMs);
    }
    ~MovingScreen()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.write("quit\n");
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
    void command(const char* line)
    {
        m_process.write(QByteArray(line) + '\n');
        m_process.waitForBytesWritten(1000);
    }
    // Waits (events keep running) for an output line "<word> <ns>"; its time.
    std::optional<int64_t> waitFor(const char* word, int limitMs = 10000)
    {
        std::optional<int64_t> at;
        test::pumpUntil(
            [&] {
                readLines();
                if (auto it = m_seen.find(word); it != m_seen.end())
                    at = it->second;
                return at.has_value();
            },
            limitMs);
        return at;
    }

    // The "step <n> <ns>" lines of the cadence so far: (n, ns).
    std::vector<std::pair<int, int64_t>> steps()
    {
        readLines();
        return m_steps;
    }

private:
    void readLines()
    {
        while (m_process.canReadLine()) {
            const QList<QByteArray> parts = m_process.readLine().trimmed().split(' ');
            if (parts.size() == 2)
                m_seen[parts[0].toStdString()] = parts[1].toLongLong();
            else if (parts.size() == 3 && parts[0] == "step")
                m_steps.emplace_back(parts[1].toInt(), parts[2].toLongLong());
        }
    }

    QProcess m_process;
    std::map<std::string, int64_t> m_seen;
    std::vector<std::pair<int, int64_t>> m_steps;
};

// Lets events run for `ms`.
inline void pumpFor(int ms)
{
    pumpUntil([] { return false; }, ms);
}

// The end (`limit` characters) of the newest log file in `folder`.
inline std::string newestLogEnd(const std::filesystem::path& folder, size_t limit = 8000)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path newest;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (newest.empty() || fs::last_write_time(entry.path(), ec) > fs::last_write_time(newest, ec))
            newest = entry.path();
    std::string log = newest.empty() ? std::string() : fileBytes(newest);
    if (log.size() > limit)
        log.erase(0, log.size() - limit);
    return "--- the end of " + (newest.empty() ? folder.string() + " (no log)" : newest.string()) + ":\n" + log;
}

// Where this process stands when an operation gave no outcome in time: the
// end of the application log and every thread's stack.
inline std::string hangReport()
{
    (void)base::ProjectLogger::shared().flush(std::chrono::seconds(5));
    return newestLogEnd(base::ProjectLogger::applicationLogsDirectory()) + "--- the threads:\n" + threadStacks();
}

// Runs one of the recording engine's asynchronous operations and waits
// (events keep running) for its outcome. An outcome that comes after the
// wait gave up lands in a place that outlives it.
inline base::VoidResult runEngine(const std::function<void(record::RecordEngine::Completion)>& operation)
{
    auto outcome = std::make_shared<std::optional<base::VoidResult>>();
    operation([outcome](const base::VoidResult& r) { *outcome = r; });
    if (!pumpUntil([&] { return outcome->has_value(); }, 60000))
        ADD_FAILURE() << "the engine gave no outcome within 60 s\n" << hangReport();
    return outcome->value_or(base::VoidResult{});
}

// Counts the posts of notification `name` (delivered on the main thread).
inline base::NotificationCenter::Token countPosts(const char* name, int& count)
{
    return base::NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(name), base::NotificationCenter::Delivery::MainThread,
        [&count](const base::Notification&) { ++count; });
}

// What a recording test leaves behind: a recording still running is
// cancelled, every window closed.
inline void cancelRecordingAndCloseWindows()
{
    auto& engine = record::RecordEngine::shared();
    if (engine.isRecording())
        (void)runEngine([&](auto done) { engine.cancelRecordingAsync(done); });
    auto& wm = shell::WindowManager::shared();
    for (const QString& id : wm.identifiers())
        wm.closeWindow(id);
}

// The movie begins with the first picture after every source is ready (the
// mouse is ready at once): changes the picture ("poke": once more every
// 300 ms until the movie has begun; "go": once).
// True once `started` (a count of "RecordingStarted") is above zero.
inline bool waitUntilRecordingStarted(MovingScreen& screen, const int& started, const char* screenCommand = "poke")
{
    QElapsedTimer sinceCommand;
    bool sent = false;
    const bool began = pumpUntil(
        [&] {
            if (started > 0)
                return true;
            if (!sent || (std::string_view(screenCommand) == "poke" && sinceCommand.elapsed() > 300)) {
                screen.command(screenCommand);
                sinceCommand.start();
                sent = true;
            }
            return false;
        },
        15000);
    // The movie may begin on the still screen as soon as every source is
    // ready, before the command went out: the caller still gets its screen.
    if (began && !sent)
        screen.command(screenCommand);
    return began;
}

// Waits (events keep running) until the movie being written at `movie`
// holds pictures that `enough` accepts, looking at most twice a second (see
// picturesOnDisk); true then, with the last look in `seen`.
inline bool waitForPicturesOnDisk(const std::filesystem::path& movie,
                                  const std::function<bool(const PicturesOnDisk&)>& enough, PicturesOnDisk* seen,
                                  bool decode = true)
{
    QElapsedTimer sinceLook;
    return pumpUntil([&] {
        if (sinceLook.isValid() && sinceLook.elapsed() < 500)
            return false;
        sinceLook.start();
        *seen = picturesOnDisk(movie, decode);
        return enough(*seen);
    });
}

// Runs the tests of this program matching `filter` in a child on an X server
// (made with `options`: a window manager, ...) and a sound server of their
// own; the child's exit code (-1 when it crashed or hung) and its output.
// Nullopt, with the reason in `missing`, when Xvfb or PulseAudio cannot start.
inline std::optional<int> runOnOwnServers(const QString& filter, QString* output, std::string* missing,
                                          const OwnXServer::Options& options = {})
{
    QString error;
    const auto x = OwnXServer::start(options, &error);
    if (!x) {
        *missing = "Xvfb: " + error.toStdString();
        return std::nullopt;
    }
    const auto sound = OwnSoundServer::start(&error);
    if (!sound) {
        *missing = "PulseAudio: " + error.toStdString();
        return std::nullopt;
    }
    const auto useSound = sound->useInThisProcess();
    return x->runThisProgram(filter, output);
}

// runOnOwnServers(), checking that the child passed, skipping only
// `expectedSkips` tests. Fails (CI) or skips when Xvfb or PulseAudio are missing.
inline void expectPassingOnOwnServers(const QString& filter, int expectedSkips = 0,
                                      const OwnXServer::Options& options = {})
{
    QString output;
    std::string missing;
    const auto code = runOnOwnServers(filter, &output, &missing, options);
    DZ_REQUIRE_RIG(code, missing);
    EXPECT_EQ(*code, 0) << output.toStdString();
    if (expectedSkips == 0)
        EXPECT_FALSE(output.contains(QStringLiteral("[  SKIPPED ]"))) << output.toStdString();
    else
        EXPECT_TRUE(output.contains(QStringLiteral("[  SKIPPED ] %1 test").arg(expectedSkips))) << output.toStdString();
}

} // namespace daderuz::test
