// Sound on its time when the sound server makes none for a while or drops
// what we did not read: recordings through the recorder as the application
// makes them (screen, system audio and microphone), the test tone
// (ToneCheck.h) played into the "sys" sink and the microphone's source, a
// parec copy of each source as the truth (ToneRecording.h), on servers of
// their own (SoundTimingRigs), so the suspended sink and the held thread are
// nobody else's.
// - The system sink, or the microphone's source, suspended for 4 s
//   mid-recording: the server makes no sound for it meanwhile, and a
//   reader of its monitor gets none. The track is silent exactly then (on
//   the process clock: to within 5 ms of the server's answers to the
//   requests that suspended it and let it go), its tone at its time on both
//   sides (the sound after it where the sound before it stood, to 2 ms,
//   against when a timed copy says each was made), the loss logged there
//   with its length; the other track runs through.
// - One stream's thread held longer than the server's queue for it holds
//   (about 22 s of 16-bit stereo at 48 kHz, 24 s at 44.1 kHz): the server
//   keeps what it queued and drops what comes while the queue is full. The
//   held track breaks once, a silence where the queue filled, as long as
//   the loss, which the log tells there and with that length; the tone after
//   it stands at its time, against parec's copy of the source as against
//   its own tone, and where the sound before the hold stood against when a
//   timed copy says each was made; the other track runs through.
// - The microphone unplugged and plugged back, or the default sink
//   unplugged, while the system audio records: the system audio stays on
//   the sink it records, or goes on with the default sink's monitor; it
//   never records the microphone.
#include "TimedCopy.h"
#include "ToneRecording.h"

#include "base/Clock.h"
#include "base/EventPump.h"
#include "record/RecordEngine.h"
#include "record/RecordingStateManager.h"
#include "support/MediaCheck.h"
#include "support/OwnSoundServer.h"
#include "support/RecordingDriver.h"
#include "support/TestEnv.h"
#include "support/ThreadHold.h"

#include <gtest/gtest.h>
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using namespace daderuz;
using namespace daderuz::test;
namespace fs = std::filesystem;

namespace {

// For each of `atSec` (track times), where the track stands against its
// truth there: the truth's time of the tone found at that place less the
// track's. Empty where the tone cannot be placed.
std::vector<double> shiftsAgainstTruth(const fs::path& folder, const StallTrack& track, const std::vector<double>& atSec)
{
    const auto decoded = test::decodeMono(folder / track.file, track.rate);
    const std::vector<float> pcm(decoded.begin(), decoded.end());
    const std::vector<float> truth = test::rawFloats(track.truthFile.toStdString());
    const double truthSec = static_cast<double>(truth.size()) / track.rate;
    constexpr double kSpanSec = 0.2;
    const TestTone tone;
    // The truth runs through: one offset, found in its middle, places any
    // stretch of the tone in it (to within a lap of the sweep).
    const auto truthMiddle = test::toneOffsetAt(truth, track.rate, truthSec / 2, kSpanSec);
    if (!truthMiddle)
        return {};
    std::vector<double> shifts;
    for (const double at : atSec) {
        const auto inTrack = test::toneOffsetAt(pcm, track.rate, at, kSpanSec);
        if (!inTrack)
            return {};
        double truthAt = std::fmod(at + *inTrack - *truthMiddle, tone.sweepLapSec);
        while (truthAt + tone.sweepLapSec + kSpanSec < truthSec)
            truthAt += tone.sweepLapSec;
        while (truthAt < 0)
            truthAt += tone.sweepLapSec;
        const auto inTruth = test::toneOffsetAt(truth, track.rate, truthAt, kSpanSec);
        if (!inTruth)
            return {};
        // Offsets are tone time less own time: the shift is the truth's own
        // time less the track's for the same tone, within half a lap.
        double shift = std::fmod(*inTrack - *inTruth, tone.sweepLapSec);
        if (shift > tone.sweepLapSec / 2)
            shift -= tone.sweepLapSec;
        if (shift < -tone.sweepLapSec / 2)
            shift += tone.sweepLapSec;
        shifts.push_back(shift);
    }
    return shifts;
}

// When a request to the sound server was sent and when its answer came, on
// the process clock: the server did it in between.
struct Timed {
    int64_t beganNs = 0;
    int64_t endedNs = 0;
};

// Suspends (or resumes) a sink or a source of the server that PULSE_SERVER
// names, through a connection made beforehand, so that only the request and
// its answer lie between the two times (pactl took 60 to 590 ms on loaded
// cores, most of it starting and connecting).
Timed suspend(bool sink, const char* name, bool suspended)
{
    Timed t;
    std::unique_ptr<pa_mainloop, decltype(&pa_mainloop_free)> loop(pa_mainloop_new(), &pa_mainloop_free);
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop.get()), "daderuz-test-suspend");
    EXPECT_GE(pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr), 0);
    while (pa_context_get_state(context) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(pa_context_get_state(context)))
        pa_mainloop_iterate(loop.get(), 1, nullptr);
    EXPECT_EQ(pa_context_get_state(context), PA_CONTEXT_READY) << "cannot reach the sound server";
    int result = -1;
    const auto done = [](pa_context*, int success, void* out) { *static_cast<int*>(out) = success; };
    t.beganNs = base::nowNs();
    pa_operation* op = sink ? pa_context_suspend_sink_by_name(context, name, suspended, done, &result)
                            : pa_context_suspend_source_by_name(context, name, suspended, done, &result);
    while (op && pa_operation_get_state(op) == PA_OPERATION_RUNNING)
        pa_mainloop_iterate(loop.get(), 1, nullptr);
    t.endedNs = base::nowNs();
    if (op)
        pa_operation_unref(op);
    EXPECT_EQ(result, 1) << (suspended ? "suspending " : "resuming ") << name;
    pa_context_disconnect(context);
    pa_context_unref(context);
    return t;
}

