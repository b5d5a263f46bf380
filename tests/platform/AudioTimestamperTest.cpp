// The time stamps of sound buffers (AudioTimestamper): how a run settles,
// follows on through stalls and bursts, and steps only on evidence.
#include "platform/AudioTimestamper.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using daderuz::platform::AudioTimestamper;
using Cause = AudioTimestamper::Correction::Cause;

namespace {

constexpr int64_t kMs = 1'000'000;
constexpr int kStampRate = 48000;
constexpr int64_t kBuffer = 480; // 10 ms

// A timestamper with its caller's side of the holding: the pieces it makes
// ready, each kept by the frame of the sound given where it starts.
class Feed {
public:
    void add(int64_t arrivalNs, int64_t waitedNs, int64_t frames = kBuffer)
    {
        t.add(arrivalNs, waitedNs, frames);
        collect();
    }
    void observe(int64_t nowNs, int64_t framesBeyondGiven)
    {
        t.observeServer(nowNs, framesBeyondGiven);
        collect();
    }
    // Frames of the sound given whose stamps are known.
    [[nodiscard]] int64_t ready() const { return m_ready; }
    // The stamp of the sound given from `frame` on; none: not known, or left out.
    [[nodiscard]] std::optional<int64_t> stampOf(int64_t frame) const
    {
        auto it = m_pieces.upper_bound(frame);
        if (it == m_pieces.begin())
            return std::nullopt;
        --it;
        const auto& [start, piece] = *it;
        if (frame >= start + piece.frames || !piece.stampNs)
            return std::nullopt;
        return *piece.stampNs + (frame - start) * 1'000'000'000 / kStampRate;
    }
    // Where the stamps do not follow on (a microsecond or more): the frame
    // and the step.
    [[nodiscard]] std::vector<std::pair<int64_t, int64_t>> steps() const
    {
        std::vector<std::pair<int64_t, int64_t>> out;
        std::optional<int64_t> endNs;
        for (const auto& [start, piece] : m_pieces) {
            if (!piece.stampNs)
                continue;
            if (endNs && std::llabs(*piece.stampNs - *endNs) >= 1000)
                out.emplace_back(start, *piece.stampNs - *endNs);
            endNs = *piece.stampNs + piece.frames * 1'000'000'000 / kStampRate;
        }
        return out;
    }
    [[nodiscard]] int64_t leftOut() const
    {
        int64_t frames = 0;
        for (const auto& [start, piece] : m_pieces)
            frames += piece.stampNs ? 0 : piece.frames;
        return frames;
    }

    AudioTimestamper t{kStampRate};

private:
    void collect()
    {
        for (const AudioTimestamper::Piece& piece : t.takeReady()) {
            m_pieces[m_ready] = piece;
            m_ready += piece.frames;
        }
    }

    std::map<int64_t, AudioTimestamper::Piece> m_pieces;
    int64_t m_ready = 0;
};

// The one step the stamps took, held against `stepMs` (none: they never
// step): where it stands (frames of the sound given), when it was taken.
std::optional<int64_t> oneStep(const Feed& f, const std::string& name, std::optional<int64_t> stepMs)
{
    const auto steps = f.steps();
    if (!stepMs) {
        EXPECT_TRUE(steps.empty()) << name << ": first step " << steps.front().second / kMs << " ms at buffer "
                                   << steps.front().first / kBuffer;
        return std::nullopt;
    }
    EXPECT_EQ(steps.size(), 1u) << name;
    if (steps.size() != 1)
        return std::nullopt;
    EXPECT_EQ(steps[0].second, *stepMs * kMs) << name;
    return steps[0].first;
}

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
        // The server's answers (asked after the first read): after buffer
        // `first`, `second` frames waited beyond the sound given.
        std::map<size_t, int64_t> answers = {{0, 0}};
    };
    // A stream that joins a burst (a sound server catching up on the time it
    // stood still): 300 ms of sound read within 60 ms, then read as it
    // comes. Its last sample is of now; the run settles once the sound comes
    // at its pace. The server's first answer says most of it still waits,
    // its second (after the burst) that nothing does.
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
        {"a burst at the start is sound of before: the run ends at now", burst, 758, {{0, 234 * 48}, {30, 0}}},
    };
    for (const Case& c : cases) {
        Feed f;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            f.add(s.arrivalMs * kMs, s.waitedMs * kMs);
            if (const auto answer = c.answers.find(i); answer != c.answers.end())
                f.observe(s.arrivalMs * kMs, answer->second);
            const bool stamped = f.ready() >= static_cast<int64_t>(i + 1) * kBuffer;
            EXPECT_EQ(stamped, s.stampMs.has_value()) << c.name << ", buffer " << i;
            if (s.stampMs) {
                EXPECT_EQ(f.stampOf(static_cast<int64_t>(i) * kBuffer), *s.stampMs * kMs) << c.name << ", buffer " << i;
            }
        }
        EXPECT_EQ(f.t.stampAt(0), c.originMs * kMs) << c.name;
        EXPECT_EQ(f.stampOf(0), c.originMs * kMs) << c.name << ": held buffers are stamped from the origin";
    }
}

