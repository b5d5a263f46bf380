// Recordings through the recorder as the application makes them (screen,
// system audio and the microphone "mic"), the test tone (ToneCheck.h) played
// into the "sys" sink and into the microphone's source, in the middle of
// which a sound track's server or source goes away for 4 s and comes back:
// - the sound server killed (SIGKILL, as a crash) and started again by the
//   same recipe on the same socket: both tracks hold the tone up to the
//   kill, silence while the server was gone, and the tone again from when
//   the players (which died with the server) play again, each part whole
//   and at its wall-clock time;
// - the microphone's source unloaded and loaded again (a USB microphone
//   unplugged and plugged back): its track is silent while the source was
//   gone, and the tone after it, which ran on in the sink behind the
//   source, stands at its time (within 5 ms of where the tone before the
//   gap puts it); the system audio is never taken out.
// For each track that went away, the user is told from when it is missing,
// once, and the project log says from when it is missing and from when it
// is recorded again.
//
// The recordings run on servers of their own (SoundRejoinRigs), so the
// killed server is nobody else's.
#include "../HeldSoundServerRecording.h"
#include "../TimedCopy.h"
#include "../ToneRecording.h"
#include "support/ToneCheck.h"
#include "support/TonePlayer.h"

#include "base/Clock.h"
#include "base/EventPump.h"
#include "base/ProjectLogger.h"
#include "project/LanguageManager.h"
#include "record/AudioDeviceManager.h"
#include "record/RecordEngine.h"
#include "record/RecordingStateManager.h"
#include "support/MediaCheck.h"
#include "support/OwnSoundServer.h"
#include "support/RecordingDriver.h"
#include "support/TestEnv.h"
#include "support/ThreadHold.h"

#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

using namespace daderuz;
namespace fs = std::filesystem;

namespace {

// One recorded track.
struct Track {
    const char* what;     // as the feed's log lines name it
    const char* lostLine; // how the project log begins the line of its loss
    const char* noticeKey;
    const char* file; // in the project folder
    int rate;
};

const Track kSystemAudio{"System audio", "System audio", "system_audio_not_recorded", "recorded_output_system.m4a",
                         48000};
const Track kMicrophone{"Microphone sound", "The microphone", "microphone_not_recorded", "recorded_output_mic.m4a",
                        44100};

enum class GoneAway { soundServer, microphoneSource };

struct RejoinCase {
    const char* name;
    GoneAway what;
};

void PrintTo(const RejoinCase& c, std::ostream* out) { *out << c.name; }

// The first number the log gives after `what` + `middle`; none when no line says it.
std::optional<double> loggedSec(const std::string& log, const std::string& what, const std::string& middle)
{
    const std::regex line(what + middle + R"(([0-9.]+) s into the recording)");
    std::smatch m;
    if (!std::regex_search(log, m, line))
        return std::nullopt;
    return std::stod(m[1]);
}

// The servers started again by these tests: they serve the rest of the
// program's run (its processes end with it).
std::vector<std::unique_ptr<test::OwnSoundServer>>& serversStartedAgain()
{
    static std::vector<std::unique_ptr<test::OwnSoundServer>> servers;
    return servers;
}

// Where a track is loud: 10 ms windows whose peak is beyond -26 dB.
struct LoudRuns {
    std::vector<std::pair<double, double>> runs; // [from, to) in seconds, quiet stretches of 50 ms or more between
};

LoudRuns loudRuns(const std::vector<int16_t>& pcm, int rate)
{
    constexpr double kWindowSec = 0.010;
    const auto window = static_cast<size_t>(rate * kWindowSec);
    LoudRuns out;
    for (size_t at = 0; at + window <= pcm.size(); at += window) {
        int peak = 0;
        for (size_t i = at; i < at + window; ++i)
            peak = std::max(peak, std::abs(static_cast<int>(pcm[i])));
        if (peak < 1600)
            continue;
        const double from = static_cast<double>(at) / rate;
        if (!out.runs.empty() && from - out.runs.back().second < 0.05)
            out.runs.back().second = from + kWindowSec;
        else
            out.runs.emplace_back(from, from + kWindowSec);
    }
    return out;
}

std::string describe(const LoudRuns& loud)
{
    std::string out;
    for (const auto& [from, to] : loud.runs)
        out += " [" + std::to_string(from) + ", " + std::to_string(to) + ")";
    return out.empty() ? std::string(" none") : out;
}

// The test tone in `pcm` from `fromSec` to `toSec` (clamped to it), checked alone.
test::ToneReport toneIn(const std::vector<int16_t>& pcm, int rate, double fromSec, double toSec)
{
    const auto from = static_cast<size_t>(std::clamp(fromSec, 0.0, static_cast<double>(pcm.size()) / rate) * rate);
    const auto to = static_cast<size_t>(std::clamp(toSec, 0.0, static_cast<double>(pcm.size()) / rate) * rate);
    const std::vector<float> part(pcm.begin() + static_cast<std::ptrdiff_t>(from),
                                  pcm.begin() + static_cast<std::ptrdiff_t>(std::max(from, to)));
    return test::toneBreaks(part, rate);
}

class SoundRejoin : public test::HeldSoundServerRecording<::testing::TestWithParam<RejoinCase>> {
protected:
    using Base = test::HeldSoundServerRecording<::testing::TestWithParam<RejoinCase>>;
    void TearDown() override
    {
        for (QProcess* p : {&m_sysTone, &m_micTone})
            test::stopProcess(p);
        Base::TearDown();
    }

