// Recordings through the recorder as the application makes them (screen,
// system audio and microphone), with the test tone (ToneCheck.h) played into
// the "sys" sink and the microphone's source, in the middle of which one part
// stops for 2, 5 and 10 s and goes on:
// - the test's own sound server (SIGSTOP, SIGCONT): it makes nothing
//   meanwhile, so each track must hold exactly what the server delivered,
//   as a copy of the same source that parec kept (the truth) holds it, and
//   whatever is missing must be logged as a loss with its length. (Measured:
//   once let go, the null sink makes up the stalled time at once, from what
//   the tone's player had buffered and then silence where the player ran
//   dry; that silence is in the truth as in the tracks, and nothing is
//   lost.)
// - one audio thread of the recorder (the stream's thread of the system audio
//   or of the microphone, or the threads that hand their sound to the
//   writers): the server keeps making sound meanwhile and it waits for us,
//   so the tone must run through every track without a single break.
// A thread is held from outside, as a starved or descheduled thread is
// (ThreadHold: stopped through ptrace by a child of the test). It is
// found by its name; nothing in the product knows of the test. While a
// stream's thread is held, the server keeps what it makes for us in its
// queue: about 11.4 s at 48 kHz (measured with a held parec), so 10 s fit;
// what a longer hold loses the server drops.
//
// One recording per case, the three stalls 1.5 s apart: about 30 s each.
//
// The recordings run on servers of their own (SoundStallRecordingRigs), so
// the held server is nobody else's.
#include "HeldSoundServerRecording.h"
#include "support/ToneCheck.h"
#include "support/TonePlayer.h"

#include "base/EventPump.h"
#include "base/NotificationNames.h"
#include "base/ProjectLogger.h"
#include "base/SettingsKeys.h"
#include "record/AudioDeviceManager.h"
#include "record/RecordEngine.h"
#include "support/MediaCheck.h"
#include "support/OwnSoundServer.h"
#include "support/RecordingDriver.h"
#include "support/TestEnv.h"
#include "support/ThreadHold.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

using namespace daderuz;
namespace fs = std::filesystem;

namespace {

enum class StallOf { soundServer, threads };

struct StallCase {
    const char* name;
    StallOf what;
    std::vector<std::string> threads; // for StallOf::threads
};

void PrintTo(const StallCase& stall, std::ostream* out) { *out << stall.name; }

// One recorded track and the source it recorded.
struct StallTrack {
    const char* what;      // as the log names it
    const char* file;      // in the project folder
    int rate;
    QString truthFile;     // parec's copy of the source
};

// Every line of every log file in `folder`.
std::string allLogLines(const fs::path& folder)
{
    std::string all;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        all += test::fileBytes(entry.path());
    return all;
}

// A loss of a track's sound that the project log tells, on the track's time line.
struct LoggedLoss {
    double atSec;
    double sec;
    bool byTheServer; // the sound server lost it (a hole it reports, or less than its clock says it made)
    std::string line;
};

std::vector<LoggedLoss> lossesLogged(const std::string& log, const std::string& what)
{
    const std::regex step(what + R"( does not follow on at ([0-9.]+) s into the recording: ([0-9.]+) ms ([^\n]*))");
    const std::regex full(R"(Writer input is not ready for more data: ([0-9.]+) s of )" + what +
                          R"( lost at ([0-9.]+) s[^\n]*)");
    const std::regex late(what + R"( before the stop did not arrive[^\n]*)");
    std::vector<LoggedLoss> out;
    for (std::sregex_iterator m(log.begin(), log.end(), step), none; m != none; ++m) {
        const std::string cause = (*m)[3];
        const bool byServer = cause.find("sound server reports") != std::string::npos ||
                              cause.find("sound server gave less") != std::string::npos;
        out.push_back({std::stod((*m)[1]) - std::stod((*m)[2]) / 1000, std::stod((*m)[2]) / 1000, byServer, (*m)[0]});
    }
    for (std::sregex_iterator m(log.begin(), log.end(), full), none; m != none; ++m)
        out.push_back({std::stod((*m)[2]), std::stod((*m)[1]), false, (*m)[0]});
    for (std::sregex_iterator m(log.begin(), log.end(), late), none; m != none; ++m)
        out.push_back({-1, 0, false, (*m)[0]});
    return out;
}

class SoundStallRecording : public test::HeldSoundServerRecording<::testing::TestWithParam<StallCase>> {
protected:
    void TearDown() override
    {
        letServerGo();
        for (QProcess* p : {&m_sysTone, &m_micTone, &m_sysTruth, &m_micTruth})
            test::stopProcess(p);
        HeldSoundServerRecording::TearDown();
    }