TEST(AudioTimestamper, SoundStampedBeforeItsStreamBeganIsLeftOut)
{
    // The burst at the start above (a server catching up on the time it
    // stood still): its run begins at 758 ms, and so do the server's
    // answers. The stream began at `beganMs`.
    struct Case {
        int64_t beganMs;
        int64_t leftOutFrames;
        int64_t firstStampMs;
    };
    for (const Case& c : {Case{1000, 242 * 48, 1000}, Case{700, 0, 758}}) {
        Feed f;
        f.t.setStreamBegan(c.beganMs * kMs);
        for (int64_t i = 0; i < 30; ++i) {
            f.add((1002 + 2 * i) * kMs, 10 * kMs);
            if (i == 0)
                f.observe(1002 * kMs, 234 * 48);
        }
        for (int64_t i = 30; i < 60; ++i) {
            f.add((1058 + (i - 29) * 10) * kMs, 10 * kMs);
            if (i == 30)
                f.observe(1068 * kMs, 0);
        }
        EXPECT_EQ(f.ready(), 60 * kBuffer) << "began at " << c.beganMs << " ms";
        EXPECT_EQ(f.leftOut(), c.leftOutFrames) << "began at " << c.beganMs << " ms";
        EXPECT_EQ(f.stampOf(c.leftOutFrames), c.firstStampMs * kMs) << "began at " << c.beganMs << " ms";
        EXPECT_TRUE(f.steps().empty()) << "began at " << c.beganMs << " ms";
    }

    // The same with a reader that reads the burst at the sound's pace for a
    // while (it stood still in it, or a loaded machine): the server held
    // 700 ms of sound made before the stream began at 1000 ms; we read 10 ms
    // every 10 ms for 200 ms, each buffer looking as of now; then the rest
    // comes at once, and the sound as it is made. The server answers after
    // every tenth buffer: from the first (its answers say the rest still
    // waits), or from the first after the burst (its answer to the question
    // asked after our first read came behind the burst it was sending). The
    // stale sound is left out, the run steps never.
    for (const int64_t firstAnswer : {0, 90}) {
        const std::string name = "a burst at the start read at its pace, the server's first answer after buffer " +
                                 std::to_string(firstAnswer);
        Feed f;
        f.t.setStreamBegan(1000 * kMs);
        const auto madeBy = [](int64_t ms) { return (ms - 300) * kStampRate / 1000; };
        int64_t given = 0;
        const auto read = [&](int64_t arrivalUs, int64_t waitedMs) {
            f.add(arrivalUs * 1000, waitedMs * kMs);
            if ((given += kBuffer) % (10 * kBuffer) == kBuffer && given > firstAnswer * kBuffer)
                f.observe(arrivalUs * 1000, madeBy(arrivalUs / 1000) - given);
        };
        for (int64_t i = 0; i < 20; ++i)
            read((1010 + 10 * i) * 1000, 10);
        for (int64_t k = 20; k < 90; ++k)
            read(1'200'000 + (k - 20) * 100, (90 - k) * 10);
        for (int64_t j = 90; j < 400; ++j)
            read((310 + 10 * j) * 1000, 10);
        EXPECT_EQ(f.leftOut(), 70 * kBuffer) << name << ": the sound made before the stream began";
        EXPECT_EQ(f.stampOf(70 * kBuffer), 1000 * kMs) << name;
        oneStep(f, name, std::nullopt);
    }
}

