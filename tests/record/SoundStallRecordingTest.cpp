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
// queue: 21.8 s of the 16-bit stereo the streams read at 48 kHz (it was
// 11.4 s in float), so 10 s fit with room; what a longer hold loses the
// server drops (ReaderHeldPastTheServerQueue, below).
//
// One recording per case, the three stalls 1.5 s apart: about 30 s each.
//
// The recordings run on servers of their own (SoundStallRecordingRigs), so
// the held server is nobody else's.
#include "ToneRecording.h"
#include "support/ToneCheck.h"
#include "support/TonePlayer.h"

#include "base/Clock.h"
#include "base/EventPump.h"
#include "base/NotificationNames.h"
#include "base/ProjectLogger.h"
#include "base/SettingsKeys.h"
#include "project/LanguageManager.h"
#include "record/AudioDeviceManager.h"
#include "record/RecordEngine.h"
#include "record/RecordingStateManager.h"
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
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <ostream>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using namespace daderuz;
using namespace daderuz::test;
namespace fs = std::filesystem;

namespace {

enum class StallOf { soundServer, threads };

struct StallCase {
    const char* name;
    StallOf what;
    std::vector<std::string> threads; // for StallOf::threads
};

void PrintTo(const StallCase& stall, std::ostream* out) { *out << stall.name; }

class SoundStallRecording : public test::HeldSoundServerRecording<::testing::TestWithParam<StallCase>> {
protected:
    void TearDown() override
    {
        letServerGo();
        for (QProcess* p : {&m_sysTone, &m_micTone, &m_sysTruth, &m_micTruth})
            test::stopProcess(p);
        HeldSoundServerRecording::TearDown();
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
        // A track joins with its stream's first sound (TestEnv.h), then the
        // tone runs to the end.
        const std::string heard = "heard from " + std::to_string(report.firstSec) + " s to " +
                                  std::to_string(report.lastSec) + " s of " + std::to_string(trackSec) + " s";
        EXPECT_LT(report.firstSec, test::kTrackJoinBoundSec) << "the track joins at the start: " << heard;
        EXPECT_GT(report.lastSec, trackSec - 0.5) << "the tone lasts to the track's end: " << heard;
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

// A start on a held sound server: recordings as above, the test tone on
// both sources, a parec copy of each as the truth (ToneRecording.h). The
// sound server is held from before the press, for 2 s and for 10 s: the
// screen records while the start waits for it (1 s at most), and the movie
// begins with the capture's first picture; each track holds the tone from
// when the server answered (never before: it made nothing meanwhile, and
// never much later: the track joins then), whole to the end. Where the
// server answered after the 3 s bound, the user is told of the missing
// sound, and the project log
// says from when each track is recorded. Both tracks are told alike also
// where the start's files come after the bound (a slow disk): the system
// audio's writer made after it (it was not said missing then, while the
// microphone, set up after it, was). (A reader held past the server's
// queue: timing/SoundTimingTest.cpp.)
namespace {

struct LateServerCase {
    const char* name;
    int heldAfterPressMs; // the server answers this long after the press
    int systemAudioFileAfterMs = 0; // the system audio's writer is made no sooner than this after the press
};

void PrintTo(const LateServerCase& c, std::ostream* out) { *out << c.name; }

using SoundServerAnswersLate = ToneRecording<LateServerCase>;

TEST_P(SoundServerAnswersLate, TheMovieBeginsWithinTheBoundAndEachTrackJoinsAtItsTimeWhenTheServerAnswers)
{
    const LateServerCase& held = GetParam();
    auto& engine = record::RecordEngine::shared();
    const std::vector<StallTrack> tracks = toneTracks(m_dir);
    const record::RecordingConfig config = startTone(tracks);
    ASSERT_FALSE(HasFailure());
    test::pumpFor(500);

    ASSERT_EQ(::kill(m_soundPid, SIGSTOP), 0);
    test::pumpFor(300); // held from before the press
    const int64_t pressNs = base::nowNs();
    auto factories = record::RecordEngine::realWriterFactories();
    factories.audio = [&](const fs::path& file, const platform::AudioWriterSettings& settings) {
        if (file.filename() == record::files::kSystemAudio)
            std::this_thread::sleep_for(std::chrono::nanoseconds(pressNs - base::nowNs()) +
                                        std::chrono::milliseconds(held.systemAudioFileAfterMs));
        return platform::MediaWriter::makeAudioWriter(file, settings);
    };
    engine.setWriterFactories(factories);
    const std::shared_ptr<void> realWriters(nullptr, [&](void*) {
        engine.setWriterFactories(record::RecordEngine::realWriterFactories());
    });
    std::atomic<int64_t> answeredNs{0};
    std::thread answer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(held.heldAfterPressMs));
        answeredNs = base::nowNs();
        ::kill(m_soundPid, SIGCONT);
    });
    const auto started = test::runEngine([&](auto done) { engine.startRecordingAsync(config, done); });
    const bool movieBegan = started && test::waitUntilRecordingStarted(m_screen, m_started, "go");
    answer.join();
    ASSERT_TRUE(started) << started.error().message;
    ASSERT_TRUE(movieBegan);
    // The capture's first picture, before the stop clears the sources' table.
    const auto firstCaptured = record::RecordingStateManager::shared().sourceFirstFrameTimes();
    const auto folder = engine.currentProjectDirectory();
    ASSERT_TRUE(folder);
    test::pumpFor(4000); // the tracks run on after the server answered
    const std::string log = stopAndReadLog(*folder);