    // parec's copy of `source`, mono at `rate`, into `file`.
    static bool startTruth(QProcess& parec, const QString& source, int rate, const QString& file)
    {
        parec.setStandardOutputFile(file);
        test::endWithTestProgram(parec);
        parec.start(QStringLiteral("parec"), {QStringLiteral("-d"), source, QStringLiteral("--format=float32le"),
                                              QStringLiteral("--rate=%1").arg(rate), QStringLiteral("--channels=1"),
                                              QStringLiteral("--raw"), QStringLiteral("--latency-msec=10")});
        return parec.waitForStarted(5000);
    }

    QProcess m_sysTone, m_micTone, m_sysTruth, m_micTruth;
    QTemporaryDir m_dir;
};

TEST_P(SoundStallRecording, EverySampleTheServerDeliveredStandsAtItsTimeAndEveryLossIsLogged)
{
    const StallCase& stall = GetParam();
    auto& engine = record::RecordEngine::shared();
    record::AudioDeviceManager::shared().saveMicrophoneDeviceID(QStringLiteral("mic"));
    record::RecordingConfig config;
    config.microphone = record::AudioDevice{QStringLiteral("mic"), QStringLiteral("mic")};
    config.recordSystemAudio = true;

    const StallTrack tracks[] = {
        {"System audio", "recorded_output_system.m4a", 48000, m_dir.filePath(QStringLiteral("sys.f32"))},
        {"Microphone sound", "recorded_output_mic.m4a", 44100, m_dir.filePath(QStringLiteral("mic.f32"))},
    };
    ASSERT_TRUE(startTruth(m_sysTruth, QStringLiteral("sys.monitor"), tracks[0].rate, tracks[0].truthFile));
    ASSERT_TRUE(startTruth(m_micTruth, QStringLiteral("mic"), tracks[1].rate, tracks[1].truthFile));
    ASSERT_TRUE(test::startTonePlayer(m_sysTone, QStringLiteral("sys"), tracks[0].rate));
    ASSERT_TRUE(test::startTonePlayer(m_micTone, QStringLiteral("micsrc"), tracks[1].rate));

    test::ThreadHold threads;
    const auto started = test::runEngine([&](auto done) { engine.startRecordingAsync(config, done); });
    ASSERT_TRUE(started) << started.error().message;
    const auto folder = engine.currentProjectDirectory();
    ASSERT_TRUE(folder);
    ASSERT_TRUE(test::waitUntilRecordingStarted(m_screen, m_started, "go"));
    test::pumpFor(2000);
    for (const int seconds : {2, 5, 10}) {
        if (stall.what == StallOf::soundServer) {
            ASSERT_EQ(::kill(m_soundPid, SIGSTOP), 0);
            test::pumpFor(seconds * 1000);
            ASSERT_EQ(::kill(m_soundPid, SIGCONT), 0);
        } else {
            ASSERT_EQ(threads.hold(stall.threads), static_cast<int>(stall.threads.size()))
                << "the threads to hold are not all there, or one could not be stopped " << threads.failure();
            test::pumpFor(seconds * 1000);
            threads.release();
        }
        test::pumpFor(1500);
    }
    test::pumpFor(500);
    ASSERT_TRUE(test::runEngine([&](auto done) { engine.stopRecordingAsync(done); }));
    for (QProcess* p : {&m_sysTone, &m_micTone, &m_sysTruth, &m_micTruth})
        test::stopProcess(p);
    (void)base::ProjectLogger::shared().flush(std::chrono::seconds(5));
    const std::string log = allLogLines(*folder / "log");
    // What the record streams told of steps in their stamps.
    std::string streamSteps;
    {
        const std::string appLog = allLogLines(base::ProjectLogger::applicationLogsDirectory());
        static const std::regex told(R"([^\n]*(the sound server|ahead of the clock)[^\n]*)");
        for (std::sregex_iterator m(appLog.begin(), appLog.end(), told), none; m != none; ++m)
            streamSteps += "\n  " + m->str();
    }

    for (const StallTrack& track : tracks) {
        SCOPED_TRACE(track.what);
        const auto decoded = test::decodeMono(*folder / track.file, track.rate);
        const std::vector<float> pcm(decoded.begin(), decoded.end());
        const auto report = test::toneBreaks(pcm, track.rate);
        ASSERT_GE(report.firstSec, 0) << "the tone is recorded: " << report.refused;
        const auto truth = test::toneBreaks(test::rawFloats(track.truthFile.toStdString()), track.rate);
        ASSERT_GE(truth.firstSec, 0) << "the truth holds the tone: " << truth.refused;
        std::printf("%s: the track's breaks:%s\n  the truth's:%s\n", track.what,
                    test::describeBreaks(report.breaks).c_str(), test::describeBreaks(truth.breaks).c_str());
        const double trackSec = static_cast<double>(pcm.size()) / track.rate;
        EXPECT_GT(report.lastSec - report.firstSec, trackSec - 0.5)
            << "the tone lasts the whole track: heard from " << report.firstSec << " s to " << report.lastSec
            << " s of " << trackSec << " s";
        const std::vector<LoggedLoss> losses = lossesLogged(log, track.what);
        std::string logged;
        for (const LoggedLoss& l : losses)
            logged += "\n  " + l.line;
        const std::string seen = "\nthe track's breaks:" + test::describeBreaks(report.breaks) +
                                 "\nthe truth's:" + test::describeBreaks(truth.breaks) + "\nlosses logged:" + logged +
                                 "\nthe streams' steps:" + streamSteps;
        if (stall.what == StallOf::threads) {
            // The server kept making sound and it waited for us: the tone runs
            // on, every sample at its time, and nothing is lost.
            EXPECT_TRUE(report.breaks.empty() && losses.empty()) << seen;
            continue;
        }
        // The server stopped: the track holds what it delivered, break for
        // break as the truth does, all of them on one offset (the truth began
        // earlier), each as long and moving the tone as far; anything more is
        // sound lost, logged with its length where it shows, and only the
        // server can have lost it. A silence's start is found to within the
        // check's 2 ms windows (the track and the truth differed by up to
        // 0.5 ms, the offset between breaks by as much); its net move to
        // under one sample (they differed by 0.0015 ms).
        EXPECT_FALSE(truth.breaks.empty()) << "the held server made the tone break (its player ran dry)";
        EXPECT_TRUE(std::ranges::all_of(losses, &LoggedLoss::byTheServer)) << "a loss not the server's" << seen;
        constexpr double kPlaceSec = 0.003;
        const auto covered = [&](const test::ToneBreak& t, double offset) {
            return t.atSec - offset > report.firstSec + kPlaceSec && t.atSec - offset < report.lastSec - kPlaceSec;
        };
        const auto same = [&](const test::ToneBreak& a, const test::ToneBreak& t, double offset) {
            return std::fabs(a.atSec - (t.atSec - offset)) < kPlaceSec && std::fabs(a.silentSec - t.silentSec) < kPlaceSec &&
                   std::fabs(a.netJumpMs - t.netJumpMs) < test::kToneNetToleranceMs;
        };
        // The offset that pairs the most breaks.
        double offset = 0;
        size_t paired = 0;
        for (const test::ToneBreak& a : report.breaks)
            for (const test::ToneBreak& t : truth.breaks) {
                const double o = t.atSec - a.atSec;
                const auto n = static_cast<size_t>(std::ranges::count_if(report.breaks, [&](const test::ToneBreak& x) {
                    return std::ranges::any_of(truth.breaks, [&](const test::ToneBreak& y) { return same(x, y, o); });
                }));
                if (n > paired) {
                    paired = n;
                    offset = o;
                }
            }
        std::string notInTrack;
        for (const test::ToneBreak& t : truth.breaks)
            if (covered(t, offset) &&
                std::ranges::none_of(report.breaks, [&](const test::ToneBreak& a) { return same(a, t, offset); }))
                notInTrack += " " + std::to_string(t.atSec);
        EXPECT_TRUE(notInTrack.empty()) << "the truth's breaks at" << notInTrack
                                        << " s are not in the track as they are there (offset " << offset << " s)"
                                        << seen;
        // A break of the track's own is sound lost on its way, which the log
        // must say, there and as long.
        std::string unlogged;
        for (const test::ToneBreak& a : report.breaks) {
            if (std::ranges::any_of(truth.breaks, [&](const test::ToneBreak& t) { return same(a, t, offset); }))
                continue;
            double truthSilentSec = 0;
            for (const test::ToneBreak& t : truth.breaks)
                if (std::fabs(a.atSec - (t.atSec - offset)) < kPlaceSec)
                    truthSilentSec = t.silentSec;
            if (std::ranges::none_of(losses, [&](const LoggedLoss& l) {
                    return std::fabs(l.atSec - a.atSec) < 0.01 && std::fabs(l.sec - (a.silentSec - truthSilentSec)) < 0.005;
                }))
                unlogged += " " + std::to_string(a.atSec);
        }
        EXPECT_TRUE(unlogged.empty()) << "the track breaks at" << unlogged
                                      << " s where the truth does not, and no loss of it is logged" << seen;
    }
}

INSTANTIATE_TEST_SUITE_P(
    , SoundStallRecording,
    ::testing::Values(StallCase{"SoundServer", StallOf::soundServer, {}},
                      StallCase{"SystemAudioThread", StallOf::threads, {"CaptureAudio"}},
                      StallCase{"MicrophoneThread", StallOf::threads, {"audioQueue"}},
                      StallCase{"WriterThreads", StallOf::threads, {"sysAudioWriter", "micWriter"}}),
    [](const ::testing::TestParamInfo<StallCase>& info) { return std::string(info.param.name); });

} // namespace

TEST(SoundStallRecordingRigs, StallsOfTheSoundServerAndOfEachAudioThreadPassOnServersOfTheirOwn)
{
    if (test::OwnXServer::runningOnOwnDisplay())
        GTEST_SKIP();
    test::expectPassingOnOwnServers(QStringLiteral("*SoundStallRecording.*"));
}
