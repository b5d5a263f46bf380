// The recordings of the test tone (ToneCheck.h) on the system audio and the
// microphone, on servers of their own (HeldSoundServerRecording.h), with a
// parec copy of each source as the truth: the fixture, and the judging of a
// recorded track against its truth and the losses its log tells.
#pragma once

#include "HeldSoundServerRecording.h"
#include "support/ToneCheck.h"
#include "support/TonePlayer.h"

#include "base/ProjectLogger.h"
#include "record/AudioDeviceManager.h"
#include "record/RecordEngine.h"
#include "record/RecordingStateManager.h"
#include "support/MediaCheck.h"
#include "support/RecordingDriver.h"
#include "support/TestEnv.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace daderuz::test {

namespace fs = std::filesystem;

// One recorded track and the source it recorded.
struct StallTrack {
    const char* what;      // as the log names it
    const char* file;      // in the project folder
    int rate;
    QString truthFile;     // parec's copy of the source
};

// A loss of a track's sound that the project log tells, on the track's time line.
struct LoggedLoss {
    double atSec;
    double sec;
    bool byTheServer; // the sound server lost it (a hole it reports, less than its clock says it made, or none made)
    std::string line;
};

inline std::vector<LoggedLoss> lossesLogged(const std::string& log, const std::string& what)
{
    const std::regex step(what + R"( does not follow on at ([0-9.]+) s into the recording: ([0-9.]+) ms ([^\n]*))");
    const std::regex full(R"(Writer input is not ready for more data: ([0-9.]+) s of )" + what +
                          R"( lost at ([0-9.]+) s[^\n]*)");
    const std::regex late(what + R"( before the stop did not arrive[^\n]*)");
    std::vector<LoggedLoss> out;
    for (std::sregex_iterator m(log.begin(), log.end(), step), none; m != none; ++m) {
        const std::string cause = (*m)[3];
        const bool byServer = cause.find("sound server reports") != std::string::npos ||
                              cause.find("sound server gave less") != std::string::npos ||
                              cause.find("sound server made no sound") != std::string::npos;
        out.push_back({std::stod((*m)[1]) - std::stod((*m)[2]) / 1000, std::stod((*m)[2]) / 1000, byServer, (*m)[0]});
    }
    for (std::sregex_iterator m(log.begin(), log.end(), full), none; m != none; ++m)
        out.push_back({std::stod((*m)[2]), std::stod((*m)[1]), false, (*m)[0]});
    for (std::sregex_iterator m(log.begin(), log.end(), late), none; m != none; ++m)
        out.push_back({-1, 0, false, (*m)[0]});
    return out;
}

// parec's copy of `source`, mono at `rate`, into `file`.
inline bool startTruth(QProcess& parec, const QString& source, int rate, const QString& file)
{
    parec.setStandardOutputFile(file);
    test::endWithTestProgram(parec);
    parec.start(QStringLiteral("parec"), {QStringLiteral("-d"), source, QStringLiteral("--format=float32le"),
                                          QStringLiteral("--rate=%1").arg(rate), QStringLiteral("--channels=1"),
                                          QStringLiteral("--raw"), QStringLiteral("--latency-msec=10")});
    return parec.waitForStarted(5000);
}

