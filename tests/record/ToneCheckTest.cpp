// The tone check (ToneCheck.h) on tones made by hand. Every kind of fault a
// recorded tone can show is found where it was made, in the sound as made
// and through the recorders' own AAC coding (the real writer with the
// microphone's and the system audio's settings, decoded by ffmpeg as the
// recording tests decode a track); silence that kept the tone's time is
// found as silence and never as a splice, however the coder wobbles at its
// edges; and clean tones show nothing.
#include "ToneCheck.h"

#include "platform/MediaWriter.h"
#include "record/AudioDeviceManager.h"
#include "support/MediaCheck.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>
#include <string>
#include <vector>

using namespace daderuz;
namespace fs = std::filesystem;

namespace {

constexpr int kHz = 250;

// A fault made on the tone at its place: the source moves on by `shift`
// samples (> 0: left out, < 0: repeated), and `undoneAfterSec` later by as
// many back (a splice pair); or `silenceSec` of silence is written over the
// tone, keeping its time, and the shift comes `shiftAfterSec` after it.
struct Fault {
    int shift = 0;
    double undoneAfterSec = 0;
    double silenceSec = 0;
    double shiftAfterSec = 0;
    [[nodiscard]] double spanSec() const { return undoneAfterSec + silenceSec + shiftAfterSec; }
};

// What the check must report where the fault was made.
enum class Expect {
    splice,        // a break that turned the tone
    anyBreak,      // a break of either kind
    silenceOnTime, // one break, silent, the tone on its time after it
    silenceSplice, // silence and a turn: the tone resumed off its time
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

// A minute of the tone the tests play (TonePlayer.h: ffmpeg's sine, at 1/8
// of full scale), made once for each rate. Its own small errors matter: AAC
// codes it with more wobble than an exact sine.
const std::vector<float>& playedTone(int rate, const fs::path& folder)
{
    static std::map<int, std::vector<float>> made;
    std::vector<float>& tone = made[rate];
    if (!tone.empty())
        return tone;
    const fs::path file = folder / ("played-" + std::to_string(rate) + ".f32");
    EXPECT_EQ(test::run("ffmpeg -v error -y -f lavfi -i sine=frequency=" + std::to_string(kHz) +
                        ":sample_rate=" + std::to_string(rate) + ":duration=60 -f f32le -ac 1 " + test::quoted(file)),
              0);
    const std::string bytes = test::fileBytes(file);
    tone.resize(bytes.size() / sizeof(float));
    std::memcpy(tone.data(), bytes.data(), tone.size() * sizeof(float));
    return tone;
}

// The played tone with each fault made at its place.
std::vector<float> toneWith(const std::vector<Placed>& faults, double totalSec, int rate, const fs::path& folder)
{
    struct Shift {
        size_t at;
        int samples;
    };
    std::vector<Shift> shifts;
    const auto sampleAt = [&](double sec) { return static_cast<size_t>(std::llround(sec * rate)); };
    for (const Placed& p : faults) {
        const Fault& f = p.c.fault;
        if (f.shift != 0)
            shifts.push_back({sampleAt(p.atSec + f.silenceSec + f.shiftAfterSec), f.shift});
        if (f.undoneAfterSec > 0)
            shifts.push_back({sampleAt(p.atSec + f.undoneAfterSec), -f.shift});
    }
    std::ranges::sort(shifts, {}, &Shift::at);
    // Room for repeats before the first sample and for what is left out.
    constexpr int64_t kMargin = 1000;
    const auto& source = playedTone(rate, folder);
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
    for (const Placed& p : faults)
        for (size_t n = sampleAt(p.atSec); n < sampleAt(p.atSec + p.c.fault.silenceSec) && n < pcm.size(); ++n)
            pcm[n] = 0;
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
    auto pcm = toneWith(placed, totalSec, path.rate, folder);
    if (path.coded)
        pcm = throughTheWriter(pcm, path.rate, folder / (std::to_string(path.rate) + ".m4a"));
    const auto report = test::toneBreaks(pcm, path.rate, kHz);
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
    for (const int k : {1, 2, 10, 44, 88})
        for (const int sign : {1, -1})
            for (int place = 0; place < 2; ++place)
                cases.push_back({(sign > 0 ? "drop " : "repeat ") + std::to_string(k), {sign * k}, Expect::splice});
    for (const Path& path : kPaths)
        expectFound(cases, path, m_folder);
}

TEST_F(ToneCheck, FindsASplicePairAtAnyDistance)
{
    for (const Path& path : kPaths) {
        std::vector<Case> cases;
        int sign = 1;
        for (const int k : {1, 2, 10, 44, 88})
            for (const double apart : {0.020, 0.031, 0.050, 0.080, 0.100, 0.300, 2.0, 4.0}) {
                // One sample at 48 kHz turns a window by less than AAC's
                // coding of the played tone may (0.021 ms against up to
                // 0.016 ms): coded, a pair of one sample each way shows once
                // it turns 100 ms of windows.
                if (k == 1 && apart < 0.1 && path.coded && path.rate == 48000)
                    continue;
                sign = -sign;
                // Half a period (88 samples at 44.1 kHz) turns the tone over:
                // a window across the splice cancels to silence.
                cases.push_back({(sign > 0 ? "drop " : "repeat ") + std::to_string(k) + ", undone " +
                                     std::to_string(apart) + " s later",
                                 {sign * k, apart}, k == 88 ? Expect::anyBreak : Expect::splice});
            }
        expectFound(cases, path, m_folder);
    }
}

TEST_F(ToneCheck, FindsSilenceThatKeptTheToneOnItsTimeAsSilenceAlone)
{
    std::vector<Case> cases;
    for (const double ms : {5, 10, 15, 20})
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
    // A lost chunk of 50 ms whose sound after it resumes a few samples off
    // its time, right at the silence's end or a little later.
    std::vector<Case> cases;
    for (const int k : {1, 2, 4, -1, -4})
        for (const double after : {0.0, 0.02, 0.04})
            cases.push_back({"50 ms lost, then " + std::to_string(k) + " samples off " + std::to_string(after) +
                                 " s after",
                             {k, 0, 0.05, after}, Expect::silenceSplice});
    for (const Path& path : kPaths)
        expectFound(cases, path, m_folder);
}

TEST_F(ToneCheck, FindsNothingOnCleanTones)
{
    struct Clean {
        double fromSec; // where in the played tone: its phase at the start
        double sec;
        double volume;
    };
    const Clean tones[] = {
        {0.0, 1.3, 1.0},
        {0.0011, 3.7, 0.4},
        {0.0023, 8.0, 1.0},
        {0.0031, 3.7, 0.16},
    };
    int files = 0;
    for (const Path& path : kPaths)
        for (const Clean& t : tones) {
            SCOPED_TRACE(std::string(path.name) + ", " + std::to_string(t.sec) + " s from " +
                         std::to_string(t.fromSec) + " s, volume " + std::to_string(t.volume));
            const auto played = playedTone(path.rate, m_folder).begin();
            std::vector<float> pcm(played + static_cast<ptrdiff_t>(t.fromSec * path.rate),
                                   played + static_cast<ptrdiff_t>((t.fromSec + t.sec) * path.rate));
            for (float& sample : pcm)
                sample *= static_cast<float>(t.volume);
            if (path.coded)
                pcm = throughTheWriter(pcm, path.rate, m_folder / ("clean" + std::to_string(++files) + ".m4a"));
            const auto report = test::toneBreaks(pcm, path.rate, kHz);
            EXPECT_NEAR(report.firstSec, 0.02, 0.021);
            EXPECT_NEAR(report.lastSec, t.sec - 0.02, 0.021);
            EXPECT_TRUE(report.breaks.empty()) << "breaks:" << test::describeBreaks(report.breaks);
        }
}

} // namespace
