// A recording started while the sound server is stalled (held with SIGSTOP):
// the start waits for it a bounded time, then records the screen without
// the sound, and says so. The recordings run on servers of their own
// (SoundServerStallRigs), so the held server is nobody else's.
#include "base/EventPump.h"
#include "base/NotificationCenter.h"
#include "base/NotificationNames.h"
#include "base/SettingsKeys.h"
#include "project/LanguageManager.h"
#include "project/ProjectManager.h"
#include "record/AudioDeviceManager.h"
#include "record/RecordEngine.h"
#include "shell/WindowManager.h"
#include "support/MediaCheck.h"
#include "support/OwnSoundServer.h"
#include "support/RecordingDriver.h"
#include "support/TestEnv.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

using namespace daderuz;
namespace fs = std::filesystem;

namespace {

class SoundServerStall : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!test::OwnXServer::runningOnOwnDisplay())
            GTEST_SKIP() << "runs on servers of its own (SoundServerStallRigs)";
        base::registerLaunchDefaults();
        const auto pid = test::OwnSoundServer::processIdInUse();
        ASSERT_TRUE(pid) << "no sound server of our own to hold";
        m_soundPid = static_cast<pid_t>(*pid);
        m_micSink = test::OwnSoundServer::loadModule("module-null-sink sink_name=micsrc");
        m_micSource = test::OwnSoundServer::loadModule("module-remap-source source_name=mic master=micsrc.monitor");
        ASSERT_GE(m_micSink, 0);
        ASSERT_GE(m_micSource, 0);
        // No sound from the helper: it would wait on the held server.
        ASSERT_TRUE(m_screen.start({QStringLiteral("--no-audio")}));
        m_tokens.push_back(test::countPosts(base::notifications::kRecordingStarted, m_started));
        record::RecordEngine::shared().setUserNotifier(
            [this](const QString&, const QString& message) { m_notices << message; });
        shell::WindowManager::shared().showRecordingControlBar(QStringLiteral("00:00:00"));
        test::pumpFor(100);
    }
    void TearDown() override
    {
        if (m_soundPid > 0)
            ::kill(m_soundPid, SIGCONT);
        test::cancelRecordingAndCloseWindows();
        record::RecordEngine::shared().setUserNotifier({});
        for (int module : {m_micSource, m_micSink})
            if (module >= 0)
                test::run("pactl unload-module " + std::to_string(module) + " 2>/dev/null");
        test::pumpFor(50);
    }

    [[nodiscard]] int noticesOf(const char* key) const
    {
        return static_cast<int>(m_notices.filter(project::localized(QString::fromLatin1(key))).size());
    }

    pid_t m_soundPid = -1;
    int m_micSink = -1;
    int m_micSource = -1;
    test::MovingScreen m_screen;
    std::vector<base::NotificationCenter::Token> m_tokens;
    int m_started = 0;
    QStringList m_notices;
};

TEST_F(SoundServerStall, AStartOnAHeldSoundServerRecordsTheScreenWithinItsBoundAndSaysTheSoundIsMissing)
{
    auto& engine = record::RecordEngine::shared();
    record::AudioDeviceManager::shared().saveMicrophoneDeviceID(QStringLiteral("mic"));
    record::RecordingConfig config;
    config.microphone = record::AudioDevice{QStringLiteral("mic"), QStringLiteral("mic")};
    config.recordSystemAudio = true;

    ASSERT_EQ(::kill(m_soundPid, SIGSTOP), 0);
    QElapsedTimer sinceStart;
    sinceStart.start();
    const auto started = test::runEngine([&](auto done) { engine.startRecordingAsync(config, done); });
    ASSERT_TRUE(started) << started.error().message;
    const auto folder = engine.currentProjectDirectory();
    ASSERT_TRUE(folder);
    ASSERT_TRUE(test::waitUntilRecordingStarted(m_screen, m_started, "go")); // the picture moves from here on
    // The listing of the microphones and the system audio's stream each give
    // up after their bound (3 s); the movie begins then: 6.6 s measured, 8.5 s
    // in a sanitizer build. Unbounded, the waits took 20 s.
    const qint64 movieBeganMs = sinceStart.elapsed();
    EXPECT_LT(movieBeganMs, 12000) << "the movie began " << movieBeganMs << " ms after the start";
    std::printf("the movie began %lld ms after the start on a held sound server\n", static_cast<long long>(movieBeganMs));
    test::pumpFor(1500);
    // The server comes back while the recording runs: nothing hangs on it.
    ASSERT_EQ(::kill(m_soundPid, SIGCONT), 0);
    test::pumpFor(500);
    ASSERT_TRUE(test::runEngine([&](auto done) { engine.stopRecordingAsync(done); }));
    test::pumpFor(200);

    // Pictures of the moving screen reach the movie from its start through
    // the 2 s after it (how many depends on how fast the helper draws).
    const auto packets =
        test::probe(*folder / "recorded_output.mp4", "-select_streams v -show_entries packet=pts_time")["packets"];
    ASSERT_GE(packets.size(), 2u);
    double lastPictureSec = 0;
    for (const auto& p : packets)
        lastPictureSec = std::max(lastPictureSec, test::number(p["pts_time"]));
    EXPECT_GT(lastPictureSec, 1.0);
    EXPECT_EQ(noticesOf("system_audio_not_recorded"), 1) << m_notices.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(noticesOf("microphone_not_recorded"), 1) << m_notices.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(m_notices.join(QString()).contains(QStringLiteral("did not answer within 3000 ms")))
        << m_notices.join(QStringLiteral(" | ")).toStdString();
}

} // namespace

TEST(SoundServerStallRigs, TestsOfAHeldSoundServerPassOnServersOfTheirOwn)
{
    if (test::OwnXServer::runningOnOwnDisplay())
        GTEST_SKIP();
    test::expectPassingOnOwnServers(QStringLiteral("SoundServerStall.*"));
}
