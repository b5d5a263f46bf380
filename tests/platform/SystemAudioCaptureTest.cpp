// System audio: the time stamps of buffers, and the PulseAudio monitor of the
// default sink under the audio rig.
#include "support/TestEnv.h"

#include "platform/AudioTimestamper.h"
#include "platform/CaptureBackend.h"
#include "base/Clock.h"
#include "platform/pulse/PulseMicrophoneAccess.h"
#include "platform/DesktopCaptureBackend.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <utility>
#include <condition_variable>
#include <mutex>

using namespace daderuz::platform;
namespace base = daderuz::base;

namespace {

constexpr int64_t kMs = 1'000'000;

TEST(AudioTimestamper, RunsStartFromTheirEarliestEstimate)
{
    struct Step {
        int64_t arrivalMs;
        int64_t waitedMs;
        std::optional<int64_t> stampMs; // none: held while the run settles
    };
    struct Case {
        const char* name;
        std::vector<Step> steps; // buffers of 480 frames (10 ms at 48 kHz)
        int64_t originMs;        // of the last run
    };
    // A stream that joins a burst (a sound server catching up on the time it
    // stood still): 300 ms of sound read within 60 ms, then read as it
    // comes. Its last sample is of now; the run settles once the sound comes
    // at its pace.
    std::vector<Step> burst;
    for (int64_t i = 0; i < 30; ++i)
        burst.push_back({1002 + 2 * i, 10, {}});
    for (int64_t i = 30; i < 36; ++i)
        burst.push_back({1058 + (i - 29) * 10, 10, i < 34 ? std::nullopt : std::optional<int64_t>(758 + 10 * i)});
    const Case cases[] = {
        {"jitter settles on the earliest and keeps the run",
         {{1000, 12, {}}, {1013, 15, {}}, {1018, 9, {}}, {1030, 13, {}}, {1041, 10, 1027}, {1052, 12, 1037}},
         987},
        {"a late first delivery does not shift the run, and settles once the sound comes at its pace",
         {{1030, 10, {}}, {1030, 10, {}}, {1030, 10, {}}, {1030, 10, {}}, {1040, 10, {}}, {1050, 10, {}},
          {1060, 10, {}}, {1070, 10, {}}, {1080, 10, {}}, {1090, 10, 1080}, {1100, 10, 1090}},
         990},
        {"a late stream start keeps its own time",
         {{2900, 10, {}}, {2910, 10, {}}, {2920, 10, {}}, {2930, 10, {}}, {2940, 10, 2930}},
         2890},
        {"a burst at the start is sound of before: the run ends at now", burst, 758},
    };
    for (const Case& c : cases) {
        AudioTimestamper t(48000);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            const auto stamp = t.stamp(s.arrivalMs * kMs, s.waitedMs * kMs, 480);
            EXPECT_EQ(stamp, s.stampMs ? std::optional<int64_t>(*s.stampMs * kMs) : std::nullopt)
                << c.name << ", buffer " << i;
        }
        EXPECT_EQ(t.stampAt(0), c.originMs * kMs) << c.name << ": held buffers are stamped from the origin";
    }
}

