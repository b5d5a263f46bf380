// Sound through a starved reader: each of our two record streams (system
// audio and microphone) read a second and a half behind the sound server for
// seconds on end, as a thread starved on a loaded machine reads, and then let
// catch up. Every sample must stand at its own time, as in a copy of the same
// source that parec kept (the truth), and the stamps must not step: nothing
// was lost, the sound only waited.
//
// A reader that stays behind reads every buffer late, window after window of
// the stamps' judging, with no burst that catches up: the buffers' own
// estimates say "late" throughout, and only the server's count may move the
// stamps. (Made by hand: late windows moving the stamps on fail this test.)
// Stalls that end in a burst (of the server, or of a stream's thread) are the
// recording test's (SoundStallRecordingTest, through the whole recorder).
//
// The sound is the test tone (support/ToneCheck.h), whose check finds any
// sound left out, repeated or silenced, to the sample; each buffer's stamp
// must then be the first one's plus the sound before it, to well under a
// sample: a buffer dropped, or one stamp moved, shows.
//
// The reader is held behind from inside: its buffer handler, which runs on
// the stream's thread, keeps each buffer until it is as old as the lag.
#include "support/MediaCheck.h"
#include "support/OwnSoundServer.h"
#include "support/TestEnv.h"
#include "support/ToneCheck.h"
#include "support/TonePlayer.h"

#include "base/Clock.h"
#include "platform/pulse/PulseRecordStream.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace daderuz;

namespace {

constexpr int64_t kStallNsPerSecond = 1'000'000'000;
// How far the starved reader stays behind: over the stamps' tolerance many
// times, as the step a loaded sanitizer run once took (1.3 s).
constexpr int64_t kBehindNs = 1'500'000'000;

// One record stream and what it delivered.
struct Recorded {
    std::unique_ptr<platform::pulse::PulseRecordStream> stream;
    int rate = 0;
    std::mutex mutex;
    std::vector<float> samples;         // interleaved stereo, as delivered
    std::vector<int64_t> bufferStarts;  // sample index of each buffer
    std::vector<int64_t> bufferStamps;  // its time stamp
    std::vector<std::string> steps;     // steps the stream told, with their causes
    std::string failure;
    std::atomic<int64_t> behindUntilNs{0}; // until then, each buffer is read kBehindNs after its time

    void start()
    {
        auto started = stream->start(
            [this](const platform::AudioBuffer& b) {
                if (base::nowNs() < behindUntilNs.load()) {
                    const int64_t due = b.timestampNs + kBehindNs;
                    if (const int64_t wait = due - base::nowNs(); wait > 0)
                        std::this_thread::sleep_for(std::chrono::nanoseconds(wait)); // the reader lags
                }
                std::lock_guard lock(mutex);
                bufferStarts.push_back(static_cast<int64_t>(samples.size() / 2));
                bufferStamps.push_back(b.timestampNs);
                samples.insert(samples.end(), b.samples, b.samples + static_cast<size_t>(b.frameCount) * 2);
                if (b.stepNs != 0)
                    steps.push_back(std::to_string(b.stepNs / 1'000'000) + " ms, cause " +
                                    std::to_string(static_cast<int>(b.stepCause)));
            },
            [this](const base::Error& e) {
                std::lock_guard lock(mutex);
                failure = e.message;
            });
        ASSERT_TRUE(started) << started.error().message;
    }

    // The first channel, as delivered.
    std::vector<float> firstChannel()
    {
        std::lock_guard lock(mutex);
        std::vector<float> out(samples.size() / 2);
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = samples[i * 2];
        return out;
    }