// The track's sound before a gap and after it (and at `endSec`, if any)
// against when the copy's same sound was made (msAgainstMade): how far the
// gap moved it, in ms, after and at the end; empty where the tone cannot be
// placed. Printed for the run's record.
std::vector<double> movedByTheGap(const fs::path& folder, const StallTrack& track, const TimedCopy& timed,
                                  const std::vector<double>& atSec)
{
    const auto decoded = test::decodeMono(folder / track.file, track.rate);
    const std::vector<float> pcm(decoded.begin(), decoded.end());
    const std::vector<float> copy = timed.samples();
    const int64_t startNs =
        record::RecordingStateManager::shared().sourceRecordingTime().convertScale(1'000'000'000).value;
    std::vector<double> ms;
    for (const double at : atSec) {
        const auto against = msAgainstMade(pcm, copy, timed, track.rate, at, startNs);
        if (!against)
            return {};
        ms.push_back(*against);
    }
    std::printf("%s: against when the sound was made (a timed copy), the tone at %.2f s stands %.3f ms;", track.what,
                atSec[0], ms[0]);
    for (size_t k = 1; k < ms.size(); ++k)
        std::printf(" %s it moved %.3f ms", k == 1 ? "after the gap" : "at the end", ms[k] - ms[0]);
    std::printf("\n");
    std::vector<double> moved;
    for (size_t k = 1; k < ms.size(); ++k)
        moved.push_back(ms[k] - ms[0]);
    return moved;
}

struct NoSoundCase {
    const char* name;
    const char* track;  // the track whose source makes no sound, as the log names it
    bool sink;          // a sink is suspended (else a source)
    const char* device; // which
    const char* copied; // the source a copy of it reads
};

void PrintTo(const NoSoundCase& c, std::ostream* out) { *out << c.name; }

using SoundSuspended = ToneRecording<NoSoundCase>;

TEST_P(SoundSuspended, TheTrackIsSilentWhileItsSourceMadeNoSoundAndTheToneAfterItStandsAtItsTime)
{
    const NoSoundCase& c = GetParam();
    const std::vector<StallTrack> tracks = toneTracks(m_dir);
    TimedCopy timed;
    const StallTrack& stopped = std::string_view(tracks[0].what) == c.track ? tracks[0] : tracks[1];
    ASSERT_TRUE(timed.start(c.copied, stopped.rate));
    const auto folder = recordTone(tracks);
    ASSERT_TRUE(folder);
    const Timed stop = suspend(c.sink, c.device, true);
    test::pumpFor(4000);
    const Timed go = suspend(c.sink, c.device, false);
    test::pumpFor(4000);
    const std::string log = stopAndReadLog(*folder);
    timed.stop();
    std::printf("no sound from %.4f-%.4f s to %.4f-%.4f s into the recording\n", movieSec(stop.beganNs),
                movieSec(stop.endedNs), movieSec(go.beganNs), movieSec(go.endedNs));

    for (const StallTrack& track : tracks) {
        SCOPED_TRACE(track.what);
        const JudgedTrack judged = judgeTrack(*folder, track, log);
        ASSERT_GE(judged.report.firstSec, 0) << "the tone is recorded: " << judged.report.refused;
        // A track joins with its stream's first sound (TestEnv.h), then the
        // tone runs to the end.
        EXPECT_LT(judged.report.firstSec, test::kTrackJoinBoundSec) << "the track joins at the start" << judged.seen;
        EXPECT_GT(judged.report.lastSec, judged.trackSec - 0.5) << "the tone lasts to the track's end" << judged.seen;
        if (std::string_view(track.what) != c.track) {
            EXPECT_TRUE(breaksBeyondASampleTurn(judged.report).empty()) << judged.seen;
            EXPECT_TRUE(judged.losses.empty()) << judged.seen;
            continue;
        }
        // One break: the silence while no sound was made, on the process
        // clock where the requests put it (to within 5 ms of each),
        // the tone on both sides of it at its time.
        const std::vector<ToneBreak> breaks = breaksBeyondASampleTurn(judged.report);
        ASSERT_EQ(breaks.size(), 1u) << judged.seen;
        const ToneBreak& gap = breaks.front();
        EXPECT_TRUE(gap.silent) << judged.seen;
        // Where the silence begins, 20 ms: a sink that suspends drops the
        // block it rendered ahead (parec's copy skips 10 ms of the tone
        // there), and a source's sound stands up to a block early, as all of
        // it does (the server renders ahead; we ask for blocks of 10 ms):
        // measured 4.8 and 5.3 ms before the request, 13.5 ms on 2 busy
        // cores. The tone after it, 5 ms late at most (measured: within 2 ms
        // of the answer) and, as a source's sound stands, a block early at
        // most (measured 1.1-5.2 ms before the request on 2 busy cores).
        constexpr double kOnTimeSec = 0.005;
        constexpr double kBlockSec = 0.010;
        constexpr double kStoppedSec = 0.020;
        EXPECT_GT(gap.atSec, movieSec(stop.beganNs) - kStoppedSec)
            << "the silence begins where the sound stopped" << judged.seen;
        EXPECT_LT(gap.atSec, movieSec(stop.endedNs) + kStoppedSec)
            << "the silence begins where the sound stopped" << judged.seen;
        const double endSec = gap.atSec + gap.silentSec;
        EXPECT_GT(endSec, movieSec(go.beganNs) - kBlockSec) << "the tone comes back at its time" << judged.seen;
        // A source's sink played on meanwhile: the tone after the silence
        // goes on at its own time, as it stood before (measured: within
        // 0.4 ms), which judges where the sound after the silence stands.
        // When it comes back is the server's: a source let go takes in its
        // master's next block, which may begin up to a block after the
        // server's answer (the silence ended 5.02 ms after it on loaded
        // cores, the tone after it 0.001 ms from its place). A suspended
        // sink held its player too: its tone goes on where it stopped, so
        // only the end of the silence tells its place.
        if (!c.sink) {
            EXPECT_LT(std::fabs(gap.netJumpMs), 2.0) << "the tone after the silence at its time" << judged.seen;
            EXPECT_LT(endSec, movieSec(go.endedNs) + kBlockSec + kOnTimeSec)
                << "the tone comes back at its time" << judged.seen;
        } else {
            EXPECT_LT(endSec, movieSec(go.endedNs) + kOnTimeSec) << "the tone comes back at its time" << judged.seen;
        }
        // The loss is logged there, as long.
        ASSERT_EQ(judged.losses.size(), 1u) << judged.seen;
        const LoggedLoss& loss = judged.losses.front();
        EXPECT_TRUE(loss.byTheServer) << loss.line;
        // Named for what happened: no sound was made (not sound lost in the
        // server, nor a clock running slow).
        EXPECT_NE(loss.line.find("the sound server made no sound"), std::string::npos) << loss.line;
        EXPECT_LT(std::fabs(loss.atSec - gap.atSec), 0.01) << "the loss is logged at its place" << judged.seen;
        EXPECT_LT(std::fabs(loss.sec - gap.silentSec), 0.01) << "the loss is logged with its length" << judged.seen;
        // The sound after the silence stands where the sound before it
        // stood, against when each was made (a copy timed on the process
        // clock: a suspended sink's own copy has no time line across it).
        const auto moved = movedByTheGap(*folder, track, timed, {gap.atSec - 0.6, endSec + 0.3});
        ASSERT_EQ(moved.size(), 1u) << "the tone's place found in the track and the timed copy" << judged.seen;
        EXPECT_LT(std::fabs(moved[0]), 2.0) << "the sound after the silence where the sound before it stood"
                                            << judged.seen;
    }
}

INSTANTIATE_TEST_SUITE_P(
    , SoundSuspended,
    ::testing::Values(NoSoundCase{"SystemSink", "System audio", true, "sys", "sys.monitor"},
                      NoSoundCase{"MicrophoneSource", "Microphone sound", false, "mic", "mic"}),
    [](const ::testing::TestParamInfo<NoSoundCase>& info) { return std::string(info.param.name); });

struct HeldReaderCase {
    const char* name;
    const char* thread; // the stream's thread
    const char* track;  // its track, as the log names it
    const char* source; // what it records
    // Longer than the server's queue for either stream holds (21.8 s and
    // 23.8 s of 16-bit stereo, and what was on its way to us).
    int heldMs;
};

void PrintTo(const HeldReaderCase& c, std::ostream* out) { *out << c.name; }

using ReaderHeldPastTheServerQueue = ToneRecording<HeldReaderCase>;

TEST_P(ReaderHeldPastTheServerQueue, TheLossIsAGapWhereTheQueueFilledAndTheSoundAfterItStandsAtItsTime)
{
    const HeldReaderCase& held = GetParam();
    const std::vector<StallTrack> tracks = toneTracks(m_dir);
    TimedCopy timed;
    const StallTrack& heldTrack = std::string_view(tracks[0].what) == held.track ? tracks[0] : tracks[1];
    ASSERT_TRUE(timed.start(held.source, heldTrack.rate));
    const record::RecordingConfig config = startTone(tracks);
    ASSERT_FALSE(HasFailure());

    test::ThreadHold threads;
    const auto folder = startRecording(config);
    ASSERT_TRUE(folder);
    test::pumpFor(2000);
    const int64_t holdNs = base::nowNs();
    ASSERT_EQ(threads.hold({held.thread}), 1) << "the thread to hold is not there, or could not be stopped "
                                              << threads.failure();
    test::pumpFor(held.heldMs);
    threads.release();
    test::pumpFor(3000);
    const std::string log = stopAndReadLog(*folder);
    timed.stop();

    for (const StallTrack& track : tracks) {
        SCOPED_TRACE(track.what);
        const JudgedTrack judged = judgeTrack(*folder, track, log);
        ASSERT_GE(judged.report.firstSec, 0) << "the tone is recorded: " << judged.report.refused;
        // (A track joins with its stream's first sound, as TestEnv.h tells.)
        EXPECT_GT(judged.report.lastSec - judged.report.firstSec, judged.trackSec - test::kTrackJoinBoundSec)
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
        // repeated by more than the drift bound, nothing else in the track
        // but a turn of a sample that leaves the tone on its time, as on the
        // track not held.
        for (size_t k = 1; k < judged.report.breaks.size(); ++k) {
            const test::ToneBreak& after = judged.report.breaks[k];
            if (isASampleTurn(after))
                continue;
            EXPECT_LT(after.atSec, gap.atSec + gap.silentSec + 0.5) << "a break later than the gap's correction" << judged.seen;
            EXPECT_LT(after.silentSec, 0.010) << judged.seen;
            EXPECT_LT(std::fabs(after.netJumpMs), 3.0) << judged.seen;
        }
        // The sound after the gap stands at the time it was made, as the
        // sound before it stood (its length measured against the estimates
        // before the stall, which carry the sink's clock's drift from ours:
        // 40 ppm measured, 1 ms in 25 s). A length from the server's count
        // against its clock moved it by up to 5 ms; one against the stamps,
        // 5.5 to 10.8 ms.
        EXPECT_LT(std::fabs(gap.netJumpMs), 2.0) << "the tone after the gap moved" << judged.seen;
        ASSERT_EQ(judged.losses.size(), 1u) << judged.seen;
        const LoggedLoss& loss = judged.losses.front();
        EXPECT_NE(loss.line.find("sound server dropped"), std::string::npos) << loss.line;
        std::printf("%s: loss logged at %.4f s, %.1f ms; the track's silence at %.4f s, %.1f ms; the tone after it "
                    "moved %.3f ms\n",
                    track.what, loss.atSec, loss.sec * 1000, gap.atSec, gap.silentSec * 1000, gap.netJumpMs);
        // Its place: where the server's queue filled. The silence the check
        // finds may begin before it by the pieces the queue took in at the
        // brim (about 10 ms in all) and the coded edge: 12.9 ms seen on 2
        // busy cores, where the tone after the gap stood 1.1 ms from
        // parec's copy.
        EXPECT_LT(loss.atSec - gap.atSec, 0.02) << "the loss is logged at its place" << judged.seen;
        EXPECT_GT(loss.atSec - gap.atSec, -0.01) << "the loss is logged at its place" << judged.seen;
        // And that place is where the queue filled, to the server's moment:
        // the sound on each side of the gap is the tone of its own time.
        const test::GapSides sides = test::gapSides(judged.pcm, track.rate, loss.atSec, loss.atSec + loss.sec);
        ASSERT_TRUE(sides.found) << "the tone after the gap found" << judged.seen;
        std::printf("%s: the tone of its time, its likeness (%%) in 10 ms windows out from the gap:%s\n", track.what,
                    sides.describe().c_str());
        for (const auto& side : {sides.before, sides.after})
            for (const double like : side)
                EXPECT_GT(like, test::kLikeTheToneOfItsTime)
                    << "sound of another time beside the gap:" << sides.describe() << judged.seen;
        // Against parec's copy: the track's time of the tone less the
        // copy's, just before the gap, right after it and at the track's
        // end, the same.
        const std::vector<double> at = {gap.atSec - 0.6, gap.atSec + gap.silentSec + 0.3, judged.report.lastSec - 0.5};
        const auto shifts = shiftsAgainstTruth(*folder, track, at);
        ASSERT_EQ(shifts.size(), 3u) << "the tone's place found in the track and the truth" << judged.seen;
        std::printf("%s: against parec's copy the tone after the gap stands %.3f ms, at the end %.3f ms from where "
                    "it stood before it\n",
                    track.what, (shifts[1] - shifts[0]) * 1000, (shifts[2] - shifts[0]) * 1000);
        EXPECT_LT(std::fabs(shifts[1] - shifts[0]), 0.002) << "the sound after the gap at its time" << judged.seen;
        EXPECT_LT(std::fabs(shifts[2] - shifts[0]), 0.002) << "the sound to the end at its time" << judged.seen;
        // A copy's own time line is the sink's clock, not ours: the null
        // sinks here make 40-46 ppm more sound than CLOCK_MONOTONIC says
        // (with the player's deep buffer), so the sound the queue kept ran
        // 0.9-1.2 ms from the clock by the gap and the copy 1.0-1.6 ms from
        // the sound placed by the clock after it. That took most of the
        // bound above one way, and let a length 3 ms off through the other.
        // Against when it was made (a copy timed on the process clock), the
        // sound after the gap and at the end stands where the sound before
        // the hold stood, the time the gap's length is measured from.
        const auto moved = movedByTheGap(*folder, track, timed, {movieSec(holdNs) - 0.5, at[1], at[2]});
        ASSERT_EQ(moved.size(), 2u) << "the tone's place found in the track and the timed copy" << judged.seen;
        EXPECT_LT(std::fabs(moved[0]), 2.0) << "the sound after the gap where the sound before the hold stood"
                                            << judged.seen;
        EXPECT_LT(std::fabs(moved[1]), 2.0) << "the sound to the end where the sound before the hold stood"
                                            << judged.seen;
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
    ::testing::Values(HeldReaderCase{"SystemAudioThreadFor27s", "CaptureAudio", "System audio", "sys.monitor", 27000},
                      HeldReaderCase{"MicrophoneThreadFor30s", "audioQueue", "Microphone sound", "mic", 30000}),
    [](const ::testing::TestParamInfo<HeldReaderCase>& info) { return std::string(info.param.name); });

// A microphone unplugged and plugged back (its source unloaded and loaded
// again) while the system audio records: the server then makes the source
// that came back its default, and moves there every record stream on the
// default it had meanwhile (the system sink's monitor) that may move:
// parec's copy of the monitor carries the microphone's tone from then on
// (0.5-0.6 s away from the system's here, where the players began; 5 s on
// another machine fits it), and a stream moved there got no sound for a while
// (a silence of 0.88 s seen, logged as sound the server lost). The
// system audio is what the system sink plays, wherever the
// default source goes: its tone runs through at its time, to a sample turn,
// nothing lost, nothing logged, the user told nothing. (The microphone's own
// track across its gap: SoundRejoin.)
using DeviceUnplugged = ToneRecording<int>;

TEST_F(DeviceUnplugged, AMicrophonePluggedBackLeavesTheSystemAudioOnItsSinkAndItsToneAtItsTime)
{
    const std::vector<StallTrack> tracks = toneTracks(m_dir);
    const auto folder = recordTone(tracks);
    ASSERT_TRUE(folder);
    const int64_t unplugNs = base::nowNs();
    ASSERT_EQ(test::run("pactl unload-module " + std::to_string(std::exchange(m_micSource, -1))), 0);
    test::pumpFor(4000);
    const int64_t plugNs = base::nowNs();
    m_micSource = OwnSoundServer::loadModule("module-remap-source source_name=mic master=micsrc.monitor");
    ASSERT_GE(m_micSource, 0);
    const int64_t pluggedNs = base::nowNs();
    test::pumpFor(4000);
    const std::string log = stopAndReadLog(*folder);
    std::printf("the microphone unplugged from %.3f s, plugged back from %.3f s to %.3f s into the recording\n",
                movieSec(unplugNs), movieSec(plugNs), movieSec(pluggedNs));

    const StallTrack& system = tracks.front();
    const JudgedTrack judged = judgeTrack(*folder, system, log);
    ASSERT_GE(judged.report.firstSec, 0) << "the tone is recorded: " << judged.report.refused;
    EXPECT_LT(judged.report.firstSec, test::kTrackJoinBoundSec) << "the track joins at the start" << judged.seen;
    EXPECT_GT(judged.report.lastSec, judged.trackSec - 0.5) << "the tone lasts to the track's end" << judged.seen;
    EXPECT_TRUE(breaksBeyondASampleTurn(judged.report).empty()) << "the tone runs through at its time" << judged.seen;
    EXPECT_TRUE(judged.losses.empty()) << judged.seen;
    EXPECT_EQ(log.find("System audio is not recorded from"), std::string::npos) << "the system audio never went";
    EXPECT_EQ(noticesOf("system_audio_not_recorded"), 0) << m_notices.join(QStringLiteral(" | ")).toStdString();
}

// The default sink unplugged (a headset; its sink unloaded) while the system
// audio records it: the server moves the player to the sink that is the
// default then, and would move a record stream of the headset's monitor to
// the default source, the microphone. The system audio is missing while no
// sink was recorded, then records the new default sink's monitor: one
// silence, the tone after it at its time, never the microphone's.
TEST_F(DeviceUnplugged, TheDefaultSinkUnpluggedTheSystemAudioGoesOnWithTheNewDefaultSinkNeverTheMicrophone)
{
    const int headset = OwnSoundServer::loadModule("module-null-sink sink_name=headset");
    ASSERT_GE(headset, 0);
    ASSERT_EQ(test::run("pactl set-default-sink headset"), 0);
    const std::vector<StallTrack> tracks = toneTracks(m_dir);
    const auto folder = recordTone(tracks, QStringLiteral("headset"));
    ASSERT_TRUE(folder);
    const int64_t unplugNs = base::nowNs();
    ASSERT_EQ(test::run("pactl unload-module " + std::to_string(headset)), 0);
    const int64_t unpluggedNs = base::nowNs();
    test::pumpFor(4000);
    const std::string log = stopAndReadLog(*folder);
    std::printf("the headset unplugged from %.3f s to %.3f s into the recording\n", movieSec(unplugNs),
                movieSec(unpluggedNs));

    const JudgedTrack judged = judgeTrack(*folder, tracks.front(), log);
    ASSERT_GE(judged.report.firstSec, 0) << "the tone is recorded: " << judged.report.refused;
    EXPECT_GT(judged.report.lastSec, judged.trackSec - 0.5) << "the tone lasts to the track's end" << judged.seen;
    const std::vector<ToneBreak> breaks = breaksBeyondASampleTurn(judged.report);
    ASSERT_EQ(breaks.size(), 1u) << judged.seen;
    const ToneBreak& gap = breaks.front();
    EXPECT_TRUE(gap.silent) << judged.seen;
    // (A coded track's edge reaches into the 20 ms next to it.)
    EXPECT_GT(gap.atSec, movieSec(unplugNs) - 0.15) << "the sound before it, at its time" << judged.seen;
    EXPECT_LT(gap.atSec, movieSec(unpluggedNs) + 0.03) << "the sound before it, at its time" << judged.seen;
    EXPECT_LT(std::fabs(gap.netJumpMs), 5.0) << "the tone after it stands at its time" << judged.seen;
    // Told: the log says from when it was missing and from when it is
    // recorded again (1.0 s later seen: the server opened no stream before
    // it had moved the headset's streams), the user once.
    EXPECT_NE(log.find("System audio is not recorded from"), std::string::npos) << "the log says it was missing";
    EXPECT_NE(log.find("System audio is recorded again from"), std::string::npos) << "the log says it is back";
    EXPECT_EQ(noticesOf("system_audio_not_recorded"), 1) << m_notices.join(QStringLiteral(" | ")).toStdString();
}

} // namespace

TEST(SoundTimingRigs, SuspendedSourcesAReaderHeldPastItsQueueAndDevicesUnpluggedPassOnServersOfTheirOwn)
{
    if (test::OwnXServer::runningOnOwnDisplay())
        GTEST_SKIP();
    QString output;
    std::string missing;
    const auto code = test::runOnOwnServers(
        QStringLiteral("SoundSuspended.*:ReaderHeldPastTheServerQueue.*:DeviceUnplugged.*"), &output, &missing);
    DZ_REQUIRE_RIG(code, missing);
    EXPECT_EQ(*code, 0) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("[  SKIPPED ]"))) << output.toStdString();
    // What each recording measured, for the run's record.
    for (const QString& line : output.split(QLatin1Char('\n')))
        if (line.startsWith(QStringLiteral("[ RUN")) || line.contains(QStringLiteral("against parec")) ||
            line.contains(QStringLiteral("no sound from")) || line.contains(QStringLiteral("unplugged from")) ||
            line.contains(QStringLiteral("loss logged")) || line.contains(QStringLiteral("breaks:")) ||
            line.contains(QStringLiteral("the truth's:")) || line.startsWith(QStringLiteral("  at ")) ||
            line.contains(QStringLiteral("timed copy")))
            std::printf("%s\n", qPrintable(line));
}