TEST(AudioTimestamper, ARunStaysContinuousThroughLateReadsAndBurstsAndStepsOnlyOnAWholeWindowsEvidence)
{
    // 700 buffers of 10 ms (480 frames at 48 kHz). Buffer i began at
    // 1000 + 10 i ms plus `shiftMs` (sound the server lost, or a clock apart)
    // and is read at `readMs` (by default as it completes, alone). After
    // every tenth buffer the server's answer says how much it had written by
    // `serverMs` (by default the time it is read).
    struct Case {
        const char* name;
        std::function<int64_t(int)> shiftMs;
        std::function<std::optional<int64_t>(int)> readMs;
        std::function<std::optional<int64_t>(int)> serverMs;
        std::optional<int64_t> stepMs; // the one step the stamps take; none: they never step
    };
    const auto none = [](int) -> int64_t { return 0; };
    const auto asMade = [](int) -> std::optional<int64_t> { return std::nullopt; };
    // A stall from 2 s to 5 s (of the server, of our process or of our
    // thread): what was made meanwhile is read at 5 s in a burst; the
    // server's answer that waited through it is read then too.
    const auto completeMs = [](int i) -> int64_t { return 1010 + 10 * i; };
    const auto stalled = [&](int i) -> std::optional<int64_t> {
        if (completeMs(i) >= 2000 && completeMs(i) < 5000)
            return 5000 + (completeMs(i) - 2000) / 100; // the whole backlog within 30 ms
        return std::nullopt;
    };
    const auto staleAnswer = [&](int i) -> std::optional<int64_t> {
        if (completeMs(i) >= 2000 && completeMs(i) < 2010)
            return 2000;
        return std::nullopt;
    };
    const Case cases[] = {
        {"a reader stalled for 150 ms", none,
         [&](int i) -> std::optional<int64_t> {
             if (completeMs(i) >= 2010 && completeMs(i) < 2160)
                 return 2160;
             return std::nullopt;
         },
         asMade, std::nullopt},
        {"a starved reader, every buffer 30 ms late for half a second", none,
         [&](int i) -> std::optional<int64_t> {
             if (i >= 120 && i < 170)
                 return completeMs(i) + 30;
             return std::nullopt;
         },
         asMade, std::nullopt},
        {"a backlog of 3 s read in a burst after a stall, the server's answer of before it read late", none, stalled,
         staleAnswer, std::nullopt},
        {"a clock 15 ms apart, within the tolerance", [](int i) -> int64_t { return i >= 150 ? 15 : 0; }, asMade,
         asMade, std::nullopt},
        {"sound lost in the server: its count falls behind and the stamps move on by the loss",
         [](int i) -> int64_t { return i >= 150 ? 200 : 0; }, asMade, asMade, 200},
        {"a clock running ahead: the stamps move back", [](int i) -> int64_t { return i >= 150 ? -40 : 0; }, asMade,
         asMade, -40},
    };
    for (const Case& c : cases) {
        AudioTimestamper t(48000);
        const auto madeMs = [&](int i) { return 1000 + 10 * i + c.shiftMs(i); };
        std::vector<std::pair<int, int64_t>> steps; // buffer, step
        std::optional<int64_t> last;
        int lastBuffer = -1; // the stalled answer is one, at the stall's start
        for (int i = 0; i < 700; ++i) {
            const int64_t readMs = c.readMs(i).value_or(madeMs(i) + 10);
            const auto stamp = t.stamp(readMs * kMs, 10 * kMs, 480);
            if (stamp) {
                if (last && *stamp - *last != 10 * kMs)
                    steps.emplace_back(i, *stamp - *last - 10 * kMs);
                last = stamp;
            }
            if (i % 10 != 9 && !c.serverMs(i))
                continue;
            // What the server had written by its answer: whole buffers.
            const int64_t serverMs = c.serverMs(i).value_or(readMs);
            int written = 0;
            while (madeMs(written) + 10 <= serverMs)
                ++written;
            t.observeServer(readMs * kMs, static_cast<int64_t>(written - (i + 1)) * 480);
            lastBuffer = i;
        }
        ASSERT_GE(lastBuffer, 0);
        EXPECT_EQ(t.stampAt(0), (1000 + c.stepMs.value_or(0)) * kMs) << c.name;
        if (!c.stepMs) {
            EXPECT_TRUE(steps.empty()) << c.name << ": first step " << steps.front().second / kMs << " ms at buffer "
                                       << steps.front().first;
            continue;
        }
        ASSERT_EQ(steps.size(), 1u) << c.name;
        EXPECT_EQ(steps[0].second, *c.stepMs * kMs) << c.name;
        // Judged within three windows of the change.
        EXPECT_GE(steps[0].first, 150) << c.name;
        EXPECT_LT(steps[0].first, 150 + 300) << c.name;
        const auto correction = t.takeCorrection();
        ASSERT_TRUE(correction) << c.name;
        EXPECT_EQ(correction->cause, *c.stepMs > 0 ? AudioTimestamper::Correction::Cause::serverBehind
                                                   : AudioTimestamper::Correction::Cause::clockAhead)
            << c.name;
    }
}

TEST(AudioTimestamper, AHoleTheServerReportsIsAGapOfExactlyItsLengthInTheSameRun)
{
    // Buffers of 10 ms (480 frames at 48 kHz) read as they complete; 30 ms
    // (1440 frames) lost after buffer `holeAfter`, and the five reads after
    // the hole 25 ms late (a starved reader). The run keeps its origin: the
    // buffers after the hole stand exactly 30 ms on, whether the hole comes
    // while the run settles or later.
    for (const int holeAfter : {1, 7}) {
        AudioTimestamper t(48000);
        int64_t lostMs = 0;
        for (int i = 0; i < 12; ++i) {
            const int64_t beganMs = 1000 + 10 * i + lostMs;
            // Held while the run settles; stamped from the origin after.
            const int64_t lateMs = i > holeAfter && i <= holeAfter + 5 ? 25 : 0;
            if (const auto stamp = t.stamp((beganMs + 10 + lateMs) * kMs, 10 * kMs, 480)) {
                EXPECT_EQ(*stamp, beganMs * kMs) << "hole after buffer " << holeAfter << ", buffer " << i;
            }
            if (i == holeAfter) {
                t.skip(1440);
                lostMs = 30;
            }
        }
        EXPECT_EQ(t.stampAt(0), 1000 * kMs) << "hole after buffer " << holeAfter;
    }
}