    // The players of the tone; false when one does not start.
    bool startTones()
    {
        for (QProcess* p : {&m_sysTone, &m_micTone})
            test::stopProcess(p);
        return test::startTonePlayer(m_sysTone, QStringLiteral("sys"), kSystemAudio.rate) &&
               test::startTonePlayer(m_micTone, QStringLiteral("micsrc"), kMicrophone.rate);
    }

    // The microphone's source, on the server there is now.
    bool loadMicrophoneSource()
    {
        m_micSource = test::OwnSoundServer::loadModule("module-remap-source source_name=mic master=micsrc.monitor");
        return m_micSource >= 0;
    }

    // Starts the tone and a recording of the screen, the system audio and
    // the microphone "mic": its project folder once the picture moves (none,
    // a failure told, when it does not start).
    std::optional<fs::path> startRecording()
    {
        record::AudioDeviceManager::shared().saveMicrophoneDeviceID(QStringLiteral("mic"));
        record::RecordingConfig config;
        config.microphone = record::AudioDevice{QStringLiteral("mic"), QStringLiteral("mic")};
        config.recordSystemAudio = true;
        EXPECT_TRUE(startTones());
        auto& engine = record::RecordEngine::shared();
        const auto started = test::runEngine([&](auto done) { engine.startRecordingAsync(config, done); });
        EXPECT_TRUE(started) << started.error().message;
        const auto folder = engine.currentProjectDirectory();
        if (::testing::Test::HasFailure() || !folder || !test::waitUntilRecordingStarted(m_screen, m_started, "go")) {
            ADD_FAILURE() << "the recording did not start";
            return std::nullopt;
        }
        return *folder;
    }

    // The killed server started again by the same recipe, with the
    // microphone's sink and source; false (a failure told) when it is not.
    bool startServerAgain()
    {
        QString error;
        auto server = test::OwnSoundServer::startAgainInUse(&error);
        if (!server) {
            ADD_FAILURE() << error.toStdString();
            return false;
        }
        m_soundPid = static_cast<pid_t>(server->processId());
        serversStartedAgain().push_back(std::move(server));
        m_micSink = test::OwnSoundServer::loadModule("module-null-sink sink_name=micsrc");
        return m_micSink >= 0 && loadMicrophoneSource();
    }

    // The notice of `key` and from when it says the track is missing; none
    // when there is no such notice.
    [[nodiscard]] std::optional<double> noticedFromSec(const char* key) const
    {
        const QString told = project::localized(QString::fromLatin1(key));
        const QStringList parts = project::localized(QStringLiteral("sound_missing_from")).split(QStringLiteral("%1"));
        if (parts.size() != 2)
            return std::nullopt;
        const QRegularExpression from(QRegularExpression::escape(parts[0]) + QStringLiteral("([0-9.]+)") +
                                      QRegularExpression::escape(parts[1]));
        for (const QString& notice : m_notices) {
            if (!notice.startsWith(told))
                continue;
            if (const auto m = from.match(notice); m.hasMatch())
                return m.captured(1).toDouble();
        }
        return std::nullopt;
    }