TEST(AudioTimestamper, ARunStaysContinuousThroughLateReadsAndBurstsAndStepsOnlyOnEvidence)
{
    // 700 buffers of 10 ms (480 frames at 48 kHz). Buffer i began at
    // 1000 + 10 i ms plus `shiftMs` (sound the server lost or never made, or
    // a clock apart) and is read at `readMs` (by default as it completes,
    // alone) having waited `waitedMs` (by default its own length). After
    // the first and every tenth buffer the server's answer says how much it
    // had written by `serverMs` (by default the time it is read).
    struct Case {
        const char* name;
        std::function<int64_t(int)> shiftMs;
        std::function<std::optional<int64_t>(int)> readMs;
        std::function<std::optional<int64_t>(int)> serverMs;
        std::optional<int64_t> stepMs; // the one step the stamps take; none: they never step
        Cause cause = Cause::serverBehind;
        std::optional<int> stepAt = {}; // the buffer it comes before, where known
        std::function<int64_t(int)> waitedMs = [](int) -> int64_t { return 10; };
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
    // The run's estimates from buffer 10 on 6 ms before the stamps (which
    // settled on the first few): within the drift tolerance, so they stay.
    const auto earlier = [](int i) -> int64_t { return i >= 10 ? 16 : 10; };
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
        {"the same with the run's estimates 6 ms before its stamps", none, stalled, staleAnswer, std::nullopt,
         Cause::serverBehind, std::nullopt, earlier},
        // A slow reader (a loaded machine): the backlog is read at twice its
        // pace, our thread then stands still 400 ms 2 s into it, and the
        // rest comes at four times its pace. While it reads, the server's
        // answers say how far behind it is: nothing was lost.
        {"a backlog of 3 s read slowly, our thread standing still in it", none,
         [&](int i) -> std::optional<int64_t> {
             const int64_t c = completeMs(i);
             if (c < 2000)
                 return std::nullopt;
             if (c < 4000)
                 return 5000 + (c - 2000) / 2;
             if (c < 4400)
                 return 6400;
             return std::max(c, 6400 + (c - 4400) / 4);
         },
         asMade, std::nullopt},
        {"a clock 15 ms apart, within the tolerance", [](int i) -> int64_t { return i >= 150 ? 15 : 0; }, asMade,
         asMade, std::nullopt},
        {"the server's count falls behind by 50 ms: the stamps move on by it after two windows",
         [](int i) -> int64_t { return i >= 150 ? 50 : 0; }, asMade, asMade, 50},
        {"no sound for 200 ms (a sink suspended, a server that skipped): a gap where the sound stopped",
         [](int i) -> int64_t { return i >= 150 ? 200 : 0; }, asMade, asMade, 200, Cause::serverStopped, 150},
        {"no sound for 4 s, the run's estimates 6 ms before its stamps: a gap of 4 s where the sound stopped",
         [](int i) -> int64_t { return i >= 150 ? 4000 : 0; }, asMade, asMade, 4000, Cause::serverStopped, 150,
         earlier},
        {"a clock running ahead: the stamps move back", [](int i) -> int64_t { return i >= 150 ? -40 : 0; }, asMade,
         asMade, -40, Cause::clockAhead},
        // The server stood still 150 ms and then sent what it held a buffer
        // at a time, each read as it came (it looks late: a gap suspected at
        // buffer 150, the sound after it at its place again), and its sink
        // was suspended 4 s from buffer 200, 350 ms on, while that gap still
        // settled: the gap is where the sound stopped, after 4 s without
        // sound, and the sound after the suspension stands at its time.
        // (Held on as the first gap's sound, the sound after it stood where
        // the sound stopped until that gap settled, and the stamps stepped
        // there, "after 0.0 s without sound".)
        {"a gap suspected, then no sound for 4 s while it settles: the gap where the sound stopped",
         [](int i) -> int64_t { return i >= 200 ? 4000 : 0; },
         [&](int i) -> std::optional<int64_t> {
             if (i >= 150 && i < 165)
                 return completeMs(164) + (i - 150) / 5;
             return std::nullopt;
         },
         asMade, 4000, Cause::serverStopped, 200},
        // The last 30 ms before a suspension sent 110 ms late, as the server
        // suspends: one gap of 4 s after them, they at their place.
        {"the last sound before 4 s of none sent late: one gap, after it",
         [](int i) -> int64_t { return i >= 153 ? 4000 : 0; },
         [&](int i) -> std::optional<int64_t> {
             if (i >= 150 && i < 153)
                 return completeMs(152) + 110 + (i - 150) / 5;
             return std::nullopt;
         },
         asMade, 4000, Cause::serverStopped, 153},
        // The server stood still twice in a row, the second time before the
        // sound after the first came back to its place (40 ms late still):
        // nothing was lost, nothing steps.
        {"a server standing still twice in a row", none,
         [&](int i) -> std::optional<int64_t> {
             if (i >= 150 && i < 170)
                 return completeMs(169) + 40 + (i - 150) / 5;
             if (i >= 170 && i < 185)
                 return completeMs(184) + 40 + (i - 170) / 5;
             return std::nullopt;
         },
         asMade, std::nullopt},
    };
    for (const Case& c : cases) {
        Feed f;
        const auto madeMs = [&](int i) { return 1000 + 10 * i + c.shiftMs(i); };
        for (int i = 0; i < 700; ++i) {
            const int64_t readMs = c.readMs(i).value_or(madeMs(i) + 10);
            f.add(readMs * kMs, c.waitedMs(i) * kMs);
            if (i != 0 && i % 10 != 9 && !c.serverMs(i))
                continue;
            // What the server had written by its answer: whole buffers.
            const int64_t serverMs = c.serverMs(i).value_or(readMs);
            int written = 0;
            while (madeMs(written) + 10 <= serverMs)
                ++written;
            f.observe(readMs * kMs, static_cast<int64_t>(written - (i + 1)) * kBuffer);
        }
        EXPECT_EQ(f.ready(), 700 * kBuffer) << c.name << ": sound still held";
        EXPECT_EQ(f.t.stampAt(0), (1000 + c.stepMs.value_or(0)) * kMs) << c.name;
        const auto stepFrame = oneStep(f, c.name, c.stepMs);
        if (!stepFrame)
            continue;
        // Judged within three windows of the change, or where it is known.
        const int64_t at = *stepFrame / kBuffer;
        if (c.stepAt) {
            EXPECT_EQ(at, *c.stepAt) << c.name;
        }
        EXPECT_GE(at, 150) << c.name;
        EXPECT_LT(at, 150 + 300) << c.name;
        const auto correction = f.t.takeCorrection();
        ASSERT_TRUE(correction) << c.name;
        EXPECT_EQ(correction->cause, c.cause) << c.name;
        EXPECT_EQ(correction->stepNs, *c.stepMs * kMs) << c.name << ": the length told";
        if (c.cause == Cause::serverStopped) {
            // (Less what came late before the stop, as no sound was read.)
            EXPECT_GT(correction->stalledNs, *c.stepMs * kMs / 2) << c.name << ": the time without sound told";
        }
    }
}