    // The movie's start on the process clock: its tracks' time line begins there.
    const int64_t movieStartNs =
        record::RecordingStateManager::shared().sourceRecordingTime().convertScale(1'000'000'000).value;
    const double firstPictureSec = static_cast<double>(movieStartNs - pressNs) / 1e9;
    const double answeredSec = static_cast<double>(answeredNs.load() - movieStartNs) / 1e9;
    std::printf("the first picture came %.3f s after the press; the server answered %.3f s after the press, "
                "%.3f s into the recording\n",
                firstPictureSec, static_cast<double>(answeredNs.load() - pressNs) / 1e9, answeredSec);
    // The screen is recorded from the press: the movie never waits for the
    // sound. It begins with the first picture the capture gave (it dropped
    // the pictures until the 3 s bound before, 2.8-2.9 s after the press;
    // made to wait for its first sound, until the server answers), and
    // long before the bound. How soon after the press rests on the start's
    // own work (the project, the writers, the capture's first picture):
    // 0.13-0.22 s, up to 1.81 s on 2 cores beside busy loops and the rest
    // of the suite.
    ASSERT_TRUE(firstCaptured.contains(record::RecordingSource::screen));
    EXPECT_EQ(firstCaptured.at(record::RecordingSource::screen).convertScale(1'000'000'000).value, movieStartNs)
        << "the movie left out the pictures taken while the start waited for the sound server";
    EXPECT_LT(firstPictureSec, 2.5 * test::kSetUpBoundFactor) << "the movie waited for the sound server";

    for (const StallTrack& track : tracks) {
        SCOPED_TRACE(track.what);
        const JudgedTrack judged = judgeTrack(*folder, track, log);
        ASSERT_GE(judged.report.firstSec, 0) << "the tone is recorded: " << judged.report.refused;
        // The server made no sound while held: none may stand before it answered.
        EXPECT_GE(judged.report.firstSec, answeredSec - 0.005) << judged.seen;
        // The track joined when the server answered: it begins then (its
        // stream set up, its first 20 ms window full), not later.
        EXPECT_LT(judged.report.firstSec, std::max(0.0, answeredSec) + 0.5 * test::kSetUpBoundFactor)
            << judged.seen;
        EXPECT_GT(judged.report.lastSec, judged.trackSec - 0.5) << "the tone lasts to the track's end" << judged.seen;
        EXPECT_TRUE(judged.report.breaks.empty() && judged.losses.empty()) << judged.seen;
        // The project log says from when the track is recorded.
        const std::regex from(std::string(track.what) + R"( is recorded from ([0-9.]+) s into the recording)");
        std::smatch m;
        ASSERT_TRUE(std::regex_search(log, m, from)) << "the log says from when " << track.what << " is recorded";
        EXPECT_NEAR(std::stod(m[1]), judged.report.firstSec, 0.15) << m[0];
    }
    if (held.heldAfterPressMs > record::RecordEngine::kSoundAnswerLimit.count()) {
        // Missing at the bound: the user is told, as for sound that fails.
        EXPECT_EQ(noticesOf("system_audio_not_recorded"), 1) << m_notices.join(QStringLiteral(" | ")).toStdString();
        EXPECT_EQ(noticesOf("microphone_not_recorded"), 1) << m_notices.join(QStringLiteral(" | ")).toStdString();
        const QString noAnswer = project::localized(QStringLiteral("sound_reason_no_answer")).arg(3);
        EXPECT_EQ(m_notices.join(QString()).count(noAnswer), 2) << m_notices.join(QStringLiteral(" | ")).toStdString();
    } else {
        EXPECT_TRUE(m_notices.isEmpty()) << m_notices.join(QStringLiteral(" | ")).toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(, SoundServerAnswersLate,
                         ::testing::Values(LateServerCase{"HeldFor2s", 2000}, LateServerCase{"HeldFor10s", 10000},
                                           LateServerCase{"HeldFor10sTheSystemAudiosFileMadeAfterTheBound", 10000,
                                                          3500}),
                         [](const ::testing::TestParamInfo<LateServerCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace

TEST(SoundStallRecordingRigs, AStartOnAHeldSoundServerPassesOnServersOfItsOwn)
{
    if (test::OwnXServer::runningOnOwnDisplay())
        GTEST_SKIP();
    test::expectPassingOnOwnServers(QStringLiteral("SoundServerAnswersLate.*"));
}
