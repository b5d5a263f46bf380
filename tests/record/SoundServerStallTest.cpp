// A recording started while the sound server is stalled (held with SIGSTOP):
// the screen is recorded from the press, the sound is said to be missing at
// the start's bound (3 s), and it joins when the server answers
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
#include <optional>

using namespace daderuz;
namespace fs = std::filesystem;

namespace {

using SoundServerStall = test::HeldSoundServerRecording<::testing::Test>;

// The stored microphone "mic" and the system audio, as the settings choose them.
record::RecordingConfig microphoneAndSystemAudio()
{
    record::AudioDeviceManager::shared().saveMicrophoneDeviceID(QStringLiteral("mic"));
    record::RecordingConfig config;
    config.microphone = record::AudioDevice{QStringLiteral("mic"), QStringLiteral("mic")};
    config.recordSystemAudio = true;
    return config;
}

TEST_F(SoundServerStall, AStartOnAHeldSoundServerRecordsTheScreenFromThePressAndSaysTheSoundIsMissing)
{
    auto& engine = record::RecordEngine::shared();
    const record::RecordingConfig config = microphoneAndSystemAudio();
    ASSERT_EQ(::kill(m_soundPid, SIGSTOP), 0);
    QElapsedTimer sinceStart;
    sinceStart.start();
    const auto started = test::runEngine([&](auto done) { engine.startRecordingAsync(config, done); });
    ASSERT_TRUE(started) << started.error().message;
    const auto folder = engine.currentProjectDirectory();
    ASSERT_TRUE(folder);
    // The picture changes 1 s after the start: the movie's first picture is
    // the screen before it. (The movie waited for the sound until the bound
    // before: its first picture came 2.8 s after the start, 5.8 s with the
    // microphone listed on its own bound; unbounded, 20 s.)
    test::pumpUntil([&] { return sinceStart.elapsed() >= 1000; }, 2000);
    m_screen.command("poke");
    ASSERT_TRUE(test::waitUntilRecordingStarted(m_screen, m_started, "go")); // the picture moves from here on
    std::printf("the movie had begun %lld ms after the start on a held sound server\n",
                static_cast<long long>(sinceStart.elapsed()));
    // Held past the start's bound (3 s), so the sound is said to be missing;
    // the start itself no longer waits that long. The bound is judged with
    // the screen's pictures, which come late on a slow machine: the server
    // stays held until both tracks are told missing.
    const auto toldMissing = [&] {
        return noticesOf("system_audio_not_recorded") + noticesOf("microphone_not_recorded") >= 2;
    };
    EXPECT_TRUE(test::pumpUntil(toldMissing, 5000 * test::kSetUpBoundFactor))
        << m_notices.join(QStringLiteral(" | ")).toStdString();
    EXPECT_GE(sinceStart.elapsed(), 3000) << "told missing before the bound";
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
    const std::string first = test::firstPictureColour(*folder / "recorded_output.mp4", 20, 20, 40, 40);
    ASSERT_EQ(first.size(), 3u);
    EXPECT_TRUE(static_cast<unsigned char>(first[0]) < 120 && static_cast<unsigned char>(first[2]) > 120)
        << "the movie's first picture is the screen after the press, not at it (red, not blue)";
    EXPECT_EQ(noticesOf("system_audio_not_recorded"), 1) << m_notices.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(noticesOf("microphone_not_recorded"), 1) << m_notices.join(QStringLiteral(" | ")).toStdString();
    const QString noAnswer = project::localized(QStringLiteral("sound_reason_no_answer")).arg(3);
    EXPECT_TRUE(m_notices.join(QString()).contains(noAnswer)) << m_notices.join(QStringLiteral(" | ")).toStdString();
}

// A stop given while the start still waits for the held server (it waits
// kSoundStartWait at most, while the screen records) ends that wait: the
// start answers right after the stop is asked for, not when its bound runs
// out, and the stop keeps the movie from its first picture to the stop.
TEST_F(SoundServerStall, AStopDuringTheStartEndsItsWaitForTheSoundServer)
{
    auto& engine = record::RecordEngine::shared();
    const record::RecordingConfig config = microphoneAndSystemAudio();
    ASSERT_EQ(::kill(m_soundPid, SIGSTOP), 0);
    QElapsedTimer sinceStart;
    sinceStart.start();
    qint64 startAnsweredMs = -1;
    qint64 stopAnsweredMs = -1;
    std::optional<base::VoidResult> stopped;
    engine.startRecordingAsync(config, [&](const base::VoidResult&) { startAnsweredMs = sinceStart.elapsed(); });
    // The first picture, then the stop at once: the start is still waiting.
    std::optional<fs::path> folder;
    ASSERT_TRUE(test::pumpUntil(
        [&] {
            if (!folder)
                folder = engine.currentProjectDirectory();
            return m_started > 0 || startAnsweredMs >= 0;
        },
        15000));
    const qint64 stopAskedMs = sinceStart.elapsed();
    engine.stopRecordingAsync([&](const base::VoidResult& outcome) {
        stopAnsweredMs = sinceStart.elapsed();
        stopped = outcome;
    });
    ASSERT_TRUE(test::pumpUntil([&] { return stopped.has_value(); }, 15000));
    std::printf("the movie began, and the stop was asked for, %lld ms after the start; the start answered at %lld "
                "ms, the stop at %lld ms\n",
                static_cast<long long>(stopAskedMs), static_cast<long long>(startAnsweredMs),
                static_cast<long long>(stopAnsweredMs));
    ASSERT_TRUE(*stopped) << stopped->error().message;
    const auto bound = std::chrono::milliseconds(record::RecordEngine::kSoundStartWait).count();
    // Where the movie began late (a loaded machine), the wait may be over.
    if (stopAskedMs < bound / 2) {
        EXPECT_LT(startAnsweredMs - stopAskedMs, bound * 2 / 5)
            << "the start waited for the sound server after the stop was asked for";
    }

    ASSERT_GT(m_started, 0) << "the movie began before the stop";
    ASSERT_TRUE(folder);
    ASSERT_TRUE(fs::exists(*folder / "recorded_output.mp4")) << "the stop kept the recording";
    const double movieSec = test::number(test::probe(*folder / "recorded_output.mp4")["format"]["duration"]);
    EXPECT_LT(movieSec, 0.5) << "the movie runs on past the stop";
    EXPECT_EQ(noticesOf("recording_empty"), 0);
}

} // namespace

TEST(SoundServerStallRigs, TestsOfAHeldSoundServerPassOnServersOfTheirOwn)
{
    if (test::OwnXServer::runningOnOwnDisplay())
        GTEST_SKIP();
    test::expectPassingOnOwnServers(QStringLiteral("SoundServerStall.*"));
}