TEST(AudioTimestamper, TheServersCountStepsTheStampsOnlyAfterTwoLateWindowsInARowByTheLesser)
{
    // Buffers of 10 ms read as they complete (the estimates on time); the
    // server answers after every tenth, its count lagging its answer by the
    // lag of the window of answers it falls in (windows of 1 s of its
    // count: 11 answers).
    struct Case {
        const char* name;
        std::vector<int64_t> lagMs; // per window
        std::optional<int64_t> stepMs;
    };
    const Case cases[] = {
        {"one late window alone", {0, 0, 200, 0, 0}, std::nullopt},
        {"late windows not in a row", {0, 200, 0, 200, 0}, std::nullopt},
        {"two late windows in a row", {0, 0, 200, 200}, 200},
        {"two late windows, the lesser first", {0, 0, 200, 300}, 200},
        {"two late windows, the lesser second", {0, 0, 300, 200}, 200},
        {"lags within the tolerance", {0, 15, 20, 15, 20}, std::nullopt},
    };
    for (const Case& c : cases) {
        Feed f;
        int answers = 0;
        int i = 0;
        for (; answers < static_cast<int>(c.lagMs.size()) * 11; ++i) {
            const int64_t readMs = 1010 + 10 * i;
            f.add(readMs * kMs, 10 * kMs);
            if (i == 0)
                f.observe(readMs * kMs, 0); // the answer to the question asked after the first read
            if (i >= 20 && i % 10 == 9)
                f.observe((readMs + c.lagMs[static_cast<size_t>(answers++ / 11)]) * kMs, 0);
        }
        // A step shows in the sound given after it.
        f.add((1010 + 10 * i) * kMs, 10 * kMs);
        (void)oneStep(f, c.name, c.stepMs);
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
        Feed f;
        int64_t lostMs = 0;
        for (int i = 0; i < 12; ++i) {
            const int64_t beganMs = 1000 + 10 * i + lostMs;
            const int64_t lateMs = i > holeAfter && i <= holeAfter + 5 ? 25 : 0;
            f.add((beganMs + 10 + lateMs) * kMs, 10 * kMs);
            if (i == 0)
                f.observe((beganMs + 10) * kMs, 0); // the answer to the question asked after the first read
            if (i == holeAfter) {
                f.t.skip(1440);
                lostMs = 30;
            }
        }
        ASSERT_EQ(f.ready(), 12 * kBuffer) << "hole after buffer " << holeAfter;
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(f.stampOf(i * kBuffer), (1000 + 10 * i + (i > holeAfter ? 30 : 0)) * kMs)
                << "hole after buffer " << holeAfter << ", buffer " << i;
        EXPECT_EQ(f.t.stampAt(0), 1000 * kMs) << "hole after buffer " << holeAfter;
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
        // From buffer 10 on the estimates stand this much before the stamps
        // (which settled on the first few), within the drift tolerance.
        int64_t earlierMs = 0;
    };
    const Case cases[] = {
        {"a reader held 3 s past a queue of 2 s: 1 s lost where the queue filled", 5000, 1000, false, 0,
         {7, 3, 0, 5, 1}, 0, 1000},
        {"the same, the server's first answer 50 ms behind the burst", 5000, 1000, false, 50, {0, 3, 7, 5, 1}, 0, 1000},
        {"the same, the server's answers 4 ms apart from its sound: the sound gives the length", 5000, 1000, false, 0,
         {7, 3, 0, 5, 1}, 4, 1000},
        {"the same, the run's estimates 6 ms before its stamps: the sound after the gap stands as the sound before",
         5000, 1000, false, 0, {7, 3, 0, 5, 1}, 0, 1000, 6},
        {"a reader held 1.9 s, within the queue: nothing lost", 3900, 0, false, 0, {7, 3, 0, 5, 1}, 0, std::nullopt},
        {"a server held 3 s: a burst, its first answer behind, nothing lost", 5000, 0, true, 0, {7, 3, 0, 5, 1}, 0,
         std::nullopt},
    };
    for (const Case& c : cases) {
        Feed f;
        f.t.setServerQueue(96000);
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
            f.observe(atNs + c.answerSkewMs * kMs, static_cast<int64_t>(written - given) * kBuffer);
        };
        for (int i = 0; i < 700; ++i) {
            const int64_t read = readNs(i);
            f.add(read, (10 + (i >= 10 ? c.earlierMs : 0)) * kMs);
            if (i == 0)
                f.observe(read, 0); // the answer to the question asked after the first read
            else if (f.t.serverCountWanted() || i % 10 == 9)
                answer(read, i + 1);
        }
        EXPECT_EQ(f.ready(), 700 * kBuffer) << c.name << ": sound still held";
        const auto stepFrame = oneStep(f, c.name, c.stepMs);
        if (!stepFrame)
            continue;
        // The place comes from the server's answer: as far off as its time.
        EXPECT_NEAR(*stepFrame, 300 * kBuffer, c.answerSkewMs * kStampRate / 1000)
            << c.name << ": the gap stands where the queue filled";
        const auto correction = f.t.takeCorrection();
        ASSERT_TRUE(correction) << c.name;
        EXPECT_EQ(correction->cause, Cause::serverDropped) << c.name;
        EXPECT_EQ(correction->stepNs, *c.stepMs * kMs) << c.name << ": the length told";
    }
}

} // namespace
