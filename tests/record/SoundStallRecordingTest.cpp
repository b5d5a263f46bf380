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
#include "HeldSoundServerRecording.h"
#include "support/ToneCheck.h"
#include "support/TonePlayer.h"

#include "base/Clock.h"
#include "base/EventPump.h"
#include "base/NotificationNames.h"
#include "base/ProjectLogger.h"
#include "base/SettingsKeys.h"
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
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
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

// parec's copy of `source`, mono at `rate`, into `file`.
bool startTruth(QProcess& parec, const QString& source, int rate, const QString& file)
{
    parec.setStandardOutputFile(file);
    test::endWithTestProgram(parec);
    parec.start(QStringLiteral("parec"), {QStringLiteral("-d"), source, QStringLiteral("--format=float32le"),
                                          QStringLiteral("--rate=%1").arg(rate), QStringLiteral("--channels=1"),
                                          QStringLiteral("--raw"), QStringLiteral("--latency-msec=10")});
    return parec.waitForStarted(5000);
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

// A start on a held sound server, and a reader held past the server's queue:
// recordings as above, the test tone on both sources, a parec copy of each
// as the truth.
// - The sound server held from before the press, for 2 s and for 10 s: the
//   start waits for it 3 s at most in all, so the movie's first picture
//   comes within 3.5 s of the press; each track holds the tone from when
//   the server answered (never before: it made nothing meanwhile, and never
//   much later: the track joins then), whole to the end. Where the server
//   answered after the bound, the user is told of the missing sound, and
//   the project log says from when each track is recorded.
// - One stream's thread held longer than the server's queue for it holds
//   (about 22 s of 16-bit stereo at 48 kHz, 24 s at 44.1 kHz): the server
//   keeps what it queued and drops what comes while the queue is full. The
//   held track breaks once, a silence where the queue filled, as long as
//   the loss, which the log tells there and with that length; the tone after
//   it stands at its time (the break moves it by no more than the null
//   sink's clock drifts from ours over the run: 40 ppm measured, 1 ms in
//   25 s); the other track runs through.
namespace {

// The two tracks of these recordings, their truths in `dir`.
std::vector<StallTrack> toneTracks(const QTemporaryDir& dir)
{
    return {{"System audio", "recorded_output_system.m4a", 48000, dir.filePath(QStringLiteral("sys.f32"))},
            {"Microphone sound", "recorded_output_mic.m4a", 44100, dir.filePath(QStringLiteral("mic.f32"))}};
}

// The fixture of both: the tone's players and truths, and a recording of
// screen, system audio and the microphone "mic".
template <class Param>
class ToneRecording : public test::HeldSoundServerRecording<::testing::TestWithParam<Param>> {
protected:
    using Base = test::HeldSoundServerRecording<::testing::TestWithParam<Param>>;
    void TearDown() override
    {
        this->letServerGo();
        for (QProcess* p : {&m_sysTone, &m_micTone, &m_sysTruth, &m_micTruth})
            test::stopProcess(p);
        Base::TearDown();
    }

    // Starts the truths and the players; the recording's configuration.
    record::RecordingConfig startTone(const std::vector<StallTrack>& tracks)
    {
        record::AudioDeviceManager::shared().saveMicrophoneDeviceID(QStringLiteral("mic"));
        record::RecordingConfig config;
        config.microphone = record::AudioDevice{QStringLiteral("mic"), QStringLiteral("mic")};
        config.recordSystemAudio = true;
        EXPECT_TRUE(startTruth(m_sysTruth, QStringLiteral("sys.monitor"), tracks[0].rate, tracks[0].truthFile));
        EXPECT_TRUE(startTruth(m_micTruth, QStringLiteral("mic"), tracks[1].rate, tracks[1].truthFile));
        EXPECT_TRUE(test::startTonePlayer(m_sysTone, QStringLiteral("sys"), tracks[0].rate));
        EXPECT_TRUE(test::startTonePlayer(m_micTone, QStringLiteral("micsrc"), tracks[1].rate));
        return config;
    }

    // Stops the recording and the tone; the project log.
    std::string stopAndReadLog(const fs::path& folder)
    {
        EXPECT_TRUE(test::runEngine([&](auto done) { record::RecordEngine::shared().stopRecordingAsync(done); }));
        for (QProcess* p : {&m_sysTone, &m_micTone, &m_sysTruth, &m_micTruth})
            test::stopProcess(p);
        (void)base::ProjectLogger::shared().flush(std::chrono::seconds(5));
        return allLogLines(folder / "log");
    }

    QProcess m_sysTone, m_micTone, m_sysTruth, m_micTruth;
    QTemporaryDir m_dir;
};

// Breaks of a track that no stall reached, beyond a turn of the carrier by a
// sample or so that leaves the tone on its time (no silence, nothing left out
// or repeated). Seen twice on busy cores, on the track not held just as the
// other track's reader was let go: "spliced (the carrier turned up to
// 0.025784 ms), moved by -0.000150 ms" on the microphone (a sample at
// 44.1 kHz is 0.0227 ms), "0.028945 ms, moved by 0.000091 ms" on system
// audio. Neither was in parec's copy of the source. Its cause is not found;
// it is not our stamps (within a run they follow on to the nanosecond) nor
// the writer's placing (sound that follows on within 20 ms is placed
// contiguously), and it loses nothing.
std::vector<test::ToneBreak> breaksBeyondASampleTurn(const test::ToneReport& report)
{
    std::vector<test::ToneBreak> beyond;
    for (const test::ToneBreak& b : report.breaks)
        if (b.silent || b.level || std::fabs(b.jumpMs) >= 0.05 || std::fabs(b.netJumpMs) >= 0.01)
            beyond.push_back(b);
    return beyond;
}

// A recorded track against its truth, with the losses its log tells.
struct JudgedTrack {
    test::ToneReport report;
    test::ToneReport truth;
    double trackSec = 0;
    std::vector<LoggedLoss> losses;
    std::string seen; // for failure messages
};

JudgedTrack judgeTrack(const fs::path& folder, const StallTrack& track, const std::string& log)
{
    JudgedTrack judged;
    const auto decoded = test::decodeMono(folder / track.file, track.rate);
    const std::vector<float> pcm(decoded.begin(), decoded.end());
    judged.report = test::toneBreaks(pcm, track.rate);
    judged.truth = test::toneBreaks(test::rawFloats(track.truthFile.toStdString()), track.rate);
    judged.trackSec = static_cast<double>(pcm.size()) / track.rate;
    judged.losses = lossesLogged(log, track.what);
    std::string logged;
    for (const LoggedLoss& l : judged.losses)
        logged += "\n  " + l.line;
    judged.seen = "\nthe track's breaks:" + test::describeBreaks(judged.report.breaks) +
                  "\nthe truth's:" + test::describeBreaks(judged.truth.breaks) + "\nlosses logged:" + logged;
    std::printf("%s: tone from %.3f s to %.3f s of %.3f s; the track's breaks:%s\n  the truth's:%s\n", track.what,
                judged.report.firstSec, judged.report.lastSec, judged.trackSec,
                test::describeBreaks(judged.report.breaks).c_str(), test::describeBreaks(judged.truth.breaks).c_str());
    return judged;
}

struct LateServerCase {
    const char* name;
    int heldAfterPressMs; // the server answers this long after the press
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
    // sound (it waited until the 3 s bound before, 2.8-2.9 s).
    EXPECT_LT(firstPictureSec, 1.0 * test::kSetUpBoundFactor) << "the movie waited for the sound server";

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
        EXPECT_EQ(m_notices.join(QString()).count(QStringLiteral("did not answer within 3000 ms")), 2)
            << m_notices.join(QStringLiteral(" | ")).toStdString();
    } else {
        EXPECT_TRUE(m_notices.isEmpty()) << m_notices.join(QStringLiteral(" | ")).toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(, SoundServerAnswersLate,
                         ::testing::Values(LateServerCase{"HeldFor2s", 2000}, LateServerCase{"HeldFor10s", 10000}),
                         [](const ::testing::TestParamInfo<LateServerCase>& info) {
                             return std::string(info.param.name);
                         });

struct HeldReaderCase {
    const char* name;
    const char* thread; // the stream's thread
    const char* track;  // its track, as the log names it
};

void PrintTo(const HeldReaderCase& c, std::ostream* out) { *out << c.name; }

using ReaderHeldPastTheServerQueue = ToneRecording<HeldReaderCase>;

// Longer than the server's queue for either stream holds (21.8 s and 23.8 s
// of 16-bit stereo, and what was on its way to us).
constexpr int kPastTheQueueMs = 27000;

TEST_P(ReaderHeldPastTheServerQueue, TheLossIsAGapWhereTheQueueFilledAndTheSoundAfterItStandsAtItsTime)
{
    const HeldReaderCase& held = GetParam();
    auto& engine = record::RecordEngine::shared();
    const std::vector<StallTrack> tracks = toneTracks(m_dir);
    const record::RecordingConfig config = startTone(tracks);
    ASSERT_FALSE(HasFailure());

    test::ThreadHold threads;
    const auto started = test::runEngine([&](auto done) { engine.startRecordingAsync(config, done); });
    ASSERT_TRUE(started) << started.error().message;
    const auto folder = engine.currentProjectDirectory();
    ASSERT_TRUE(folder);
    ASSERT_TRUE(test::waitUntilRecordingStarted(m_screen, m_started, "go"));
    test::pumpFor(2000);
    ASSERT_EQ(threads.hold({held.thread}), 1) << "the thread to hold is not there, or could not be stopped "
                                              << threads.failure();
    test::pumpFor(kPastTheQueueMs);
    threads.release();
    test::pumpFor(3000);
    const std::string log = stopAndReadLog(*folder);

    for (const StallTrack& track : tracks) {
        SCOPED_TRACE(track.what);
        const JudgedTrack judged = judgeTrack(*folder, track, log);
        ASSERT_GE(judged.report.firstSec, 0) << "the tone is recorded: " << judged.report.refused;
        EXPECT_GT(judged.report.lastSec - judged.report.firstSec, judged.trackSec - 0.5)
            << "the tone lasts the whole track" << judged.seen;
        if (std::string_view(track.what) != held.track) {
            EXPECT_TRUE(breaksBeyondASampleTurn(judged.report).empty()) << judged.seen;
            EXPECT_TRUE(judged.losses.empty()) << judged.seen;
            continue;
        }
        // One break: a silence where the server's queue filled, then the
        // tone at its time (the truth, never held, runs through).
        EXPECT_TRUE(judged.truth.breaks.empty()) << judged.seen;
        ASSERT_GE(judged.report.breaks.size(), 1u) << judged.seen;
        const test::ToneBreak& gap = judged.report.breaks.front();
        EXPECT_TRUE(gap.silent) << judged.seen;
        // The gap's length comes from the estimates of the sound read in
        // the burst after it, which a loaded machine leaves a millisecond or
        // two long; the stamps' drift correction may then take that back
        // shortly after (on 2 busy cores: "silent for 6.667 ms, moved by
        // -1.057 ms", or a step in level with no move, 90-170 ms after the
        // gap). Such a step is allowed there, nothing more: no sound lost or
        // repeated by more than the drift bound, nothing else in the track.
        for (size_t k = 1; k < judged.report.breaks.size(); ++k) {
            const test::ToneBreak& after = judged.report.breaks[k];
            EXPECT_LT(after.atSec, gap.atSec + gap.silentSec + 0.5) << "a break later than the gap's correction" << judged.seen;
            EXPECT_LT(after.silentSec, 0.010) << judged.seen;
            EXPECT_LT(std::fabs(after.netJumpMs), 3.0) << judged.seen;
        }
        // The sound after the gap stands at the time it was made; the run
        // before it at its count, which the sink's clock moves apart from
        // ours (40 ppm measured: 1 ms in 25 s). A length from the server's
        // count against its clock moved it by up to 5 ms.
        EXPECT_LT(std::fabs(gap.netJumpMs), 3.0) << "the tone after the gap moved" << judged.seen;
        ASSERT_EQ(judged.losses.size(), 1u) << judged.seen;
        const LoggedLoss& loss = judged.losses.front();
        EXPECT_NE(loss.line.find("sound server dropped"), std::string::npos) << loss.line;
        std::printf("%s: loss logged at %.4f s, %.1f ms; the track's silence at %.4f s, %.1f ms; the tone after it "
                    "moved %.3f ms\n",
                    track.what, loss.atSec, loss.sec * 1000, gap.atSec, gap.silentSec * 1000, gap.netJumpMs);
        EXPECT_LT(std::fabs(loss.atSec - gap.atSec), 0.01) << "the loss is logged at its place" << judged.seen;
        // The check finds a silence's length to a few milliseconds (its
        // edges in the coded sound: up to 8 ms more than the digital
        // silence measured), and the server took in pieces of about 10 ms in
        // all as its queue filled to the brim (AudioTimestamper.h): the
        // silence measured 8-16 ms longer than the loss on loaded cores. The
        // net move above is the length's measure.
        EXPECT_LT(std::fabs(loss.sec - gap.silentSec), 0.025) << "the loss is logged with its length" << judged.seen;
    }
}

INSTANTIATE_TEST_SUITE_P(
    , ReaderHeldPastTheServerQueue,
    ::testing::Values(HeldReaderCase{"SystemAudioThread", "CaptureAudio", "System audio"},
                      HeldReaderCase{"MicrophoneThread", "audioQueue", "Microphone sound"}),
    [](const ::testing::TestParamInfo<HeldReaderCase>& info) { return std::string(info.param.name); });

} // namespace

TEST(SoundStallRecordingRigs, AStartOnAHeldSoundServerAndAReaderHeldPastItsQueuePassOnServersOfTheirOwn)
{
    if (test::OwnXServer::runningOnOwnDisplay())
        GTEST_SKIP();
    test::expectPassingOnOwnServers(QStringLiteral("SoundServerAnswersLate.*:ReaderHeldPastTheServerQueue.*"));
}