TEST(AudioTimestamper, SoundTheServerQueueDroppedIsAGapWhereTheQueueFilledAndTheSoundAfterItStandsAtItsTime)
{
    // Buffers of 10 ms (480 frames at 48 kHz), each read as it completes;
    // the server keeps 2 s for a reader that stands still. The reading stops
    // after buffer 99 (made by 2 s) and goes on at `resumeMs`, reading what
    // waited in a burst of 100 ms. The server answers with its count at once
    // after each read while the timestamper wants it (the first answer after
    // the reading went on `firstAnswerMs` later, behind the burst), else
    // after every tenth buffer; its count lags its answer by `lagMs` in turn
    // (the moment its latest sound waited), and its answers' times may stand
    // apart from its sound's (`answerSkewMs`: a block of the sink).
    struct Case {
        const char* name;
        int64_t resumeMs;
        // Sound the server dropped, made after the kept 2 s (ms); 0: none.
        int64_t droppedMs;
        // The server itself stood still (not the reader): it makes up the
        // time at once when it goes on, its first answer counting only part.
        bool serverHeld;
        int64_t firstAnswerMs;
        std::vector<int64_t> lagMs;
        int64_t answerSkewMs;
        std::optional<int64_t> stepMs; // at buffer 300; none: no step
    };
    const Case cases[] = {
        {"a reader held 3 s past a queue of 2 s: 1 s lost where the queue filled", 5000, 1000, false, 0,
         {7, 3, 0, 5, 1}, 0, 1000},
        {"the same, the server's first answer 50 ms behind the burst", 5000, 1000, false, 50, {0, 3, 7, 5, 1}, 0, 1000},
        {"the same, the server's answers 4 ms apart from its sound: the sound gives the length", 5000, 1000, false, 0,
         {7, 3, 0, 5, 1}, 4, 1000},
        {"a reader held 1.9 s, within the queue: nothing lost", 3900, 0, false, 0, {7, 3, 0, 5, 1}, 0, std::nullopt},
        {"a server held 3 s: a burst, its first answer behind, nothing lost", 5000, 0, true, 0, {7, 3, 0, 5, 1}, 0,
         std::nullopt},
    };
    for (const Case& c : cases) {
        AudioTimestamper t(48000);
        t.setServerQueue(96000);
        // Buffer i was made from madeMs(i); buffers 100 to 299 are what the
        // queue kept, the ones after come after the dropped sound.
        const auto madeMs = [&](int i) -> int64_t { return 1000 + 10 * i + (i >= 300 ? c.droppedMs : 0); };
        const auto readNs = [&](int i) -> int64_t {
            const int64_t complete = madeMs(i) + 10;
            const int64_t burstEndNs = c.resumeMs * kMs + 200 * 500'000;
            if (complete > 2000 && complete <= c.resumeMs) // the burst
                return c.resumeMs * kMs + (i - 100) * 500'000;
            return complete > c.resumeMs ? std::max(complete * kMs, burstEndNs) : complete * kMs;
        };
        size_t answers = 0;
        bool answeredAfterResume = false;
        const auto answer = [&](int64_t atNs, int given) {
            const bool first = atNs >= c.resumeMs * kMs && !answeredAfterResume;
            if (first && atNs < (c.resumeMs + c.firstAnswerMs) * kMs)
                return; // still on its way
            answeredAfterResume = answeredAfterResume || first;
            // What the server had taken in by then (a held server only part
            // of what it makes up, in its first answer after it goes on).
            int64_t countedNs = atNs - c.lagMs[answers++ % c.lagMs.size()] * kMs;
            if (first && c.serverHeld)
                countedNs -= 1500 * kMs;
            int written = 0;
            while ((madeMs(written) + 10) * kMs <= countedNs)
                ++written;
            t.observeServer(atNs + c.answerSkewMs * kMs, static_cast<int64_t>(written - given) * 480);
        };
        std::optional<int64_t> last;
        std::vector<std::pair<int, int64_t>> steps; // buffer, step
        std::vector<int> held;                      // buffers given no stamp yet
        // Stamps the held buffers (the last one given `stamp`, when given).
        const auto deliverHeld = [&](std::optional<int64_t> stamp) {
            for (const int h : held) {
                const int64_t at = stamp && h == held.back() ? *stamp : t.stampAt(static_cast<int64_t>(h) * 480);
                if (last && at - *last != 10 * kMs)
                    steps.emplace_back(h, at - *last - 10 * kMs);
                last = at;
            }
            held.clear();
        };
        for (int i = 0; i < 700; ++i) {
            const int64_t read = readNs(i);
            const auto stamp = t.stamp(read, 10 * kMs, 480);
            held.push_back(i);
            if (stamp)
                deliverHeld(stamp);
            if (t.serverCountWanted() || i % 10 == 9)
                answer(read, i + 1);
        }
        EXPECT_TRUE(held.empty()) << c.name << ": buffers still held";
        if (!c.stepMs) {
            EXPECT_TRUE(steps.empty()) << c.name << ": first step " << steps.front().second / kMs << " ms at buffer "
                                       << steps.front().first;
            continue;
        }
        ASSERT_EQ(steps.size(), 1u) << c.name;
        EXPECT_EQ(steps[0].first, 300) << c.name << ": the gap stands where the queue filled";
        EXPECT_EQ(steps[0].second, *c.stepMs * kMs) << c.name;
    }
}

