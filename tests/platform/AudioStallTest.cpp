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
// The sound is a row of short beeps at uneven distances, so that the row
// lines up with the truth at one place only: sound left out, repeated or
// moved by 2 ms or more shows as beeps missing from their places or standing
// where the truth has none.
//
// The reader is held behind from inside: its buffer handler, which runs on
// the stream's thread, keeps each buffer until it is as old as the lag.
#include "support/MediaCheck.h"
#include "support/OwnSoundServer.h"
#include "support/TestEnv.h"

#include "base/Clock.h"
#include "platform/pulse/PulseRecordStream.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace daderuz;

namespace {

constexpr int64_t kStallNsPerSecond = 1'000'000'000;
// How far the starved reader stays behind: over the stamps' tolerance many
// times, as the step a loaded sanitizer run once took (1.3 s).
constexpr int64_t kBehindNs = 1'500'000'000;
// The distances between the beeps, in turn (milliseconds): no stretch of the
// row looks like another.
constexpr int kBeepGapsMs[] = {170, 230, 310, 190, 270, 350, 210, 290, 150, 330, 250};
constexpr int kBeepMs = 40;

// Beep onsets (seconds from the file's start) for a file of `seconds`.
std::vector<double> beepRow(double seconds)
{
    std::vector<double> row;
    double at = 0.3;
    for (size_t i = 0; at < seconds - 0.3; ++i) {
        row.push_back(at);
        at += kBeepGapsMs[i % std::size(kBeepGapsMs)] / 1000.0;
    }
    return row;
}

// A 16-bit stereo WAV file of the row.
bool writeBeeps(const QString& path, double seconds, double hz)
{
    constexpr int kRate = 44100;
    const auto frames = static_cast<uint32_t>(seconds * kRate);
    std::vector<int16_t> pcm(static_cast<size_t>(frames) * 2, 0);
    for (const double at : beepRow(seconds)) {
        const auto first = static_cast<size_t>(at * kRate);
        for (size_t i = 0; i < static_cast<size_t>(kBeepMs * kRate / 1000) && first + i < frames; ++i) {
            const auto v = static_cast<int16_t>(16000 * std::sin(2 * std::numbers::pi * hz * i / kRate));
            pcm[(first + i) * 2] = pcm[(first + i) * 2 + 1] = v;
        }
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const uint32_t dataBytes = frames * 4;
    const auto put32 = [&](uint32_t v) { file.write(reinterpret_cast<const char*>(&v), 4); };
    const auto put16 = [&](uint16_t v) { file.write(reinterpret_cast<const char*>(&v), 2); };
    file.write("RIFF", 4);
    put32(36 + dataBytes);
    file.write("WAVEfmt ", 8);
    put32(16);
    put16(1);
    put16(2);
    put32(kRate);
    put32(kRate * 4);
    put16(4);
    put16(16);
    file.write("data", 4);
    put32(dataBytes);
    file.write(reinterpret_cast<const char*>(pcm.data()), static_cast<qint64>(dataBytes));
    return true;
}

// Onsets (in the units of `at`) of the beeps in the first channel of
// interleaved stereo samples, sample i standing at `at(i)`.
template <class At>
std::vector<double> onsets(const std::vector<float>& stereo, int rate, At at)
{
    std::vector<double> found;
    const auto quietNeeded = static_cast<size_t>(rate) / 100; // 10 ms
    std::optional<size_t> lastLoud;
    for (size_t i = 0; i < stereo.size() / 2; ++i) {
        if (std::fabs(stereo[i * 2]) <= 0.2f)
            continue;
        if (!lastLoud || i - *lastLoud >= quietNeeded)
            found.push_back(at(i));
        lastLoud = i;
    }
    return found;
}

struct RowMatch {
    int matched = 0;
    std::vector<double> missing; // truth onsets (s) with no beep of ours at their place
    std::vector<double> extra;   // our onsets (s) with no beep of the truth at their place
    double offset = 0;
};

// Our onsets (seconds of the process clock) against the truth's (seconds of
// its sample count), within the stretch ours cover.
RowMatch matchRows(const std::vector<double>& ours, const std::vector<double>& truth)
{
    constexpr double kTolerance = 0.002;
    RowMatch best;
    best.matched = -1;
    if (ours.empty())
        return best;
    // The offset that lines up most beeps, from one pair (the row is uneven).
    for (const double o : {ours.front(), ours[ours.size() / 2], ours.back()}) {
        for (const double t : truth) {
            const double offset = o - t;
            int matched = 0;
            for (const double x : ours)
                matched += std::ranges::any_of(truth, [&](double y) { return std::fabs(x - y - offset) < kTolerance; });
            if (matched > best.matched) {
                best.matched = matched;
                best.offset = offset;
            }
        }
    }
    for (const double y : truth) {
        const double place = y + best.offset;
        if (place < ours.front() - kTolerance || place > ours.back() + kTolerance)
            continue; // before or after our recording
        if (!std::ranges::any_of(ours, [&](double x) { return std::fabs(x - place) < kTolerance; }))
            best.missing.push_back(y);
    }
    for (const double x : ours)
        if (!std::ranges::any_of(truth, [&](double y) { return std::fabs(x - y - best.offset) < kTolerance; }))
            best.extra.push_back(x - best.offset);
    return best;
}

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

    // Each sample's time: its buffer's stamp on.
    std::vector<double> ourOnsets()
    {
        std::lock_guard lock(mutex);
        return onsets(samples, rate, [&](size_t i) {
            const auto k = static_cast<size_t>(
                std::upper_bound(bufferStarts.begin(), bufferStarts.end(), static_cast<int64_t>(i)) -
                bufferStarts.begin() - 1);
            return static_cast<double>(bufferStamps[k] + (static_cast<int64_t>(i) - bufferStarts[k]) *
                                                             kStallNsPerSecond / rate) /
                   kStallNsPerSecond;
        });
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
    const double playSeconds = 4 + 2 * (kBehindSeconds + kRecoverSeconds);

    QTemporaryDir dir;
    const QString sysWav = dir.filePath(QStringLiteral("sys.wav"));
    const QString micWav = dir.filePath(QStringLiteral("mic.wav"));
    ASSERT_TRUE(writeBeeps(sysWav, playSeconds + 15, 440));
    ASSERT_TRUE(writeBeeps(micWav, playSeconds + 15, 660));

    // The truth: what the server made of each source, kept by parec.
    const auto startProcess = [&](QProcess& p, const QStringList& arguments, const QString& out = {}) {
        if (!out.isEmpty())
            p.setStandardOutputFile(out);
        test::endWithTestProgram(p);
        p.start(arguments.front(), arguments.mid(1));
        return p.waitForStarted(5000);
    };
    QProcess sysTruth, micTruth, sysPlayer, micPlayer;
    const QString server = sound->server();
    const QString sysTruthFile = dir.filePath(QStringLiteral("sys.raw"));
    const QString micTruthFile = dir.filePath(QStringLiteral("mic.raw"));
    ASSERT_TRUE(startProcess(sysTruth,
                             {"parec", "-s", server, "-d", "sys.monitor", "--format=float32le", "--rate=48000",
                              "--channels=2", "--raw", "--latency-msec=10"},
                             sysTruthFile));
    ASSERT_TRUE(startProcess(micTruth,
                             {"parec", "-s", server, "-d", "mic", "--format=float32le", "--rate=44100", "--channels=2",
                              "--raw", "--latency-msec=10"},
                             micTruthFile));
    ASSERT_TRUE(startProcess(sysPlayer, {"paplay", "-s", server, "-d", "sys", sysWav}));
    ASSERT_TRUE(startProcess(micPlayer, {"paplay", "-s", server, "-d", "micsrc", micWav}));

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
        const char* what = r == &system ? "system audio" : "microphone";
        const std::vector<float> truthSamples =
            test::rawFloats((r == &system ? sysTruthFile : micTruthFile).toStdString());
        const std::vector<double> truth =
            onsets(truthSamples, r->rate, [&](size_t i) { return static_cast<double>(i) / r->rate; });
        const std::vector<double> ours = r->ourOnsets();
        EXPECT_TRUE(r->failure.empty()) << what << ": " << r->failure;
        float truthPeak = 0;
        for (const float v : truthSamples)
            truthPeak = std::max(truthPeak, std::fabs(v));
        ASSERT_GT(truth.size(), 20u) << what << ": the truth copy holds too few beeps (" << truthSamples.size() / 2
                                      << " frames, peak " << truthPeak << ")";
        const RowMatch match = matchRows(ours, truth);
        std::string steps;
        for (const std::string& s : r->steps)
            steps += s + "; ";
        std::string missing;
        for (const double t : match.missing)
            missing += std::to_string(t) + " ";
        std::string extra;
        for (const double t : match.extra)
            extra += std::to_string(t) + " ";
        EXPECT_GT(match.matched, 20) << what;
        EXPECT_TRUE(match.missing.empty())
            << what << ": " << match.missing.size() << " beeps the server made are not at their time in ours "
            << "(truth seconds " << missing << "); the stream's steps: " << steps;
        EXPECT_TRUE(match.extra.empty()) << what << ": " << match.extra.size()
                                         << " beeps of ours stand where the truth has none (truth seconds " << extra
                                         << "); the stream's steps: " << steps;
        // Nothing was lost here (the lag is far shorter than the server's
        // queue), so the stamps never step.
        EXPECT_TRUE(r->steps.empty()) << what << ": " << steps;
    }
}

} // namespace
