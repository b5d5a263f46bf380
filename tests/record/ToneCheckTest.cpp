// The tone check (ToneCheck.h) on test tones spoiled by hand. Every kind of
// fault a recording can show is found where it was made, in the sound as
// made and through the recorders' own AAC coding (the real writer with the
// microphone's and the system audio's settings, decoded by ffmpeg as the
// recording tests decode a track): splices of one sample to seconds, whole
// periods of either sine among them, pairs however close, holes from 1 ms,
// steps in level; silence that kept the tone's time is found as silence and
// never as a splice, however the coder wobbles at its edges; clean tones
// show nothing; and sound that is not the test tone is refused.
#include "support/ToneCheck.h"

#include "platform/MediaWriter.h"
#include "record/AudioDeviceManager.h"
#include "support/MediaCheck.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>
#include <numbers>
#include <string>
#include <vector>

using namespace daderuz;
namespace fs = std::filesystem;

namespace {

// A fault made on the tone at its place: the source moves on by `shift`
// samples (> 0: left out, < 0: repeated), or by `shiftSec` rounded to
// samples, and `undoneAfterSec` later by as many back (a splice pair); or
// `silenceSec` of silence is written over the tone, keeping its time, and
// the shift comes `shiftAfterSec` after it; or for `stepSec` the sound is
// scaled by `gain` and `dc` (a share of the tone's level) is added.
struct Fault {
    int shift = 0;
    double undoneAfterSec = 0;
    double silenceSec = 0;
    double shiftAfterSec = 0;
    double shiftSec = 0;
    double stepSec = 0;
    double gain = 1;
    double dc = 0;
    [[nodiscard]] double spanSec() const { return undoneAfterSec + silenceSec + shiftAfterSec + stepSec; }
    [[nodiscard]] int samples(int rate) const
    {
        return shiftSec != 0 ? static_cast<int>(std::lround(shiftSec * rate)) : shift;
    }
};

// A splice of `sec` (> 0: left out, < 0: repeated).
Fault spliceOf(double sec, double undoneAfterSec = 0)
{
    Fault f;
    f.shiftSec = sec;
    f.undoneAfterSec = undoneAfterSec;
    return f;
}

// What the check must report where the fault was made.
enum class Expect {
    splice,        // a break that turned the tone
    anyBreak,      // a break of either kind
    silenceOnTime, // one break, silent, the tone on its time after it
    silenceSplice, // silence and a turn: the tone resumed off its time
    level,         // a step in level at the fault's start and at its end
};

struct Case {
    std::string what;
    Fault fault;
    Expect expect;
};

struct Placed {
    Case c;
    double atSec;
};

// One path a tone takes to the check: the sound as made, or coded by the
// recorder's writer with the settings of the microphone (44.1 kHz) or of the
// system audio (48 kHz, coded at 44.1 kHz), decoded at the source's rate.
struct Path {
    const char* name;
    int rate;
    bool coded;
};
constexpr Path kPaths[] = {
    {"microphone's rate, as made", 44100, false},
    {"microphone's writer", 44100, true},
    {"system audio's rate, as made", 48000, false},
    {"system audio's writer", 48000, true},
};

// The faults laid out on one tone from 1 s on, 0.6 s apart beyond their
// spans, each 3.1 ms further into its window and period than the last; the
// tone goes on 1 s past the last.
std::vector<Placed> layOut(const std::vector<Case>& cases, double* totalSec)
{
    std::vector<Placed> out;
    double at = 1.0;
    for (size_t i = 0; i < cases.size(); ++i) {
        const double place = at + std::fmod(static_cast<double>(i) * 0.0031, 0.02);
        out.push_back({cases[i], place});
        at += cases[i].fault.spanSec() + 0.6;
    }
    *totalSec = at + 0.4;
    return out;
}

// The tone the players play (TonePlayer.h), 150 s of it, made once for each
// rate; the faults' sound is taken from 12 s on, so that it can repeat as
// much as it can leave out.
constexpr double kSourceSec = 150;
constexpr double kMarginSec = 12;
const std::vector<float>& playedTone(int rate)
{
    static std::map<int, std::vector<float>> made;
    std::vector<float>& tone = made[rate];
    if (tone.empty())
        tone = test::makeTestTone(rate, kSourceSec);
    return tone;
}

// The played tone with each fault made at its place.
std::vector<float> toneWith(const std::vector<Placed>& faults, double totalSec, int rate)
{
    struct Shift {
        size_t at;
        int samples;
    };
    std::vector<Shift> shifts;
    const auto sampleAt = [&](double sec) { return static_cast<size_t>(std::llround(sec * rate)); };
    for (const Placed& p : faults) {
        const Fault& f = p.c.fault;
        if (f.samples(rate) != 0)
            shifts.push_back({sampleAt(p.atSec + f.silenceSec + f.shiftAfterSec), f.samples(rate)});
        if (f.undoneAfterSec > 0)
            shifts.push_back({sampleAt(p.atSec + f.undoneAfterSec), -f.samples(rate)});
    }
    std::ranges::sort(shifts, {}, &Shift::at);
    // Room for repeats before the first sample and for what is left out.
    const auto kMargin = static_cast<int64_t>(kMarginSec * rate);
    const auto& source = playedTone(rate);
    std::vector<float> pcm(sampleAt(totalSec));
    EXPECT_LE(pcm.size() + 2 * kMargin, source.size()) << "faults laid out over more than the tone made";
    pcm.resize(std::min(pcm.size(), source.size() - 2 * kMargin));
    int64_t offset = kMargin;
    size_t next = 0;
    for (size_t n = 0; n < pcm.size(); ++n) {
        for (; next < shifts.size() && shifts[next].at <= n; ++next)
            offset += shifts[next].samples;
        pcm[n] = source[static_cast<size_t>(static_cast<int64_t>(n) + offset)];
    }
    EXPECT_GE(offset, 0) << "faults repeat more than the margin";
    for (const Placed& p : faults) {
        const Fault& f = p.c.fault;
        for (size_t n = sampleAt(p.atSec); n < sampleAt(p.atSec + f.silenceSec) && n < pcm.size(); ++n)
            pcm[n] = 0;
        for (size_t n = sampleAt(p.atSec); n < sampleAt(p.atSec + f.stepSec) && n < pcm.size(); ++n)
            pcm[n] = static_cast<float>(pcm[n] * f.gain + f.dc * test::TestTone{}.level);
    }
    return pcm;
}

// `mono` through the recorder's writer for `rate` (stereo chunks of 50 ms,
// as the recorders' feeds hand them over), decoded at `rate`.
std::vector<float> throughTheWriter(const std::vector<float>& mono, int rate, const fs::path& file)
{
    auto settings = rate == 44100 ? record::AudioDeviceManager::microphoneWriterSettings()
                                  : platform::AudioWriterSettings{};
    settings.overflow = base::OverflowPolicy::block; // every chunk, however fast they come
    auto made = platform::MediaWriter::makeAudioWriter(file, settings);
    EXPECT_TRUE(made);
    if (!made)
        return {};
    auto& writer = **made;
    EXPECT_TRUE(writer.startWriting());
    EXPECT_TRUE(writer.startSession(base::MediaTime::make(0, rate)));
    const size_t chunk = static_cast<size_t>(rate) / 20;
    std::vector<float> stereo;
    for (size_t at = 0; at < mono.size(); at += chunk) {
        const size_t frames = std::min(chunk, mono.size() - at);
        stereo.clear();
        for (size_t n = at; n < at + frames; ++n)
            stereo.insert(stereo.end(), {mono[n], mono[n]});
        platform::AudioSample sample;
        sample.samples = stereo.data();
        sample.frameCount = static_cast<int>(frames);
        sample.sampleRate = rate;
        sample.channelCount = 2;
        sample.presentationTime = base::MediaTime::make(static_cast<int64_t>(at), rate);
        const auto appended = writer.appendAudio(sample);
        EXPECT_TRUE(appended && *appended == platform::AppendOutcome::queued);
    }
    writer.endSession(base::MediaTime::make(static_cast<int64_t>(mono.size()), rate));
    writer.markAsFinished();
    std::promise<base::VoidResult> done;
    writer.finishWriting([&](const base::VoidResult& outcome) { done.set_value(outcome); });
    EXPECT_TRUE(done.get_future().get());
    const auto decoded = test::decodeMono(file, rate);
    return {decoded.begin(), decoded.end()};
}

// Every fault is found where it was made, as the kind it is, and nothing is
// found anywhere else.
void expectFound(const std::vector<Case>& cases, const Path& path, const fs::path& folder)
{
    SCOPED_TRACE(path.name);
    double totalSec = 0;
    const auto placed = layOut(cases, &totalSec);
    auto pcm = toneWith(placed, totalSec, path.rate);
    if (path.coded)
        pcm = throughTheWriter(pcm, path.rate, folder / (std::to_string(path.rate) + ".m4a"));
    const auto report = test::toneBreaks(pcm, path.rate);
    ASSERT_TRUE(report.refused.empty()) << report.refused;
    std::vector<bool> explained(report.breaks.size(), false);
    for (const Placed& p : placed) {
        // A break shows from the first window that holds part of its fault.
        const double from = p.atSec - 0.03;
        const double to = p.atSec + p.c.fault.spanSec() + 0.05;
        std::vector<test::ToneBreak> here;
        for (size_t i = 0; i < report.breaks.size(); ++i)
            if (report.breaks[i].atSec >= from && report.breaks[i].atSec <= to) {
                here.push_back(report.breaks[i]);
                explained[i] = true;
            }
        const auto any = [&](auto pred) { return std::ranges::any_of(here, pred); };
        bool ok = !here.empty();
        switch (p.c.expect) {
        case Expect::splice:
            ok = ok && any([](const auto& b) { return b.spliced; });
            break;
        case Expect::anyBreak:
            break;
        case Expect::silenceOnTime:
            ok = ok && here.size() == 1 && here[0].silent && !here[0].spliced;
            break;
        case Expect::silenceSplice:
            ok = ok && any([](const auto& b) { return b.silent; }) && any([](const auto& b) { return b.spliced; });
            break;
        case Expect::level:
            // A step's edge may also turn the carrier's windows across it.
            ok = ok && any([&](const auto& b) { return b.level && b.atSec < p.atSec + 0.03; }) &&
                 any([&](const auto& b) { return b.level && b.atSec > p.atSec + p.c.fault.stepSec - 0.03; }) &&
                 !any([](const auto& b) { return b.silent || std::fabs(b.netJumpMs) > 0.01; });
            break;
        }
        EXPECT_TRUE(ok) << p.c.what << " at " << p.atSec << " s: breaks there" << test::describeBreaks(here);
    }
    for (size_t i = 0; i < report.breaks.size(); ++i)
        EXPECT_TRUE(explained[i]) << "a break where no fault was made:" << test::describeBreaks({report.breaks[i]});
}

class ToneCheck : public ::testing::Test {
protected:
    QTemporaryDir m_dir;
    fs::path m_folder{m_dir.path().toStdString()};
};

TEST_F(ToneCheck, FindsEverySpliceWhereItWasMade)
{
    std::vector<Case> cases;
    // Samples: one, a few, a quarter and a half of the carrier's period.
    for (const int k : {1, 2, 10, 44, 88})
        for (const int sign : {1, -1})
            for (int place = 0; place < 2; ++place)
                cases.push_back({(sign > 0 ? "drop " : "repeat ") + std::to_string(k), {sign * k}, Expect::splice});
    // Whole periods of the carrier, the source's fragments (10 ms) and the
    // feeds' chunks (50 ms) and their multiples, and seconds: the carrier
    // turns no phase; the sweep does, or moves on.
    for (const double sec : {0.004, 0.010, 0.020, 0.040, 0.050, 0.100, 0.5, 1.0, 2.5, 10.0})
        for (const int sign : {1, -1})
            for (int place = 0; place < 2; ++place)
                cases.push_back({(sign > 0 ? "drop of " : "repeat of ") + std::to_string(sec) + " s",
                                 spliceOf(sign * sec), Expect::splice});
    for (const Path& path : kPaths)
        expectFound(cases, path, m_folder);
}

TEST_F(ToneCheck, FindsASplicePairAtAnyDistance)
{
    for (const Path& path : kPaths) {
        std::vector<Case> cases;
        int sign = 1;
        for (const int k : {1, 2, 10, 44, 88})
            for (const double apart :
                 {0.003, 0.005, 0.010, 0.015, 0.020, 0.031, 0.050, 0.080, 0.100, 0.300, 2.0, 4.0}) {
                // The coder spreads what it codes over 1024 samples: a pair
                // of one or two samples 3 ms apart it may leave too small to
                // see (measured: 1 of 20 such pairs).
                if (path.coded && k <= 2 && apart < 0.005)
                    continue;
                sign = -sign;
                Fault f;
                f.shift = sign * k;
                f.undoneAfterSec = apart;
                // Half a period (88 samples at 44.1 kHz) turns the carrier
                // over: a window across the splice cancels it to silence.
                cases.push_back({(sign > 0 ? "drop " : "repeat ") + std::to_string(k) + ", undone " +
                                     std::to_string(apart) + " s later",
                                 f, k == 88 ? Expect::anyBreak : Expect::splice});
            }
        // Whole periods left out and repeated soon after, as a source that
        // drops a fragment and then doubles one does.
        for (const double sec : {0.004, 0.020, 0.100})
            for (const double apart : {0.005, 0.015, 0.050, 0.3}) {
                sign = -sign;
                cases.push_back({(sign > 0 ? "drop of " : "repeat of ") + std::to_string(sec) + " s, undone " +
                                     std::to_string(apart) + " s later",
                                 spliceOf(sign * sec, apart), Expect::splice});
            }
        expectFound(cases, path, m_folder);
    }
}

TEST_F(ToneCheck, FindsSilenceThatKeptTheToneOnItsTimeAsSilenceAlone)
{
    std::vector<Case> cases;
    for (const double ms : {1, 2, 3, 5, 10, 15, 20})
        for (int place = 0; place < 9; ++place)
            cases.push_back({"a hole of " + std::to_string(ms) + " ms", {0, 0, ms / 1000}, Expect::silenceOnTime});
    // Sound lost and written as silence in its place, as the recorders do:
    // the coder's wobble at the edges is no splice.
    for (const double sec : {0.05, 0.3, 1.5})
        for (int place = 0; place < 3; ++place)
            cases.push_back({std::to_string(sec) + " s of sound lost", {0, 0, sec}, Expect::silenceOnTime});
    for (const Path& path : kPaths)
        expectFound(cases, path, m_folder);
}

TEST_F(ToneCheck, FindsASpliceNextToSilence)
{
    // A lost chunk of 50 ms whose sound after it resumes off its time, right
    // at the silence's end or a little later: by a few samples, or by whole
    // periods of the carrier (the chunk placed a chunk late).
    std::vector<Case> cases;
    for (const int k : {1, 2, 4, -1, -4})
        for (const double after : {0.0, 0.02, 0.04})
            cases.push_back({"50 ms lost, then " + std::to_string(k) + " samples off " + std::to_string(after) +
                                 " s after",
                             {k, 0, 0.05, after}, Expect::silenceSplice});
    for (const double sec : {0.02, 0.05, -0.05})
        for (const double after : {0.0, 0.04}) {
            Fault f = spliceOf(sec);
            f.silenceSec = 0.05;
            f.shiftAfterSec = after;
            cases.push_back({"50 ms lost, then " + std::to_string(sec) + " s off " + std::to_string(after) +
                                 " s after",
                             f, Expect::silenceSplice});
        }
    for (const Path& path : kPaths)
        expectFound(cases, path, m_folder);
}

TEST_F(ToneCheck, FindsStepsInLevel)
{
    // For half a second the sound is louder or softer by 16 %, or carries a
    // mean of 16 % of the tone's level (a DC step): found where it starts
    // and where it ends, and neither as silence nor as a splice.
    std::vector<Case> cases;
    for (const double gain : {0.84, 1.16})
        for (int place = 0; place < 2; ++place) {
            Fault f;
            f.stepSec = 0.5;
            f.gain = gain;
            cases.push_back({"level times " + std::to_string(gain), f, Expect::level});
        }
    for (const double dc : {0.16, -0.16})
        for (int place = 0; place < 2; ++place) {
            Fault f;
            f.stepSec = 0.5;
            f.dc = dc;
            cases.push_back({"a mean of " + std::to_string(dc) + " of the level", f, Expect::level});
        }
    for (const Path& path : kPaths)
        expectFound(cases, path, m_folder);
}

// A lasting change of level: from a place on, to the file's end, the tone
// is softer by 6.5 to 30 dB, or the tone is softer by as much from the
// file's start up to a place. The tone's bounds (half its loudest) end or
// begin there, and the change must be reported there as a break, not taken
// for the tone's end or start; nothing else is found.
TEST_F(ToneCheck, FindsALastingChangeOfLevelToTheEndOrFromTheStart)
{
    int files = 0;
    for (const Path& path : kPaths) {
        SCOPED_TRACE(path.name);
        for (const double db : {-6.5, -10.0, -20.0, -30.0})
            for (const bool toTheEnd : {true, false})
                for (int place = 0; place < 2; ++place) {
                    const double atSec = 1.5 + place * 0.0071;
                    SCOPED_TRACE(std::to_string(db) + " dB " + (toTheEnd ? "from " : "up to ") + std::to_string(atSec) +
                                 " s");
                    const auto played = playedTone(path.rate).begin() + static_cast<ptrdiff_t>(kMarginSec * path.rate);
                    std::vector<float> pcm(played, played + static_cast<ptrdiff_t>(3.0 * path.rate));
                    const auto at = static_cast<size_t>(std::llround(atSec * path.rate));
                    const auto gain = static_cast<float>(std::pow(10.0, db / 20));
                    for (size_t n = toTheEnd ? at : 0; n < (toTheEnd ? pcm.size() : at); ++n)
                        pcm[n] *= gain;
                    if (path.coded)
                        pcm = throughTheWriter(pcm, path.rate, m_folder / ("lasting" + std::to_string(++files) + ".m4a"));
                    const auto report = test::toneBreaks(pcm, path.rate);
                    ASSERT_TRUE(report.refused.empty()) << report.refused;
                    // A break shows from the first window that holds part of
                    // the change; beyond it, in the softer stretch, the tone's
                    // bounds end and anything found belongs to the change.
                    const auto atTheChange = [&](const test::ToneBreak& b) {
                        return b.atSec > atSec - 0.045 && b.atSec < atSec + 0.045;
                    };
                    const auto elsewhere = [&](const test::ToneBreak& b) {
                        return !atTheChange(b) && (toTheEnd ? b.atSec < atSec : b.atSec > atSec);
                    };
                    EXPECT_TRUE(std::ranges::any_of(report.breaks, atTheChange) &&
                                std::ranges::none_of(report.breaks, elsewhere))
                        << "the tone from " << report.firstSec << " s to " << report.lastSec
                        << " s; breaks:" << test::describeBreaks(report.breaks);
                }
    }
}

TEST_F(ToneCheck, FindsNothingOnCleanTones)
{
    struct Clean {
        double fromSec; // where in the played tone
        double sec;
        double volume;
        double silentBeforeSec = 0; // the tone starts and stops amid silence
        double silentAfterSec = 0;
    };
    const Clean tones[] = {
        {0.0, 1.3, 1.0},
        {1.0011, 3.7, 0.4},
        {17.0023, 8.0, 1.0},
        {26.0031, 3.7, 0.16},
        {12.5, 35.0, 1.0}, // across the sweep's return to its start
        {3.0047, 2.5, 1.0, 0.5013, 0.7},
        {5.0101, 2.5, 0.25, 1.2077, 1.0},
    };
    int files = 0;
    for (const Path& path : kPaths)
        for (const Clean& t : tones) {
            SCOPED_TRACE(std::string(path.name) + ", " + std::to_string(t.sec) + " s from " +
                         std::to_string(t.fromSec) + " s, volume " + std::to_string(t.volume) + ", silent " +
                         std::to_string(t.silentBeforeSec) + " s before and " + std::to_string(t.silentAfterSec) +
                         " s after");
            const auto played = playedTone(path.rate).begin();
            const auto before = static_cast<size_t>(std::llround(t.silentBeforeSec * path.rate));
            std::vector<float> pcm(before, 0.0f);
            pcm.insert(pcm.end(), played + static_cast<ptrdiff_t>(t.fromSec * path.rate),
                       played + static_cast<ptrdiff_t>((t.fromSec + t.sec) * path.rate));
            for (float& sample : pcm)
                sample *= static_cast<float>(t.volume);
            pcm.resize(pcm.size() + static_cast<size_t>(t.silentAfterSec * path.rate), 0.0f);
            if (path.coded)
                pcm = throughTheWriter(pcm, path.rate, m_folder / ("clean" + std::to_string(++files) + ".m4a"));
            const auto report = test::toneBreaks(pcm, path.rate);
            EXPECT_TRUE(report.refused.empty()) << report.refused;
            EXPECT_NEAR(report.firstSec, t.silentBeforeSec + 0.02, 0.021);
            EXPECT_NEAR(report.lastSec, t.silentBeforeSec + t.sec - 0.02, 0.021);
            EXPECT_TRUE(report.breaks.empty()) << "breaks:" << test::describeBreaks(report.breaks);
        }
}

// Sound that is not the test tone, and a tone outside the check's rule, are
// refused rather than taken: a plain sine (the old stimulus, whose whole
// periods no check can tell apart), another tone, noise, one of the tone's
// two sines alone.
// The offset of a stretch of the tone, as the sound timing tests hold a
// track against a copy of its source: the same wherever it is taken, also
// where the stretch asked for holds the sweep's return to its start (which
// no single run of the sweep fits: the stretch next to it is measured).
TEST_F(ToneCheck, PlacesAStretchOfTheToneAlsoAtTheSweepsReturn)
{
    const test::TestTone tone;
    constexpr int kRate = 48000;
    constexpr double kFromSec = 28.0; // into the played tone
    const std::vector<float> pcm = test::makeTestTone(kRate, 4.0, kFromSec, tone);
    const double returnSec = tone.sweepLapSec - kFromSec; // in pcm
    for (const double at : {0.5, returnSec - 0.1, returnSec - 0.01, returnSec - 0.19, 3.79}) {
        SCOPED_TRACE("at " + std::to_string(at) + " s");
        const auto offset = test::toneOffsetAt(pcm, kRate, at, 0.2, tone);
        ASSERT_TRUE(offset.has_value());
        EXPECT_NEAR(*offset, kFromSec, 1e-5);
    }
    EXPECT_FALSE(test::toneOffsetAt(std::vector<float>(kRate, 0.0f), kRate, 0.2, 0.2, tone).has_value());
    EXPECT_FALSE(test::toneOffsetAt(pcm, kRate, 3.9, 0.2, tone).has_value()) << "past the sound's end";
}

TEST_F(ToneCheck, RefusesSoundThatIsNotTheTestTone)
{
    const auto sine = [](int rate, double hz) {
        std::vector<float> pcm(static_cast<size_t>(rate) * 3);
        for (size_t n = 0; n < pcm.size(); ++n)
            pcm[n] = static_cast<float>(0.125 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(n) / rate));
        return pcm;
    };
    for (const Path& path : kPaths) {
        SCOPED_TRACE(path.name);
        const int rate = path.rate;
        std::vector<float> noise(static_cast<size_t>(rate) * 3);
        uint32_t state = 12345;
        for (float& sample : noise) {
            state = state * 1664525u + 1013904223u;
            sample = static_cast<float>((static_cast<double>(state) / 4294967296.0 - 0.5) * 0.25);
        }
        std::vector<float> sweepAlone = test::makeTestTone(rate, 3, 4.0);
        const std::vector<float> carrierAlone = sine(rate, 250);
        for (size_t n = 0; n < sweepAlone.size(); ++n)
            sweepAlone[n] -= carrierAlone[n];
        const std::pair<std::string, std::vector<float>> sounds[] = {
            {"a plain sine of 250 Hz", carrierAlone},
            {"a sine of 440 Hz", sine(rate, 440)},
            {"noise", noise},
            {"the sweep alone", sweepAlone},
        };
        int files = 0;
        for (const auto& [what, made] : sounds) {
            std::vector<float> pcm = made;
            if (path.coded)
                pcm = throughTheWriter(pcm, rate,
                                       m_folder / ("other" + std::to_string(rate) + "-" + std::to_string(++files) + ".m4a"));
            const auto report = test::toneBreaks(pcm, rate);
            EXPECT_FALSE(report.refused.empty()) << what << " taken for the test tone";
            EXPECT_EQ(report.firstSec, -1) << what;
        }
    }
    // Tones outside the rule.
    const auto outside = [](auto change) {
        test::TestTone tone;
        change(tone);
        return tone;
    };
    const test::TestTone broken[] = {
        outside([](auto& t) { t.carrierHz = 440; }), // no whole periods in 20 ms
        outside([](auto& t) { t.sweepHzPerSec = 10; }),
        outside([](auto& t) { t.sweepFromHz = 800; }), // inside the carrier's filter
        outside([](auto& t) { t.sweepLapSec = 100; }), // past a quarter of the rate
        outside([](auto& t) { t.sweepLapSec = 30.001; }), // its lap ends off a whole cycle
    };
    for (const test::TestTone& tone : broken) {
        EXPECT_FALSE(test::toneRuleBroken(tone, 44100).empty());
        const auto report = test::toneBreaks(test::makeTestTone(44100, 3, 0, tone), 44100, tone);
        EXPECT_FALSE(report.refused.empty());
        EXPECT_EQ(report.firstSec, -1);
    }
    EXPECT_EQ(test::toneRuleBroken({}, 44100), "");
    EXPECT_EQ(test::toneRuleBroken({}, 48000), "");
}

} // namespace