class AudioLog final : public CaptureStreamOutput, public CaptureStreamDelegate {
public:
    void didOutputAudioBuffer(const AudioBuffer& b) override
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(b.channelCount, 2);
        ASSERT_EQ(b.sampleRate, 48000);
        for (int i = 0; i < b.frameCount; ++i) {
            const float v = b.samples[static_cast<size_t>(i) * 2];
            if (std::fabs(v) > 0.05f) {
                if (!firstLoudNs)
                    firstLoudNs = b.timestampNs + static_cast<int64_t>(i) * 1'000'000'000 / b.sampleRate;
                lastLoudNs = b.timestampNs + static_cast<int64_t>(i) * 1'000'000'000 / b.sampleRate;
                peak = std::max(peak, std::fabs(v));
            }
        }
        if (lastEndNs) {
            EXPECT_GE(b.timestampNs, *lastEndNs - 1'000'000) << "buffers follow each other";
        }
        lastEndNs = b.timestampNs + b.durationNs;
        ++buffers;
        cv.notify_all();
    }
    void audioOutputDidFail(const daderuz::base::Error& e) override
    {
        std::lock_guard lock(mutex);
        failure = e.message;
    }

    std::mutex mutex;
    std::condition_variable cv;
    int buffers = 0;
    std::optional<int64_t> firstLoudNs, lastLoudNs, lastEndNs;
    float peak = 0;
    std::string failure;
};

TEST(SystemAudioCapture, AToneOnTheDefaultSinkArrivesStampedWhenItWasPlayed)
{
    DZ_REQUIRE_RIG(daderuz::test::havePulse(), "PulseAudio");
    QTemporaryDir dir;
    const std::string wav = dir.filePath(QStringLiteral("tone.wav")).toStdString();
    ASSERT_EQ(daderuz::test::run("ffmpeg -v error -f lavfi -i sine=frequency=440:sample_rate=48000:duration=0.5 "
                                 "-af volume=4 -ac 2 -y '" + wav + "'"),
              0);

    // No screen output: only the audio source of the stream runs.
    DesktopCaptureBackend backend;
    auto source = backend.makeSystemAudioSource(StreamConfiguration{.capturesAudio = true});
    AudioLog log;
    auto started = source->start([&](const AudioBuffer& b) { log.didOutputAudioBuffer(b); },
                                 [&](const daderuz::base::Error& e) { log.audioOutputDidFail(e); });
    ASSERT_TRUE(started) << started.error().message;
    {
        std::unique_lock lock(log.mutex);
        ASSERT_TRUE(log.cv.wait_for(lock, std::chrono::seconds(5), [&] { return log.buffers > 20; }));
    }
    const int64_t before = base::nowNs();
    ASSERT_EQ(daderuz::test::run("paplay -d sys '" + wav + "'"), 0);
    const int64_t after = base::nowNs();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    source->stop();

    std::lock_guard lock(log.mutex);
    EXPECT_TRUE(log.failure.empty()) << log.failure;
    ASSERT_TRUE(log.firstLoudNs) << "the tone did not arrive";
    EXPECT_GT(log.peak, 0.3f);
    // paplay returns once the sink has played everything, so the tone began
    // between our call and its return less the tone's length.
    EXPECT_GE(*log.firstLoudNs, before - 50 * kMs);
    EXPECT_LE(*log.firstLoudNs, after - 500 * kMs + 50 * kMs);
    EXPECT_NEAR(static_cast<double>(*log.lastLoudNs - *log.firstLoudNs), 500.0 * kMs, 50.0 * kMs);
}

} // namespace

namespace {

TEST(PulseMicrophoneAccess, AccessIsGrantedWhenTheSourceOpens)
{
    DZ_REQUIRE_RIG(daderuz::test::havePulse(), "PulseAudio");
    pulse::PulseMicrophoneAccess access;
    EXPECT_TRUE(access.canRecord("mic"));
    EXPECT_TRUE(access.canRecord("")) << "the default source";
    EXPECT_FALSE(access.canRecord("no-such-source"));
}

} // namespace
