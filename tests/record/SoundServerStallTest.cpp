// A recording started while the sound server is stalled (held with SIGSTOP):
// the start waits for it a bounded time, then records the screen without
// the sound, and says so; the sound joins when the server answers
// (SoundStallRecordingTest's SoundServerAnswersLate judges how). The
// recordings run on servers of their own (SoundServerStallRigs), so the held
// server is nobody else's.
#include "HeldSoundServerRecording.h"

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

using SoundServerStall = test::HeldSoundServerRecording<::testing::Test>;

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
    // The listing of the microphones and both streams share one bound (3 s);
    // the movie begins then. Each had a bound of its own before, in turn: the
    // movie began 6.6 s after the start (8.5 s in a sanitizer build);
    // unbounded, the waits took 20 s.
    const qint64 movieBeganMs = sinceStart.elapsed();
    EXPECT_LT(movieBeganMs, 6000) << "the movie began " << movieBeganMs << " ms after the start";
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