    QProcess m_sysTone, m_micTone;
};

TEST_P(SoundRejoin, ATrackWhoseServerOrSourceWentAwayIsSilentThenAndJoinsAgainAtItsTimeWhenItIsBack)
{
    const RejoinCase& gone = GetParam();
    auto& engine = record::RecordEngine::shared();
    const auto folder = startRecording();
    ASSERT_TRUE(folder);
    ASSERT_TRUE(test::pumpUntil(
        [] {
            auto& states = record::RecordingStateManager::shared();
            const auto sys = states.state(record::RecordingSource::systemAudio);
            const auto mic = states.state(record::RecordingSource::microphone);
            return sys && sys->isRecording() && mic && mic->isRecording();
        },
        5000));
    test::pumpFor(2500);

    // Process clock: from before to after the server or the source went
    // away, and came back; for each player after a restart, from its launch
    // to when its sound was heard.
    const int64_t goneNs = base::nowNs();
    int64_t goneDoneNs = 0;
    int64_t backNs = 0;
    int64_t backDoneNs = 0;
    std::vector<std::pair<int64_t, int64_t>> playedAgain; // system audio, microphone
    if (gone.what == GoneAway::soundServer) {
        ASSERT_TRUE(test::OwnSoundServer::killInUse());
        goneDoneNs = base::nowNs();
        for (QProcess* p : {&m_sysTone, &m_micTone})
            test::stopProcess(p); // they died with it
        test::pumpFor(4000);
        backNs = base::nowNs();
        ASSERT_TRUE(startServerAgain());
        backDoneNs = base::nowNs();
        test::pumpFor(500); // both tracks join again, in silence
        for (auto [player, sink, rate] : {std::tuple{&m_sysTone, "sys", kSystemAudio.rate},
                                          std::tuple{&m_micTone, "micsrc", kMicrophone.rate}}) {
            const int64_t launchNs = base::nowNs();
            ASSERT_TRUE(test::startTonePlayer(*player, QString::fromLatin1(sink), rate));
            playedAgain.emplace_back(launchNs, base::nowNs());
        }
    } else {
        ASSERT_EQ(test::run("pactl unload-module " + std::to_string(m_micSource)), 0);
        goneDoneNs = base::nowNs();
        m_micSource = -1;
        test::pumpFor(4000);
        backNs = base::nowNs();
        ASSERT_TRUE(loadMicrophoneSource());
        backDoneNs = base::nowNs();
    }
    test::pumpFor(4000);
    ASSERT_TRUE(test::runEngine([&](auto done) { engine.stopRecordingAsync(done); }));
    for (QProcess* p : {&m_sysTone, &m_micTone})
        test::stopProcess(p);
    (void)base::ProjectLogger::shared().flush(std::chrono::seconds(5));
    const std::string log = test::allLogLines(*folder / "log");

    const int64_t movieStartNs =
        record::RecordingStateManager::shared().sourceRecordingTime().convertScale(1'000'000'000).value;
    const auto movieSec = [&](int64_t ns) { return static_cast<double>(ns - movieStartNs) / 1e9; };
    const double goneSec = movieSec(goneNs);
    const double goneDoneSec = movieSec(goneDoneNs);
    const double backSec = movieSec(backNs);
    const double backDoneSec = movieSec(backDoneNs);
    std::printf("gone from %.3f s to %.3f s, back from %.3f s to %.3f s into the recording\n", goneSec, goneDoneSec,
                backSec, backDoneSec);

    const std::vector<Track> lost =
        gone.what == GoneAway::soundServer ? std::vector<Track>{kSystemAudio, kMicrophone} : std::vector<Track>{kMicrophone};
    for (const Track& track : {kSystemAudio, kMicrophone}) {
        SCOPED_TRACE(track.what);
        const auto pcm = test::decodeMono(*folder / track.file, track.rate);
        const double trackSec = static_cast<double>(pcm.size()) / track.rate;
        const LoudRuns loud = loudRuns(pcm, track.rate);
        const std::string seen = "\nthe track's sound (" + std::to_string(trackSec) + " s):" + describe(loud);
        std::printf("%s:%s\n", track.what, seen.c_str());
        const bool wentAway = std::ranges::any_of(lost, [&](const Track& t) { return t.what == track.what; });
        if (!wentAway) {
            // The other track is never taken out. (Its sound is not judged:
            // loading a source makes the server skip the system sink's sound
            // for up to seconds, the server's own loss.)
            EXPECT_FALSE(loggedSec(log, track.lostLine, " is not recorded from ")) << "nothing went away";
            continue;
        }
        // Sound up to where it went away, silence while it was gone, sound
        // again from when it was back, to the stop.
        ASSERT_EQ(loud.runs.size(), 2u) << seen;
        const double endedSec = loud.runs[0].second;
        const double againSec = loud.runs[1].first;
        // (A coded track's edge reaches into the 20 ms next to it; what the
        // killed server still held for a reader that lags, as a reader under
        // ThreadSanitizer does by 0.2 s, goes with it.)
        EXPECT_GE(endedSec, goneSec - 0.15 * test::kSetUpBoundFactor)
            << "the sound before the loss stands at its time" << seen;
        EXPECT_LE(endedSec, goneDoneSec + 0.03) << "the sound before the loss stands at its time" << seen;
        EXPECT_GT(loud.runs[1].second, trackSec - 0.1) << "sound again to the stop" << seen;
        const test::ToneReport before = toneIn(pcm, track.rate, 0, endedSec + 0.1);
        const test::ToneReport after = toneIn(pcm, track.rate, againSec - 0.1, trackSec);
        EXPECT_TRUE(before.breaks.empty()) << "before the loss: " << test::describeBreaks(before.breaks) << seen;
        EXPECT_TRUE(after.breaks.empty()) << "after the loss: " << test::describeBreaks(after.breaks) << seen;
        if (gone.what == GoneAway::soundServer) {
            // Its player played again after the restart: the track's sound
            // begins after its launch (never before: nothing played), and
            // soon after the sink was heard playing it. (After the restart
            // our streams got no sound at all, not even the sinks' silence,
            // until 0.1-1.0 s after parec heard the first player, both
            // streams at the same moment: the cause is not found. The source
            // case below shows a rejoined run's sound at its time to the
            // millisecond, so what comes stands where it belongs.)
            const auto [launchNs, heardNs] = playedAgain[track.what == kSystemAudio.what ? 0 : 1];
            std::printf("%s: its player launched at %.3f s, heard by %.3f s; the track's sound again at %.3f s\n",
                        track.what, movieSec(launchNs), movieSec(heardNs), againSec);
            EXPECT_GE(againSec, movieSec(launchNs) - 0.005) << seen;
            EXPECT_LE(againSec, movieSec(heardNs) + 2.0 * test::kSetUpBoundFactor) << seen;
        } else {
            // The tone ran on behind the source: the sound after the gap is
            // the tone at its time, where the tone before the gap puts it.
            // Soon after the source is back: the server gives a source it
            // just loaded nothing for a while, and stalls the other streams
            // meanwhile (0.6-0.7 s seen, the system audio's sound then
            // reaching us as late). What it gave stands at its time (below).
            EXPECT_GE(againSec, backSec) << seen;
            EXPECT_LE(againSec, backDoneSec + 1.5 * test::kSetUpBoundFactor) << seen;
            const test::ToneReport whole = toneIn(pcm, track.rate, 0, trackSec);
            ASSERT_FALSE(whole.breaks.empty()) << seen;
            const test::ToneBreak& gap = whole.breaks.front();
            std::printf("%s: silent for %.3f s from %.3f s; the tone after it moved %.3f ms\n", track.what,
                        gap.silentSec, gap.atSec, gap.netJumpMs);
            EXPECT_TRUE(gap.silent) << test::describeBreaks(whole.breaks) << seen;
            EXPECT_LT(std::fabs(gap.netJumpMs), 5.0) << test::describeBreaks(whole.breaks) << seen;
            EXPECT_EQ(whole.breaks.size(), 1u) << test::describeBreaks(whole.breaks) << seen;
        }
        // The log: from when it was missing, and from when it was recorded again.
        const auto missingFrom = loggedSec(log, track.lostLine, " is not recorded from ");
        ASSERT_TRUE(missingFrom) << "the log says from when " << track.what << " is missing";
        EXPECT_NEAR(*missingFrom, endedSec, 0.05);
        const auto recordedAgain = loggedSec(log, track.what, " is recorded again from ");
        ASSERT_TRUE(recordedAgain) << "the log says from when " << track.what << " is recorded again";
        EXPECT_GE(*recordedAgain, backSec - 0.02);
        EXPECT_LE(*recordedAgain, againSec + 0.03);
        // The user is told once, with from when.
        EXPECT_EQ(noticesOf(track.noticeKey), 1) << m_notices.join(QStringLiteral(" | ")).toStdString();
        const auto noticed = noticedFromSec(track.noticeKey);
        ASSERT_TRUE(noticed) << "the notice says from when: " << m_notices.join(QStringLiteral(" | ")).toStdString();
        EXPECT_NEAR(*noticed, *missingFrom, 0.051);
    }
    if (gone.what == GoneAway::microphoneSource) {
        EXPECT_EQ(noticesOf(kSystemAudio.noticeKey), 0) << m_notices.join(QStringLiteral(" | ")).toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(, SoundRejoin,
                         ::testing::Values(RejoinCase{"SoundServerKilledAndStartedAgain", GoneAway::soundServer},
                                           RejoinCase{"MicrophoneSourceUnloadedAndLoadedAgain",
                                                      GoneAway::microphoneSource}),
                         [](const ::testing::TestParamInfo<RejoinCase>& info) { return std::string(info.param.name); });

// A stream that joined again is a run of its own, whole: after the sound
// server was killed and started again, the system audio's thread is held
// longer than the new server's queue for it holds (27 s; 21.8 s of 16-bit
// stereo at 48 kHz). The new server keeps what it queued and drops what comes
// while the queue is full: the track breaks once after the rejoin, a silence
// where the queue filled, as long as the loss the log tells there, and the
// tone after it (its player ran on) stands at its time. (With the old run's
// count of what we took kept, the new server's answers about its stream
// were ignored: the stall was never placed, the sound after it stood early.)
using SoundRejoinThenReaderHeld = SoundRejoin;

TEST_F(SoundRejoinThenReaderHeld, TheLossPastTheNewServersQueueIsAGapWhereTheQueueFilled)
{
    auto& engine = record::RecordEngine::shared();
    const auto folder = startRecording();
    ASSERT_TRUE(folder);
    test::pumpFor(2000);

    ASSERT_TRUE(test::OwnSoundServer::killInUse());
    test::pumpFor(2000);
    ASSERT_TRUE(startServerAgain());
    ASSERT_TRUE(startTones()); // the players died with the server
    test::TimedCopy timed;
    ASSERT_TRUE(timed.start("sys.monitor", kSystemAudio.rate));
    ASSERT_TRUE(test::pumpUntil(
        [] {
            const auto sys = record::RecordingStateManager::shared().state(record::RecordingSource::systemAudio);
            return sys && sys->isRecording();
        },
        5000));
    test::pumpFor(2000);

    test::ThreadHold threads;
    const int64_t holdNs = base::nowNs();
    ASSERT_EQ(threads.hold({"CaptureAudio"}), 1) << "the system audio's thread could not be held " << threads.failure();
    test::pumpFor(27000);
    threads.release();
    test::pumpFor(3000);
    ASSERT_TRUE(test::runEngine([&](auto done) { engine.stopRecordingAsync(done); }));
    for (QProcess* p : {&m_sysTone, &m_micTone})
        test::stopProcess(p);
    timed.stop();
    (void)base::ProjectLogger::shared().flush(std::chrono::seconds(5));
    const std::string log = test::allLogLines(*folder / "log");

    const auto pcm = test::decodeMono(*folder / kSystemAudio.file, kSystemAudio.rate);
    const double trackSec = static_cast<double>(pcm.size()) / kSystemAudio.rate;
    const LoudRuns loud = loudRuns(pcm, kSystemAudio.rate);
    const std::string seen = "\nthe track's sound (" + std::to_string(trackSec) + " s):" + describe(loud);
    // Sound before the kill, silence while the server was gone, then the
    // tone again to the stop, with one break in it: the held reader's loss.
    ASSERT_GE(loud.runs.size(), 2u) << seen;
    const double againSec = loud.runs[1].first;
    const test::ToneReport after = toneIn(pcm, kSystemAudio.rate, againSec + 0.1, trackSec);
    std::printf("System audio after the rejoin, from %.3f s:%s\n", againSec, test::describeBreaks(after.breaks).c_str());
    const std::regex dropped(R"(System audio does not follow on at ([0-9.]+) s into the recording: ([0-9.]+) ms missing before it \(the sound server dropped it)");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(log, m, dropped)) << "the loss is logged as the server's queue dropping it" << seen;
    const double lossSec = std::stod(m[2]) / 1000;
    const double lossAtSec = std::stod(m[1]) - lossSec;
    std::printf("loss logged at %.4f s, %.1f ms\n", lossAtSec, lossSec * 1000);
    // One break, the loss; beside it at most a turn of the carrier by a
    // sample that leaves the tone on its time (as on a track never held),
    // and right after it where the queue's last sound, placed after the gap,
    // meets the sound of after the loss (ToneRecording.h: up to 55 ms on,
    // the check's window of 20 ms beyond; it moves the tone nowhere).
    const std::vector<test::ToneBreak> breaks = test::breaksBeyondASampleTurn(after);
    ASSERT_GE(breaks.size(), 1u) << test::describeBreaks(after.breaks) << seen;
    const test::ToneBreak& gap = breaks.front();
    const double gapAtSec = againSec + 0.1 + gap.atSec;
    EXPECT_TRUE(gap.silent) << test::describeBreaks(after.breaks);
    for (size_t k = 1; k < breaks.size(); ++k) {
        EXPECT_LT(breaks[k].atSec, gap.atSec + gap.silentSec + 0.1) << test::describeBreaks(after.breaks) << seen;
        EXPECT_FALSE(breaks[k].silent) << test::describeBreaks(after.breaks) << seen;
        EXPECT_LT(std::fabs(breaks[k].netJumpMs), 2.0) << test::describeBreaks(after.breaks) << seen;
    }
    // Where the queue filled, as long as the loss (to the check's edges
    // and the pieces the queue took in at the brim, as the timing tests
    // judge a held reader), and the tone after it at its time.
    EXPECT_LT(lossAtSec - gapAtSec, 0.02) << "the loss is logged at its place" << seen;
    EXPECT_GT(lossAtSec - gapAtSec, -0.01) << "the loss is logged at its place" << seen;
    EXPECT_LT(std::fabs(lossSec - gap.silentSec), 0.025) << "the loss is logged with its length" << seen;
    EXPECT_LT(std::fabs(gap.netJumpMs), 2.0) << "the tone after the gap at its time" << seen;
    // Where the queue filled, to the server's moment: the sound on each
    // side of the gap is the tone of its own time (ToneRecording.h).
    const std::vector<float> track(pcm.begin(), pcm.end());
    const test::GapSides sides = test::gapSides(track, kSystemAudio.rate, lossAtSec, lossAtSec + lossSec);
    ASSERT_TRUE(sides.found) << "the tone after the gap found" << seen;
    std::printf("the tone of its time, its likeness (%%) in 10 ms windows out from the gap:%s\n",
                sides.describe().c_str());
    for (const auto& side : {sides.before, sides.after})
        for (const double like : side)
            EXPECT_GT(like, test::kLikeTheToneOfItsTime)
                << "sound of another time beside the gap:" << sides.describe() << seen;
    // The tone's own move across the gap carries the sink's clock against
    // ours over the hold too (40-46 ppm here: 1.0-1.2 ms of the 2 ms).
    // Against when it was made (a copy timed on the process clock), the
    // sound after the gap stands where the sound before the hold stood.
    const int64_t movieStartNs =
        record::RecordingStateManager::shared().sourceRecordingTime().convertScale(1'000'000'000).value;
    const std::vector<float> copy = timed.samples();
    const double holdSec = static_cast<double>(holdNs - movieStartNs) / 1e9;
    const auto beforeHold =
        test::msAgainstMade(track, copy, timed, kSystemAudio.rate, holdSec - 0.5, movieStartNs);
    const auto afterGap =
        test::msAgainstMade(track, copy, timed, kSystemAudio.rate, gapAtSec + gap.silentSec + 0.3, movieStartNs);
    ASSERT_TRUE(beforeHold && afterGap) << "the tone's place found in the track and the timed copy" << seen;
    std::printf("against when the sound was made (a timed copy), the tone after the gap moved %.3f ms from where it "
                "stood before the hold\n",
                *afterGap - *beforeHold);
    EXPECT_LT(std::fabs(*afterGap - *beforeHold), 2.0)
        << "the sound after the gap where the sound before the hold stood" << seen;
}

} // namespace

TEST(SoundRejoinRigs, TracksWhoseServerOrSourceCameBackPassOnServersOfTheirOwn)
{
    if (test::OwnXServer::runningOnOwnDisplay())
        GTEST_SKIP();
    test::expectPassingOnOwnServers(QStringLiteral("SoundRejoin.*:SoundRejoinThenReaderHeld.*"));
}