    // The buffers whose stamp is not the first one's plus the sound before
    // it, to within `toleranceNs`: how many, and the first of them.
    std::pair<int, std::string> stampsOffTheCount(int64_t toleranceNs)
    {
        std::lock_guard lock(mutex);
        int off = 0;
        std::string first;
        for (size_t k = 1; k < bufferStamps.size(); ++k) {
            const int64_t byCount = bufferStamps[0] + bufferStarts[k] * kStallNsPerSecond / rate;
            if (std::llabs(bufferStamps[k] - byCount) <= toleranceNs)
                continue;
            if (off++ == 0)
                first = "buffer " + std::to_string(k) + " (" + std::to_string(static_cast<double>(bufferStarts[k]) / rate) +
                        " s in) stamped " + std::to_string(static_cast<double>(bufferStamps[k] - byCount) / 1e6) +
                        " ms off";
        }
        return {off, first};
    }
};

TEST(AudioStall, EverySampleStandsAtItsTimeWhileEachReaderLagsBehindTheServer)
{
    QString why;
    auto sound = test::OwnSoundServer::start(&why);
    DZ_REQUIRE_RIG(sound, ("a sound server of our own: " + why).toStdString());
    const auto useIt = sound->useInThisProcess();
    ASSERT_GE(test::OwnSoundServer::loadModule("module-null-sink sink_name=micsrc"), 0);
    ASSERT_GE(test::OwnSoundServer::loadModule("module-remap-source source_name=mic master=micsrc.monitor"), 0);

    // Each reader lags for 5 s (five windows of the server's count), one
    // after the other, with time to catch up between.
    constexpr double kBehindSeconds = 5;
    constexpr double kRecoverSeconds = 2;

    QTemporaryDir dir;
    // The truth: what the server made of each source, kept by parec.
    const auto startTruth = [&](QProcess& p, const QString& source, int rate, const QString& file) {
        p.setStandardOutputFile(file);
        test::endWithTestProgram(p);
        p.start(QStringLiteral("parec"), {QStringLiteral("-s"), sound->server(), QStringLiteral("-d"), source,
                                          QStringLiteral("--format=float32le"), QStringLiteral("--rate=%1").arg(rate),
                                          QStringLiteral("--channels=1"), QStringLiteral("--raw"),
                                          QStringLiteral("--latency-msec=10")});
        return p.waitForStarted(5000);
    };
    QProcess sysTruth, micTruth, sysPlayer, micPlayer;
    const QString sysTruthFile = dir.filePath(QStringLiteral("sys.f32"));
    const QString micTruthFile = dir.filePath(QStringLiteral("mic.f32"));
    ASSERT_TRUE(startTruth(sysTruth, QStringLiteral("sys.monitor"), 48000, sysTruthFile));
    ASSERT_TRUE(startTruth(micTruth, QStringLiteral("mic"), 44100, micTruthFile));
    ASSERT_TRUE(test::startTonePlayer(sysPlayer, QStringLiteral("sys"), 48000));
    ASSERT_TRUE(test::startTonePlayer(micPlayer, QStringLiteral("micsrc"), 44100));

    Recorded system;
    system.rate = 48000;
    system.stream = std::make_unique<platform::pulse::PulseRecordStream>(
        platform::StreamConfiguration{.capturesAudio = true, .sampleRate = 48000, .channelCount = 2});
    Recorded microphone;
    microphone.rate = 44100;
    microphone.stream = std::make_unique<platform::pulse::PulseRecordStream>(
        platform::StreamConfiguration{.capturesAudio = true, .sampleRate = 44100, .channelCount = 2}, "mic",
        "Microphone", "audioQueue");
    ASSERT_NO_FATAL_FAILURE(system.start());
    ASSERT_NO_FATAL_FAILURE(microphone.start());

    const auto sleepFor = [](double seconds) {
        std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000)));
    };
    sleepFor(2);
    for (Recorded* r : {&system, &microphone}) {
        r->behindUntilNs = base::nowNs() + static_cast<int64_t>(kBehindSeconds * kStallNsPerSecond);
        sleepFor(kBehindSeconds + kRecoverSeconds);
    }
    sleepFor(1);
    system.stream->stop();
    microphone.stream->stop();
    test::stopProcess(&sysTruth);
    test::stopProcess(&micTruth);
    test::stopProcess(&sysPlayer);
    test::stopProcess(&micPlayer);

    for (Recorded* r : {&system, &microphone}) {
        SCOPED_TRACE(r == &system ? "system audio" : "microphone");
        EXPECT_TRUE(r->failure.empty()) << r->failure;
        const std::vector<float> ours = r->firstChannel();
        const auto report = test::toneBreaks(ours, r->rate);
        ASSERT_GE(report.firstSec, 0) << "the tone is recorded: " << report.refused;
        const auto truth = test::toneBreaks(test::rawFloats((r == &system ? sysTruthFile : micTruthFile).toStdString()),
                                            r->rate);
        ASSERT_GE(truth.firstSec, 0) << "the truth holds the tone: " << truth.refused;
        std::string steps;
        for (const std::string& s : r->steps)
            steps += s + "; ";
        const std::string seen = "\nours:" + test::describeBreaks(report.breaks) +
                                 "\nthe truth's:" + test::describeBreaks(truth.breaks) + "\nthe stream's steps: " + steps;
        // Nothing was lost here (the lag is far shorter than the server's
        // queue): the tone runs through ours from its first buffer to its
        // last, breaking only where the source broke (the truth breaks
        // alike), and the stamps never step.
        const double oursSec = static_cast<double>(ours.size()) / r->rate;
        EXPECT_GT(report.lastSec - report.firstSec, oursSec - 0.1)
            << "the tone heard from " << report.firstSec << " s to " << report.lastSec << " s of " << oursSec << " s"
            << seen;
        const auto against = test::breaksAgainstTruth(report, truth);
        EXPECT_TRUE(against.notInTruth.empty() && against.notInRecording.empty())
            << against.notInTruth.size() << " breaks of ours the truth lacks, " << against.notInRecording.size()
            << " of the truth's ours lacks" << seen;
        EXPECT_TRUE(r->steps.empty()) << seen;
        // Every sample at its time: each buffer's stamp is the first one's
        // plus the sound before it (the stamps are a sample count; a
        // microsecond is a twentieth of a sample).
        const auto [off, first] = r->stampsOffTheCount(1000);
        EXPECT_EQ(off, 0) << "buffers stamped off the sound's count, the first: " << first << seen;
    }
}

} // namespace