// The two tracks of these recordings, their truths in `dir`.
inline std::vector<StallTrack> toneTracks(const QTemporaryDir& dir)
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

    // Starts the truths and the players, the system's tone on `systemSink`;
    // the recording's configuration.
    record::RecordingConfig startTone(const std::vector<StallTrack>& tracks,
                                      const QString& systemSink = QStringLiteral("sys"))
    {
        record::AudioDeviceManager::shared().saveMicrophoneDeviceID(QStringLiteral("mic"));
        record::RecordingConfig config;
        config.microphone = record::AudioDevice{QStringLiteral("mic"), QStringLiteral("mic")};
        config.recordSystemAudio = true;
        const QString monitor = systemSink + QStringLiteral(".monitor");
        EXPECT_TRUE(startTruth(m_sysTruth, monitor, tracks[0].rate, tracks[0].truthFile));
        EXPECT_TRUE(startTruth(m_micTruth, QStringLiteral("mic"), tracks[1].rate, tracks[1].truthFile));
        EXPECT_TRUE(test::startTonePlayer(m_sysTone, systemSink, tracks[0].rate));
        EXPECT_TRUE(test::startTonePlayer(m_micTone, QStringLiteral("micsrc"), tracks[1].rate));
        return config;
    }

    // Starts recording `config`: the project's folder, once the picture
    // moves; none (a failure told) when it does not start.
    std::optional<fs::path> startRecording(const record::RecordingConfig& config)
    {
        auto& engine = record::RecordEngine::shared();
        const auto started = test::runEngine([&](auto done) { engine.startRecordingAsync(config, done); });
        EXPECT_TRUE(started) << started.error().message;
        const auto folder = engine.currentProjectDirectory();
        EXPECT_TRUE(folder);
        if (!started || !folder || !test::waitUntilRecordingStarted(this->m_screen, this->m_started, "go")) {
            ADD_FAILURE() << "the recording did not start";
            return std::nullopt;
        }
        return *folder;
    }

    // Starts the tone (the system's on `systemSink`) and a recording of it,
    // and lets it run 2.5 s: the project's folder, none (a failure told)
    // when it did not start.
    std::optional<fs::path> recordTone(const std::vector<StallTrack>& tracks,
                                       const QString& systemSink = QStringLiteral("sys"))
    {
        const record::RecordingConfig config = startTone(tracks, systemSink);
        if (::testing::Test::HasFailure())
            return std::nullopt;
        auto folder = startRecording(config);
        if (folder)
            test::pumpFor(2500);
        return folder;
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

    // How far into the recording's movie the process-clock time `ns` lies, in seconds.
    static double movieSec(int64_t ns)
    {
        const int64_t startNs =
            record::RecordingStateManager::shared().sourceRecordingTime().convertScale(1'000'000'000).value;
        return static_cast<double>(ns - startNs) / 1e9;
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
// contiguously), and it loses nothing. Seen once too on a held track, 0.65 s
// after its gap: "0.024761 ms, moved by 0.000067 ms".
inline bool isASampleTurn(const test::ToneBreak& b)
{
    return !b.silent && !b.level && std::fabs(b.jumpMs) < 0.05 && std::fabs(b.netJumpMs) < 0.01;
}

inline std::vector<test::ToneBreak> breaksBeyondASampleTurn(const test::ToneReport& report)
{
    std::vector<test::ToneBreak> beyond;
    for (const test::ToneBreak& b : report.breaks)
        if (!isASampleTurn(b))
            beyond.push_back(b);
    return beyond;
}

// A recorded track against its truth, with the losses its log tells.
struct JudgedTrack {
    test::ToneReport report;
    test::ToneReport truth;
    std::vector<float> pcm; // the track, mono
    double trackSec = 0;
    std::vector<LoggedLoss> losses;
    std::string seen; // for failure messages
};

// Sound of another time beside a loss the log tells, in a recorded tone
// `pcm` (mono at `rate`) silent from `lossAtSec` to `lossEndSec`: the sound
// on each side must be the tone of its own time (the last sound kept before
// the loss, placed after the gap, stands the loss's length late; the sound
// of after it, placed before, as early: a sweep of another pitch). Each
// 10 ms window out from each edge is held against the tone 0.3 s after the
// gap, which the loss's length puts on the same time line as the tone before
// it: how far its sweep is that tone's (1 for that very sound, or the tone's
// sound a few milliseconds from it; near 0 for the tone's sound a second or
// more away). Windows from 10 ms before the gap and from 70 ms after it: the
// coder's edge, and after a reader held past the server's queue, what the
// server took in before it said (AudioTimestamper.h: the queue's last sound
// stood up to 55 ms after the gap on 2 busy cores), lie nearer. (Placed
// from the read that carried the queue's first sound, the gap stood 15-30
// ms late, the sound of after the loss before it: 4 of 5 such recordings
// fail here.)
struct GapSides {
    bool found = false;         // the tone after the gap was found
    std::vector<double> before; // from the gap's start out
    std::vector<double> after;  // from its end out
    [[nodiscard]] std::string describe() const
    {
        std::string out;
        for (const double like : before)
            out += " " + std::to_string(std::lround(like * 100));
        out += " (before) |";
        for (const double like : after)
            out += " " + std::to_string(std::lround(like * 100));
        return out + " (after)";
    }
};
inline constexpr double kLikeTheToneOfItsTime = 0.6;

inline GapSides gapSides(const std::vector<float>& pcm, int rate, double lossAtSec, double lossEndSec)
{
    constexpr int kBeforeFromMs = 10;
    constexpr int kAfterFromMs = 70;
    constexpr int kWindows = 9;
    GapSides out;
    const auto offset = test::toneOffsetAt(pcm, rate, lossEndSec + 0.3, 0.2);
    if (!offset)
        return out;
    out.found = true;
    const std::vector<float> carrier = test::detail::carrierBand(pcm, rate);
    std::vector<float> sweep(pcm.size());
    for (size_t n = 0; n < pcm.size(); ++n)
        sweep[n] = pcm[n] - carrier[n];
    const auto window = static_cast<size_t>(rate / 100);
    const auto likeness = [&](double fromSec) {
        const auto from = static_cast<size_t>(std::max(0.0, fromSec) * rate);
        const size_t to = std::min(pcm.size(), from + window);
        double power = 0;
        for (size_t n = from; n < to; ++n)
            power += static_cast<double>(sweep[n]) * sweep[n];
        if (from >= to || power <= 0)
            return 0.0;
        const auto sum = test::detail::sweepSum(sweep, rate, {}, *offset, from, to);
        return std::abs(sum) / std::sqrt(power * static_cast<double>(to - from) / 2);
    };
    for (int k = 0; k < kWindows; ++k) {
        out.before.push_back(likeness(lossAtSec - (kBeforeFromMs + 10 * (k + 1)) / 1000.0));
        out.after.push_back(likeness(lossEndSec + (kAfterFromMs + 10 * k) / 1000.0));
    }
    return out;
}

inline JudgedTrack judgeTrack(const fs::path& folder, const StallTrack& track, const std::string& log)
{
    JudgedTrack judged;
    const auto decoded = test::decodeMono(folder / track.file, track.rate);
    judged.pcm.assign(decoded.begin(), decoded.end());
    const std::vector<float>& pcm = judged.pcm;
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

} // namespace daderuz::test
