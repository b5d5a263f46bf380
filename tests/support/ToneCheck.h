// Where the recorded test tone breaks: a splice (sound left out or repeated,
// of any length), silence the tone did not have, or a step in its level.
// Used by the recording tests, the record streams' stall test and the
// loaded-recording benchmark, which play `TestTone` (TonePlayer.h) into the
// sound server.
//
// The test tone is two sines of equal level: a steady carrier of 250 Hz and
// a sweep rising from 2 kHz by 100 Hz every second, back to 2 kHz every 30 s
// with its phase kept. No stretch of it looks like another stretch up to
// 30 s away, so a splice of any length shows: the carrier's phase tells a
// splice to within its 4 ms period, the sweep's frequency tells which period.
//
// The check splits the sound into the carrier (a low-pass filter) and the
// sweep (the rest) and measures both against the tone as made:
// - The carrier's phase, in windows of 20 ms every millisecond, against a
//   sine that runs on from the file's first sample: a splice of d turns it
//   by 2π × 250 Hz × d; a run of windows is held against its own mean (the
//   window tolerance for each, the net tolerance for the latest 100 ms).
//   Silence shows in windows of one period.
// - The sweep's phase against the sweep as made at the time the sound is
//   from (the run's offset into the tone): a splice turns it by
//   2π × f × d, 8 to 20 times as far as the carrier for the same d, and a
//   splice of whole periods of either sine still moves the sweep's frequency
//   on by 100 Hz/s × d, which turns the windows after it ever further. The
//   offset is found after every break: from the sweep's frequency (zero
//   crossings), its phase's slope, and last the carrier's phase, which places
//   it to a few microseconds. A break whose offset differs from the one
//   before by a period or more is a splice whatever the carrier showed.
//   Holes show in the sweep's level in windows of 2 ms.
// - The carrier's level and the sound's mean (DC), window by window of
//   20 ms against the window before the last: a step is a break.
// - The tone's bounds (firstSec, lastSec: its first and last full windows of
//   20 ms, inside the first and last whose carrier reaches half its
//   loudest) are its start and end. Beyond them the sound must be silence:
//   the carrier at more than -40 dB in a window of 20 ms from 40 ms past
//   those windows at half on is the tone gone softer for good (a lasting
//   drop to the end, or a start softer than the rest): a break in level at
//   the bound.
// Sound that is not the test tone (another tone, noise, a tone of other
// settings) is refused, as are settings outside the rule below.
//
// Measured (ToneCheckTest, raw and through the recorders' AAC writers at
// 44.1 and 48 kHz): splices of 1, 2, 10, 44, 88 samples and of 4, 10, 20,
// 40, 50, 100 ms, 0.5, 1, 2.5 and 10 s, left out or repeated, all found
// where made; pairs of them undone 3 ms to 4 s later found; holes of 1 to
// 20 ms and lost stretches up to 1.5 s found as silence on time; steps of
// 16 % in level or mean found; the level dropped by 6.5 to 30 dB to the
// file's end, or raised by as much from its start, found where it changed;
// clean tones (up to 35 s, across the sweep's return, and amid silence)
// show nothing. A coded tone's edge reaches into the window of 20 ms next to
// it and no further. A clean coded window turns the sweep by up to 0.007
// of its cycle (tolerance 0.02, 0.03 for 5 ms), its 100 ms mean by 0.002
// (tolerance 0.008); one sample turns it by 0.05 to 0.11.
// What it still cannot see:
// - a splice of exactly a lap of the sweep (30 s, or its multiples): the
//   tone is the same there;
// - through the coder, a pair of one or two samples 3 ms apart (1 of 20 such
//   pairs missed: the coder spreads what it codes over 1024 samples);
// - a second fault within about 0.25 s after a break, while the offset is
//   found again (the carrier still watches; the break's net move counts
//   both);
// - holes in the first 0.1 s of a file (the coder's start dips);
// - beyond the tone's bounds, anything but its level: a lasting drop is one
//   break, whatever else the softer sound after it holds;
// - a lasting drop (or a softer start) within 80 ms of the file's end (or
//   start), and one of more than 40 dB: that is where the tone ends (or
//   starts), as is sound that stops early and stays silent. Callers hold
//   firstSec and lastSec against the stretch they expect the tone in;
// - a hole under 1 ms, and a change in level under 6 % or in the mean under
//   6 % of the tone's level.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace daderuz::test {

// The tone the sound tests play and check. Its rule (`toneRuleBroken`): the
// carrier has whole periods in 20 ms and at least 2 ms each; the sweep stays
// above the carrier's filter (1.6 kHz) and below a quarter of the rate, rises
// by at least 50 Hz/s (so that a period of the carrier moves it measurably
// within a few windows) and ends each lap on a whole cycle (no jump in it).
struct TestTone {
    double carrierHz = 250;
    double sweepFromHz = 2000;
    double sweepHzPerSec = 100;
    double sweepLapSec = 30;
    double level = 0.125; // each sine's peak
};

inline double sweepCycles(const TestTone& tone, double sec)
{
    const double inLap = sec - std::floor(sec / tone.sweepLapSec) * tone.sweepLapSec;
    const double cycles = tone.sweepFromHz * inLap + tone.sweepHzPerSec * inLap * inLap / 2;
    return cycles - std::floor(cycles);
}

inline double carrierCycles(const TestTone& tone, double sec)
{
    const double cycles = tone.carrierHz * sec;
    return cycles - std::floor(cycles);
}

// `seconds` of the tone at `rate` from `fromSec` into it.
inline std::vector<float> makeTestTone(int rate, double seconds, double fromSec = 0, const TestTone& tone = {})
{
    std::vector<float> out(static_cast<size_t>(std::llround(seconds * rate)));
    for (size_t n = 0; n < out.size(); ++n) {
        const double sec = fromSec + static_cast<double>(n) / rate;
        out[n] = static_cast<float>(tone.level * (std::sin(2 * std::numbers::pi * carrierCycles(tone, sec)) +
                                                  std::sin(2 * std::numbers::pi * sweepCycles(tone, sec))));
    }
    return out;
}

// Why `tone` at `rate` is outside the check's rule; empty when inside.
inline std::string toneRuleBroken(const TestTone& tone, int rate)
{
    const double perWindow = tone.carrierHz * 0.02;
    if (rate < 8000 || rate % 50 != 0)
        return "a rate of " + std::to_string(rate) + " Hz has no whole 20 ms window";
    if (tone.carrierHz <= 0 || std::fabs(perWindow - std::round(perWindow)) > 1e-9 || tone.carrierHz > 500)
        return "a carrier of " + std::to_string(tone.carrierHz) + " Hz has no whole periods of at least 2 ms in 20 ms";
    const double top = tone.sweepFromHz + tone.sweepHzPerSec * tone.sweepLapSec;
    if (tone.sweepFromHz < 1600 || top > rate / 4.0)
        return "the sweep leaves 1.6 kHz to a quarter of the rate";
    if (tone.sweepHzPerSec < 50 || tone.sweepLapSec < 10)
        return "the sweep rises by less than 50 Hz/s or repeats within 10 s";
    const double lap = tone.sweepFromHz * tone.sweepLapSec + tone.sweepHzPerSec * tone.sweepLapSec * tone.sweepLapSec / 2;
    if (std::fabs(lap - std::round(lap)) > 1e-6)
        return "the sweep's lap ends off a whole cycle";
    if (tone.level <= 0 || tone.level > 0.5)
        return "a level outside (0, 0.5]";
    return {};
}

struct ToneBreak {
    // Where it shows: the start of its first silence, else the start of the
    // first window it turned.
    double atSec = 0;
    bool silent = false;  // the tone fell silent in it
    double silentSec = 0; // for how long in all, to within a few milliseconds
    bool spliced = false; // the tone turned in it or after it: sound left out or repeated
    bool level = false;   // the tone's level or the sound's mean stepped
    double jumpMs = 0;    // the largest turn the carrier showed, as a time within ± half its period
    // The time the sound moved by, from before the break to after it: 0 for
    // silence that kept the tone's time and for a splice pair; > 0 for sound
    // left out, < 0 for sound repeated.
    double netJumpMs = 0;
};

struct ToneReport {
    double firstSec = -1; // the tone's first and last full windows; -1: no tone
    double lastSec = -1;
    std::vector<ToneBreak> breaks;
    std::string refused; // why the sound or the tone asked for cannot be checked; empty: checked
};

// One window's turn of the carrier: over what the coding moves a window
// (0.016 ms measured for the plain carrier, up to 0.022 ms beside the
// sweep), under two samples at 48 kHz. Single samples are the sweep's to
// find (0.05 to 0.11 of its cycle).
inline constexpr double kToneWindowToleranceMs = 0.024;
// A turn of the carrier's mean of 100 ms: under one sample at 48 kHz (0.021
// ms), over what the coding moves such a mean.
inline constexpr double kToneNetToleranceMs = 0.015;

namespace detail {

// The carrier's level in the `k`th window of 20 ms of `pcm` (the carrier alone).
inline double carrierWindowLevel(const std::vector<float>& pcm, int rate, double hz, size_t k)
{
    const auto window = static_cast<size_t>(rate / 50);
    double inPhase = 0;
    double quadrature = 0;
    for (size_t n = 0; n < window; ++n) {
        const double a = 2 * std::numbers::pi * hz * static_cast<double>(n) / rate;
        inPhase += pcm[k * window + n] * std::cos(a);
        quadrature += pcm[k * window + n] * std::sin(a);
    }
    return 2 * std::hypot(inPhase, quadrature) / static_cast<double>(window);
}

// The tone's bounds in `pcm` (the carrier alone): its first and last full
// windows of 20 ms (those after and before the first and last at half the
// loudest), and the loudest window's level.
struct CarrierBounds {
    size_t begin;
    size_t end;
    double loudest;
};
inline std::optional<CarrierBounds> carrierBounds(const std::vector<float>& pcm, int rate, double hz)
{
    const auto window = static_cast<size_t>(rate / 50);
    const size_t windows = pcm.size() / window;
    std::vector<double> levels(windows);
    double loudest = 0;
    for (size_t k = 0; k < windows; ++k) {
        levels[k] = carrierWindowLevel(pcm, rate, hz, k);
        loudest = std::max(loudest, levels[k]);
    }
    if (loudest <= 0)
        return std::nullopt;
    size_t first = 0;
    while (first < windows && levels[first] < loudest / 2)
        ++first;
    size_t last = windows;
    while (last > first && levels[last - 1] < loudest / 2)
        --last;
    if (first + 2 >= last)
        return std::nullopt;
    return CarrierBounds{(first + 1) * window, (last - 1) * window, loudest};
}

// The tone's level dropped for good before the file's end (or rose for good
// after its start): the sound beyond the tone's bounds, which end at half
// the loudest, is then the tone at a lower level, where the tone's end (or
// start) is silence. A window of 20 ms of the carrier there holding more
// than kToneFloor of the loudest, past the edge (kToneEdgeWindows after the
// last window at half the loudest, or before the first), is such a change:
// a break in level at the edge. The window next to the edge holds part of
// the tone, and the coder's spread of it, but none further (measured).
inline constexpr double kToneFloor = 0.01; // -40 dB
inline constexpr size_t kToneEdgeWindows = 2;
inline std::vector<ToneBreak> levelBeyondTone(const std::vector<float>& carrier, int rate, double hz,
                                              const CarrierBounds& bounds)
{
    const auto window = static_cast<size_t>(rate / 50);
    const size_t windows = carrier.size() / window;
    const size_t firstLoud = bounds.begin / window - 1;
    const size_t lastLoud = bounds.end / window;
    const auto sounds = [&](size_t k) { return carrierWindowLevel(carrier, rate, hz, k) > kToneFloor * bounds.loudest; };
    std::vector<ToneBreak> out;
    for (size_t k = 0; k + kToneEdgeWindows < firstLoud; ++k)
        if (sounds(k)) {
            ToneBreak b;
            b.level = true;
            b.atSec = static_cast<double>(firstLoud * window) / rate;
            out.push_back(b);
            break;
        }
    for (size_t k = lastLoud + 1 + kToneEdgeWindows; k < windows; ++k)
        if (sounds(k)) {
            ToneBreak b;
            b.level = true;
            b.atSec = static_cast<double>((lastLoud + 1) * window) / rate;
            out.push_back(b);
            break;
        }
    return out;
}

// `pcm`: mono samples at `rate`. Breaks count between the tone's first and
// last full 20 ms windows only (its start and end are the source's). A
// window of one period below a third of the tone's loudest 20 ms is silence.
inline ToneReport carrierBreaks(const std::vector<float>& pcm, int rate, double hz,
                                double windowToleranceMs = kToneWindowToleranceMs,
                                double netToleranceMs = kToneNetToleranceMs,
                                const std::vector<std::pair<size_t, size_t>>& knownSilences = {})
{
    ToneReport report;
    const auto samples = static_cast<size_t>(rate);
    const size_t window = samples / 50;
    const size_t hop = std::max<size_t>(1, samples / 1000);
    const auto period = static_cast<size_t>(std::lround(rate / hz));
    if (pcm.size() < 3 * window || period == 0 || period > window)
        return report;

    // The sound is measured against the reference sine's two phases, which
    // repeat every window (it holds whole periods).
    std::vector<double> cosines(window);
    std::vector<double> sines(window);
    for (size_t n = 0; n < window; ++n) {
        const double a = 2 * std::numbers::pi * hz * static_cast<double>(n) / rate;
        cosines[n] = std::cos(a);
        sines[n] = std::sin(a);
    }
    struct Sums {
        double inPhase = 0;
        double quadrature = 0;
    };
    const auto level = [](Sums from, Sums to, size_t length) {
        return 2 * std::hypot(to.inPhase - from.inPhase, to.quadrature - from.quadrature) /
               static_cast<double>(length);
    };
    const auto turn = [](double a, double b) { return std::remainder(a - b, 2 * std::numbers::pi); };
    const double periodMs = 1000.0 / hz;
    const auto asMs = [&](double radians) { return radians / (2 * std::numbers::pi) * periodMs; };
    const auto asRadians = [&](double ms) { return ms / periodMs * 2 * std::numbers::pi; };

    const auto bounds = carrierBounds(pcm, rate, hz);
    if (!bounds)
        return report;
    const auto [begin, end, loudest] = *bounds;
    report.firstSec = static_cast<double>(begin) / rate;
    report.lastSec = static_cast<double>(end) / rate;

    // The windows measured start every hop from `begin`: those of a period
    // up to the end, those of 20 ms as long as they fit. The sums since
    // `begin` at each one's start and ends, in one pass.
    const size_t shortPositions = (end - begin - period) / hop + 1;
    const size_t positions = (end - begin - window) / hop + 1;
    std::vector<Sums> atStart(shortPositions);
    std::vector<Sums> atPeriod(shortPositions);
    std::vector<Sums> atWindow(positions);
    {
        Sums sums;
        size_t s = 0;
        size_t p = 0;
        size_t w = 0;
        for (size_t n = begin; n <= end; ++n) {
            for (; s < shortPositions && begin + s * hop == n; ++s)
                atStart[s] = sums;
            for (; p < shortPositions && begin + p * hop + period == n; ++p)
                atPeriod[p] = sums;
            for (; w < positions && begin + w * hop + window == n; ++w)
                atWindow[w] = sums;
            if (n < end) {
                sums.inPhase += pcm[n] * cosines[n % window];
                sums.quadrature += pcm[n] * sines[n % window];
            }
        }
    }
    const auto phase = [&](size_t i) {
        return std::atan2(atWindow[i].inPhase - atStart[i].inPhase, atWindow[i].quadrature - atStart[i].quadrature);
    };

    // Stretches of silence: where windows of one period lose the tone. A
    // window counts as silent once silence fills two thirds of it, so a
    // stretch reaches a third of a period past the silence at either end.
    struct Stretch {
        size_t from;
        size_t to;
    };
    std::vector<Stretch> silences;
    for (size_t i = 0; i < shortPositions; ++i) {
        if (level(atStart[i], atPeriod[i], period) >= loudest / 3)
            continue;
        const size_t t = begin + i * hop;
        if (!silences.empty() && t <= silences.back().to)
            silences.back().to = t + period;
        else
            silences.push_back({t, t + period});
    }
    // Holes found elsewhere (the sweep's short windows see holes too short
    // to empty a period), widened as the periods' stretches are.
    if (!knownSilences.empty()) {
        for (const auto& [from, to] : knownSilences)
            silences.push_back({std::max(begin, from - std::min(from, period / 3)), std::min(end, to + period / 3)});
        std::ranges::sort(silences, {}, &Stretch::from);
        std::vector<Stretch> merged;
        for (const Stretch& s : silences) {
            if (!merged.empty() && s.from <= merged.back().to)
                merged.back().to = std::max(merged.back().to, s.to);
            else
                merged.push_back(s);
        }
        silences = std::move(merged);
    }

    // The windows of 20 ms that hold silence.
    std::vector<bool> silent(positions, false);
    for (const Stretch& s : silences) {
        // The windows [t, t + window) that meet [s.from, s.to).
        const size_t from = s.from >= begin + window ? (s.from - begin - window) / hop + 1 : 0;
        const size_t to = std::min(positions, (s.to - begin + hop - 1) / hop);
        for (size_t i = from; i < to; ++i)
            silent[i] = true;
    }

    // A run: windows that hold one phase. Its reference is the mean of its
    // windows but the latest 100 ms and a window (which a turn may already
    // have reached). A window turned from the reference by more than the
    // window tolerance ends the run, and so does a mean of the latest 100 ms
    // turned by more than the net tolerance (a turn too small to show in one
    // window, held for good), and so does silence. A break lasts until 40 ms
    // of windows in a row agree, beginning a full window after the last one
    // turned (the windows before still hold part of what turned it). Its net
    // turn is the mean of the next run's first 100 ms against the reference
    // before it.
    const size_t windowSteps = window / hop;
    const size_t settle = std::max<size_t>(1, rate / 25 / hop);
    const size_t netSpan = std::max<size_t>(settle, rate / 10 / hop);
    const size_t lag = netSpan + windowSteps;
    const double windowTolerance = asRadians(windowToleranceMs);
    const double netTolerance = asRadians(netToleranceMs);

    enum class Mode { opening, run, broken };
    Mode mode = Mode::opening; // before the first run nothing holds the phase
    // The run: its first window's phase, and the running sums of its windows' turns from it.
    double anchor = 0;
    std::vector<double> runSums;
    const auto runMean = [&](size_t from, size_t to) {
        return (runSums[to] - runSums[from]) / static_cast<double>(to - from);
    };
    // The break going on, and the last one waiting for its net turn.
    ToneBreak current;
    double before = 0;
    ToneBreak waiting;
    double waitingBefore = 0;
    bool isWaiting = false;
    size_t nextSilence = 0;
    size_t resumeAt = 0;
    std::vector<double> candidates; // turns from the first of them
    double candidateFirst = 0;
    double candidateSum = 0;

    const auto keep = [&](const ToneBreak& b) {
        if (b.silent || b.spliced)
            report.breaks.push_back(b);
    };
    const auto settleWaiting = [&] {
        if (!isWaiting)
            return;
        const size_t held = runSums.size() - 1;
        const double turned = turn(anchor + runMean(0, std::min(held, netSpan)), waitingBefore);
        waiting.netJumpMs = asMs(turned);
        waiting.spliced = waiting.spliced || std::fabs(turned) > netTolerance;
        keep(waiting);
        isWaiting = false;
    };
    const auto breakRun = [&](size_t i, double reference) {
        settleWaiting();
        before = anchor + reference;
        current = ToneBreak{};
        current.atSec = static_cast<double>(begin + i * hop) / rate;
        candidates.clear();
        mode = Mode::broken;
    };

    for (size_t i = 0; i < positions; ++i) {
        const size_t t = begin + i * hop;
        const double here = silent[i] ? 0 : phase(i);
        if (mode == Mode::run) {
            const size_t held = runSums.size() - 1;
            const double reference = runMean(0, held > settle + lag ? held - lag : settle);
            const double turned = turn(here, anchor) - reference;
            if (silent[i]) {
                breakRun(i, reference);
                resumeAt = i + 1;
            } else if (std::fabs(turned) > windowTolerance) {
                breakRun(i, reference);
                resumeAt = i + windowSteps;
            } else {
                runSums.push_back(runSums.back() + turn(here, anchor));
                const size_t now = held + 1;
                if (now == netSpan)
                    settleWaiting();
                // The latest 100 ms against the run's windows before them.
                if (now >= netSpan + windowSteps + settle) {
                    const double earlier = runMean(0, now - netSpan - windowSteps);
                    if (std::fabs(runMean(now - netSpan, now) - earlier) > netTolerance) {
                        // The turn began where the windows since hold it most
                        // clearly: the largest sum of their turns over its
                        // square root of windows.
                        size_t from = now - 1;
                        double clearest = 0;
                        for (size_t k = now - netSpan - windowSteps; k < now; ++k) {
                            const double since = runMean(k, now) - earlier;
                            const double clarity = std::fabs(since) * std::sqrt(static_cast<double>(now - k));
                            if (clarity > clearest) {
                                clearest = clarity;
                                from = k;
                            }
                        }
                        const double latest = runMean(now - netSpan, now) - earlier;
                        breakRun(i + 1 - (now - from), earlier);
                        // The turn is a splice whatever follows: a pair
                        // undone soon after leaves no net turn.
                        current.spliced = true;
                        current.jumpMs = asMs(latest);
                        resumeAt = i + 1;
                    }
                }
                continue;
            }
        }
        if (silent[i]) {
            for (; nextSilence < silences.size() && silences[nextSilence].from < t + window; ++nextSilence) {
                const Stretch& s = silences[nextSilence];
                if (!current.silent)
                    current.atSec = static_cast<double>(s.from + period / 3) / rate;
                current.silent = true;
                current.silentSec += static_cast<double>(s.to - s.from - 2 * period / 3) / rate;
            }
            candidates.clear();
            continue;
        }
        if (mode == Mode::broken) {
            const double turned = turn(here, before);
            current.spliced = current.spliced || std::fabs(turned) > windowTolerance;
            if (std::fabs(asMs(turned)) > std::fabs(current.jumpMs))
                current.jumpMs = asMs(turned);
        }
        if (i < resumeAt)
            continue;
        if (candidates.empty()) {
            candidateFirst = here;
            candidateSum = 0;
        } else if (std::fabs(turn(here, candidateFirst) - candidateSum / static_cast<double>(candidates.size())) >
                   windowTolerance) {
            candidates.clear();
            resumeAt = i + windowSteps;
            continue;
        }
        candidates.push_back(turn(here, candidateFirst));
        candidateSum += candidates.back();
        if (candidates.size() < settle)
            continue;
        // A new run.
        anchor = candidateFirst;
        runSums.assign(1, 0.0);
        for (double c : candidates)
            runSums.push_back(runSums.back() + c);
        if (mode == Mode::broken) {
            waiting = current;
            waitingBefore = before;
            isWaiting = true;
        } else {
            keep(current); // silence before the first run
        }
        mode = Mode::run;
        candidates.clear();
    }
    if (mode == Mode::run)
        settleWaiting();
    else
        keep(current);
    return report;
}


// A linear-phase low-pass (Blackman-windowed sinc), its delay taken out:
// the carrier without the sweep, which it lowers by 70 dB and more. It
// reaches `carrierFilterHalf` samples each way.
inline size_t carrierFilterHalf(int rate)
{
    constexpr double kWidthHz = 1200;
    return static_cast<size_t>(std::ceil(2.75 * rate / kWidthHz));
}
inline std::vector<float> carrierBand(const std::vector<float>& pcm, int rate)
{
    constexpr double kCutHz = 1000;
    const auto half = static_cast<int>(carrierFilterHalf(rate));
    std::vector<double> taps(static_cast<size_t>(2 * half + 1));
    double sum = 0;
    for (int k = -half; k <= half; ++k) {
        const double pi = std::numbers::pi;
        const double sinc = k == 0 ? 2 * kCutHz / rate : std::sin(2 * pi * kCutHz / rate * k) / (pi * k);
        const double window = 0.42 + 0.5 * std::cos(pi * k / half) + 0.08 * std::cos(2 * pi * k / half);
        taps[static_cast<size_t>(k + half)] = sinc * window;
        sum += sinc * window;
    }
    for (double& t : taps)
        t /= sum;
    std::vector<float> out(pcm.size());
    const auto size = static_cast<ptrdiff_t>(pcm.size());
    for (ptrdiff_t n = 0; n < size; ++n) {
        double acc = 0;
        const ptrdiff_t from = std::max<ptrdiff_t>(0, n - half);
        const ptrdiff_t to = std::min<ptrdiff_t>(size - 1, n + half);
        const double* t = taps.data() + (from - n + half);
        for (ptrdiff_t m = from; m <= to; ++m)
            acc += *t++ * pcm[static_cast<size_t>(m)];
        out[static_cast<size_t>(n)] = static_cast<float>(acc);
    }
    return out;
}

using Complex = std::complex<double>;

inline Complex turnedBy(double cycles)
{
    return std::polar(1.0, -2 * std::numbers::pi * cycles);
}

// The sweep's sum over [from, to) against the sweep as made, the sound taken
// to be `offsetSec` ahead of the file (sample n from the tone's time
// n / rate + offsetSec). Its argument + π/2 is the sweep's turn from there.
inline Complex sweepSum(const std::vector<float>& sweep, int rate, const TestTone& tone, double offsetSec, size_t from,
                        size_t to)
{
    Complex sum;
    for (size_t n = from; n < to; ++n)
        sum += static_cast<double>(sweep[n]) * turnedBy(sweepCycles(tone, static_cast<double>(n) / rate + offsetSec));
    return sum;
}

// Where in the tone the sound in [from, from + span) is from: its offset
// (the tone's time of sample n is n / rate + offset), found from the sweep's
// frequency (its zero crossings), then its phase's slope (twice), then the
// carrier's phase, which places it within the carrier's period. Empty when
// the stretch holds no sweep.
inline std::optional<double> toneOffset(const std::vector<float>& carrier, const std::vector<float>& sweep, int rate,
                                        const TestTone& tone, size_t from, size_t span)
{
    const double pi = std::numbers::pi;
    // The frequency, from the first and last rising zero crossings of the
    // first 40 ms (should they hold the sweep's return to its start, the
    // fit below fails).
    const size_t crossingsTo = std::min(from + static_cast<size_t>(rate / 25), from + span);
    double first = -1;
    double last = -1;
    int crossings = 0;
    for (size_t n = from; n + 1 < crossingsTo; ++n)
        if (sweep[n] < 0 && sweep[n + 1] >= 0) {
            const double at = static_cast<double>(n) + sweep[n] / (sweep[n] - sweep[n + 1]);
            if (first < 0)
                first = at;
            last = at;
            ++crossings;
        }
    if (crossings < 20)
        return std::nullopt;
    const double hz = (crossings - 1) * rate / (last - first);
    const double inLap = (hz - tone.sweepFromHz) / tone.sweepHzPerSec;
    if (inLap < -1 || inLap > tone.sweepLapSec + 1)
        return std::nullopt;
    double offset = inLap - (first + last) / 2 / rate;

    // The slope of the sweep's phase against the sweep at that offset: a
    // turn of s cycles a second is an offset off by s / (Hz per second).
    // The last round's phases must lie on their line: else the stretch
    // holds no single run of the sweep.
    const size_t block = static_cast<size_t>(rate / 100);
    const size_t blocks = span / block;
    if (blocks < 4)
        return std::nullopt;
    std::vector<double> phases(blocks);
    for (int round = 0; round < 3; ++round) {
        double previous = 0;
        double st = 0, ss = 0, stt = 0, sts = 0;
        for (size_t b = 0; b < blocks; ++b) {
            const Complex sum = sweepSum(sweep, rate, tone, offset, from + b * block, from + (b + 1) * block);
            const double cycles = std::arg(sum) / (2 * pi);
            phases[b] = b == 0 ? cycles : phases[b - 1] + std::remainder(cycles - previous, 1.0);
            previous = cycles;
            const double t = static_cast<double>(b) * static_cast<double>(block) / rate;
            st += t;
            ss += phases[b];
            stt += t * t;
            sts += t * phases[b];
        }
        const auto count = static_cast<double>(blocks);
        const double slope = (count * sts - st * ss) / (count * stt - st * st);
        const double intercept = (ss - slope * st) / count;
        if (round == 2) {
            for (size_t b = 0; b < blocks; ++b) {
                const double t = static_cast<double>(b) * static_cast<double>(block) / rate;
                if (std::fabs(phases[b] - intercept - slope * t) > 0.02)
                    return std::nullopt;
            }
            // Left: well under a millisecond.
            if (std::fabs(slope / tone.sweepHzPerSec) > 0.0005)
                return std::nullopt;
        }
        offset += slope / tone.sweepHzPerSec;
    }

    // The carrier's phase over whole windows of 20 ms places the offset
    // within its period: sin(2π hz (n / rate + offset)) summed against
    // e^(-2πi hz n / rate) has the argument 2π hz offset - π/2.
    const size_t window = static_cast<size_t>(rate / 50);
    const size_t to = from + span / window * window;
    Complex sum;
    for (size_t n = from; n < to; ++n)
        sum += static_cast<double>(carrier[n]) * turnedBy(tone.carrierHz * static_cast<double>(n) / rate);
    const double period = 1 / tone.carrierHz;
    const double within = (std::arg(sum) + pi / 2) / (2 * pi) * period;
    offset = within + std::round((offset - within) / period) * period;
    // Placed a period off, the sweep's phase would turn by 0.4 cycles a
    // second and more: held to a quarter of that over the stretch.
    const double firstHalf = std::arg(sweepSum(sweep, rate, tone, offset, from, from + blocks / 2 * block));
    const double secondHalf = std::arg(sweepSum(sweep, rate, tone, offset, from + blocks / 2 * block, from + blocks * block));
    const double halfSec = static_cast<double>(blocks / 2 * block) / rate;
    if (std::fabs(std::remainder((secondHalf - firstHalf) / (2 * pi), 1.0)) >
        0.25 * tone.sweepHzPerSec * period * halfSec)
        return std::nullopt;
    return offset;
}

// The sweep followed from `begin` to `end` (the tone's full windows): each
// stretch between breaks is held against the sweep as made at its offset
// into the tone. A window of 20 ms or of 5 ms (one every millisecond) turned
// from its run's mean by more than its tolerance, or a mean of the latest
// 100 ms by more than the net tolerance, is a splice; a window of 2 ms whose
// sweep and whose sound both fall well below the run's is a hole. After
// each, the offset is found again; the break's net turn is how far it moved.
struct SweepTolerances {
    double windowCycles = 0.02;
    double shortWindowCycles = 0.03;
    double netCycles = 0.008;
    double netMs = 0.015; // an offset moved by more across a hole: a splice (one sample is 0.021 ms at 48 kHz)
};
// The largest turns clean runs showed, for calibration.
struct SweepWobble {
    double window = 0;
    double shortWindow = 0;
    double net = 0;
};
struct SweepResult {
    std::vector<ToneBreak> breaks;
    std::vector<bool> measured; // for each break: the offset was found again after it
    std::vector<std::pair<size_t, size_t>> holes; // [from, to) in samples
};

inline SweepResult sweepBreaks(const std::vector<float>& carrier,
                               const std::vector<float>& sweep, int rate, const TestTone& tone, size_t begin,
                               size_t end, const SweepTolerances& tolerances, std::string* refused,
                               SweepWobble* wobble = nullptr)
{
    SweepResult result;
    const size_t window = static_cast<size_t>(rate / 50);
    const size_t shortWindow = static_cast<size_t>(rate / 200);
    const size_t hop = std::max<size_t>(1, static_cast<size_t>(rate / 1000));
    const size_t holeWindow = static_cast<size_t>(rate / 500);
    const size_t holeHop = std::max<size_t>(1, static_cast<size_t>(rate / 2000));
    const size_t span = static_cast<size_t>(rate / 5);
    // The coder spreads an edge over its transform (1024 samples each way).
    const size_t afterEdge = static_cast<size_t>(rate / 40);
    const size_t windowSteps = window / hop;
    const size_t settle = 40;
    const size_t netSpan = 100;
    const size_t lag = netSpan + windowSteps;

    double offset = 0;
    double level = 0;
    double power = 0; // the sweep band's mean power in the run
    std::vector<Complex> prefix; // sums of the sweep against the sweep as made at `offset`, from `prefixFrom`
    std::vector<double> powers;  // sums of the sweep band's power, from `begin`
    powers.assign(1, 0.0);
    for (size_t n = begin; n < end; ++n)
        powers.push_back(powers.back() + static_cast<double>(sweep[n]) * sweep[n]);
    const auto powerOver = [&](size_t from, size_t to) {
        return (powers[to - begin] - powers[from - begin]) / static_cast<double>(to - from);
    };
    size_t prefixFrom = 0;
    const auto ensure = [&](size_t upTo) {
        for (size_t k = prefixFrom + prefix.size() - 1; k < upTo; ++k)
            prefix.push_back(prefix.back() + static_cast<double>(sweep[k]) *
                                                 turnedBy(sweepCycles(tone, static_cast<double>(k) / rate + offset)));
    };
    const auto sumOver = [&](size_t from, size_t to) {
        ensure(to);
        return prefix[to - prefixFrom] - prefix[from - prefixFrom];
    };
    const auto levelOver = [&](size_t from, size_t to) {
        return 2 * std::abs(sumOver(from, to)) / static_cast<double>(to - from);
    };
    // A hole: the sweep below 0.6 of the run's and its band's power below
    // 0.75 of it (a splice cancels the sweep in a window across it, but
    // leaves the band as loud).
    const auto holeAt = [&](size_t s) {
        return levelOver(s, s + holeWindow) < 0.6 * level && powerOver(s, s + holeWindow) < 0.75 * power;
    };
    // The offset found from `at` on, or as soon after it as a stretch holds
    // one run of the sweep (found within 50 ms of it but at the sweep's
    // return and where sound is missing); `at` moves to where it was found.
    const auto findOffset = [&](size_t& at) {
        for (; at + span <= end; at += static_cast<size_t>(rate / 20)) {
            const auto found = toneOffset(carrier, sweep, rate, tone, at, span);
            if (!found)
                continue;
            offset = *found;
            prefixFrom = at;
            prefix.assign(1, Complex{});
            level = levelOver(at, at + span);
            power = powerOver(at, at + span);
            return true;
        }
        return false;
    };
    size_t start = begin;
    if (!findOffset(start) || start > begin + static_cast<size_t>(rate)) {
        *refused = "no sweep of the test tone in its first second";
        return result;
    }

    // The run: its first window's turn, and the running sums of its windows' turns from it.
    double anchor = 0;
    std::vector<double> runSums(1, 0.0);
    const auto runMean = [&](size_t from, size_t to) {
        return (runSums[to] - runSums[from]) / static_cast<double>(to - from);
    };
    // A break found (its atSec set): the offset found again from `resume`
    // on (which moves to where it was found).
    const auto broke = [&](ToneBreak b, size_t& resume) {
        const double before = offset;
        const bool found = findOffset(resume);
        if (found) {
            // The offset is known within a lap of the sweep.
            b.netJumpMs = std::remainder(offset - before, tone.sweepLapSec) * 1000;
            b.spliced = b.spliced || std::fabs(b.netJumpMs) > tolerances.netMs;
        }
        result.breaks.push_back(b);
        result.measured.push_back(found);
        runSums.assign(1, 0.0);
        return found;
    };

    // The coder's first frames (and a resampler's start) may dip: holes
    // count from 0.1 s into the file.
    const auto holesFrom = static_cast<size_t>(rate / 10);
    size_t n = start;
    while (n + window <= end) {
        // Holes are looked for at the windows' leading edge (where a window
        // of 5 ms would meet one first) and, at a run's start, at their
        // trailing edge too.
        size_t hole = end;
        const bool runStarting = runSums.size() <= windowSteps;
        for (const size_t edge : {runStarting ? n : end, n + window - holeWindow})
            for (size_t s = std::max(edge, holesFrom); s < edge + hop && s + holeWindow <= end && hole == end;
                 s += holeHop)
                if (holeAt(s))
                    hole = s;
        if (hole != end) {
            size_t s = hole;
            while (s + holeWindow <= end && holeAt(s))
                s += holeHop;
            ToneBreak b;
            b.silent = true;
            b.atSec = static_cast<double>(hole + holeWindow / 2) / rate;
            b.silentSec = static_cast<double>(s - hole) / rate;
            // Widened by the carrier's filter, which spreads its edges.
            result.holes.emplace_back(hole + holeWindow / 2 - std::min(hole + holeWindow / 2, carrierFilterHalf(rate)),
                                      s + holeWindow / 2 + carrierFilterHalf(rate));
            size_t resume = s + holeWindow + afterEdge;
            if (!broke(b, resume))
                break;
            n = resume;
            continue;
        }

        // A window whose sweep is down by a tenth holds part of a hole, and
        // its turn does not count (the coder's wobble at a hole's edge is
        // the carrier's to judge); unless its band is as loud as ever: then
        // the sweep is there but not where the run has it (a splice turned
        // part of the window against the rest, or moved the sweep on by many
        // periods). The window of 5 ms at its leading edge is judged alike.
        const Complex sum = sumOver(n, n + window);
        const Complex shortSum = sumOver(n + window - shortWindow, n + window);
        const double windowLevel = 2 * std::abs(sum) / static_cast<double>(window) / level;
        const double shortLevel = 2 * std::abs(shortSum) / static_cast<double>(shortWindow) / level;
        const bool bandWhole = powerOver(n, n + window) > 0.95 * power;
        const bool shortBandWhole = powerOver(n + window - shortWindow, n + window) > 0.95 * power;
        const bool counts = windowLevel >= 0.9;
        const bool shortCounts = shortLevel >= 0.9;
        bool splice =
            (!counts && bandWhole && windowLevel < 0.7) || (!shortCounts && shortBandWhole && shortLevel < 0.3);
        const double here = std::arg(sum) / (2 * std::numbers::pi);
        const double shortHere = std::arg(shortSum) / (2 * std::numbers::pi);
        if (runSums.size() == 1) {
            if (!counts) {
                n += hop;
                continue;
            }
            anchor = here;
        }
        const double turned = std::remainder(here - anchor, 1.0);
        const double shortTurned = std::remainder(shortHere - anchor, 1.0);
        const size_t held = runSums.size() - 1;
        double reference = 0;
        if (held >= settle)
            reference = runMean(0, held > settle + lag ? held - lag : settle);
        if (held >= settle && !splice) {
            const double off = counts ? std::fabs(turned - reference) : 0;
            const double shortOff = shortCounts ? std::fabs(shortTurned - reference) : 0;
            splice = off > tolerances.windowCycles || shortOff > tolerances.shortWindowCycles;
            if (wobble && !splice) {
                wobble->window = std::max(wobble->window, off);
                wobble->shortWindow = std::max(wobble->shortWindow, shortOff);
            }
        }
        if (!splice && !counts) {
            n += hop;
            continue;
        }
        if (!splice) {
            runSums.push_back(runSums.back() + turned);
            const size_t now = held + 1;
            if (now >= netSpan + windowSteps + settle) {
                const double earlier = runMean(0, now - netSpan - windowSteps);
                reference = earlier;
                const double off = std::fabs(runMean(now - netSpan, now) - earlier);
                splice = off > tolerances.netCycles;
                if (wobble && !splice)
                    wobble->net = std::max(wobble->net, off);
            }
        }
        if (!splice) {
            n += hop;
            continue;
        }
        // The splice began where the windows before this one started to
        // turn away from the reference by half the tolerance.
        size_t from = runSums.size() - 1;
        while (from > 0 && std::fabs(runSums[from] - runSums[from - 1] - reference) > tolerances.windowCycles / 2)
            --from;
        ToneBreak b;
        b.spliced = true;
        b.atSec = static_cast<double>(n) / rate - static_cast<double>((runSums.size() - 1 - from) * hop) / rate;
        size_t resume = n + window + afterEdge;
        if (!broke(b, resume))
            break;
        n = resume;
    }
    return result;
}

// Steps in the carrier's level or in the sound's mean: windows of 20 ms each
// against the window before the last (so that a step inside the one between
// shows whole), where both hold the tone (silence is the other checks').
inline std::vector<ToneBreak> levelSteps(const std::vector<float>& pcm, const std::vector<float>& carrier, int rate,
                                         const TestTone& tone, size_t begin, size_t end, double tolerance)
{
    const size_t window = static_cast<size_t>(rate / 50);
    std::vector<double> levels;
    std::vector<double> means;
    for (size_t from = begin; from + window <= end; from += window) {
        Complex sum;
        double mean = 0;
        for (size_t n = from; n < from + window; ++n) {
            sum += static_cast<double>(carrier[n]) * turnedBy(tone.carrierHz * static_cast<double>(n) / rate);
            mean += pcm[n];
        }
        levels.push_back(2 * std::abs(sum) / static_cast<double>(window));
        means.push_back(mean / static_cast<double>(window));
    }
    std::vector<ToneBreak> steps;
    const double loudest = levels.empty() ? 0 : *std::ranges::max_element(levels);
    for (size_t j = 2; j < levels.size(); ++j) {
        const double a = levels[j - 2];
        const double b = levels[j];
        if (a < loudest / 3 || b < loudest / 3)
            continue;
        if (std::fabs(b - a) > tolerance * std::max(a, b) || std::fabs(means[j] - means[j - 2]) > tolerance * a) {
            ToneBreak s;
            s.level = true;
            s.atSec = static_cast<double>(begin + j * window) / rate;
            steps.push_back(s);
            j += 2;
        }
    }
    return steps;
}

} // namespace detail

// Where `pcm` (mono at `rate`), a recording of `tone`, breaks. Breaks count
// between the tone's first and last full 20 ms windows (its start and end are
// the source's), and beyond them a lasting change of its level. Refused
// (`refused` says why, no tone reported) when the tone is outside the rule
// or the sound is not the tone.
inline ToneReport toneBreaks(const std::vector<float>& pcm, int rate, const TestTone& tone = {},
                             const detail::SweepTolerances& tolerances = {}, detail::SweepWobble* wobble = nullptr)
{
    ToneReport report;
    report.refused = toneRuleBroken(tone, rate);
    if (!report.refused.empty())
        return report;
    const std::vector<float> carrier = detail::carrierBand(pcm, rate);
    std::vector<float> sweep(pcm.size());
    for (size_t n = 0; n < pcm.size(); ++n)
        sweep[n] = pcm[n] - carrier[n];
    const auto bounds = detail::carrierBounds(carrier, rate, tone.carrierHz);
    if (!bounds) {
        report.refused = "no carrier of the test tone";
        return report;
    }
    const auto [begin, end, loudest] = *bounds;

    // The sound must be the tone: at its start the carrier holds about half
    // its power (the sweep the rest, which finding the offset checks).
    {
        const size_t span = std::min(end - begin, static_cast<size_t>(rate / 5)) / (rate / 50) * (rate / 50);
        double power = 0;
        detail::Complex carrierSum;
        for (size_t n = begin; n < begin + span; ++n) {
            power += static_cast<double>(pcm[n]) * pcm[n];
            carrierSum += static_cast<double>(carrier[n]) * detail::turnedBy(tone.carrierHz * static_cast<double>(n) / rate);
        }
        const auto count = static_cast<double>(span);
        const double carrierLevel = 2 * std::abs(carrierSum) / count;
        const double carrierShare = carrierLevel * carrierLevel / 2 / (power / count);
        if (span == 0 || carrierShare < 0.35 || carrierShare > 0.65) {
            report.refused = "the sound is not the test tone: its carrier holds " +
                             std::to_string(std::lround(carrierShare * 100)) + " % of its power (half expected)";
            return report;
        }
    }

    const auto swept = detail::sweepBreaks(carrier, sweep, rate, tone, begin, end, tolerances, &report.refused,
                                           wobble);
    if (!report.refused.empty())
        return report;
    const ToneReport carried = detail::carrierBreaks(carrier, rate, tone.carrierHz, kToneWindowToleranceMs,
                                                     kToneNetToleranceMs, swept.holes);
    // What the three measures saw of one fault is one break. Across a hole
    // whose offset was found again, the sweep tells whether the time was
    // kept (to a fraction of a sample); the carrier's windows at the hole's
    // edges then only wobble with the coder.
    enum class Source { sweepHole, sweepTurn, carrier, level };
    struct Seen {
        ToneBreak b;
        Source source;
        bool measured;
    };
    std::vector<Seen> all;
    for (size_t i = 0; i < swept.breaks.size(); ++i)
        all.push_back({swept.breaks[i], swept.breaks[i].silent ? Source::sweepHole : Source::sweepTurn,
                       swept.measured[i]});
    for (const ToneBreak& b : carried.breaks)
        all.push_back({b, Source::carrier, false});
    for (const ToneBreak& b : detail::levelSteps(pcm, carrier, rate, tone, begin, end, 0.06))
        all.push_back({b, Source::level, false});
    for (const ToneBreak& b : detail::levelBeyondTone(carrier, rate, tone.carrierHz, *bounds))
        all.push_back({b, Source::level, false});
    std::ranges::stable_sort(all, {}, [](const Seen& s) { return s.b.atSec; });
    struct Group {
        ToneBreak b;
        bool holeMeasured = false;
        bool sweepSpliced = false;
    };
    std::vector<Group> groups;
    // Silence places a break most closely (its start), then a turn, then a
    // step in level (a window of 20 ms).
    const auto rank = [](const ToneBreak& x) { return x.silent ? 0 : x.spliced ? 1 : 2; };
    for (const Seen& s : all) {
        const ToneBreak& b = s.b;
        // A splice shows in the carrier's net turn (its mean of 100 ms) up
        // to 0.12 s after the sweep saw it, or in the sweep after the
        // carrier's window did, the coder's spread of it settling: the same
        // break.
        const double reach = !groups.empty() && groups.back().b.spliced && b.spliced && !b.silent ? 0.12 : 0.06;
        if (groups.empty() || b.atSec > groups.back().b.atSec + groups.back().b.silentSec + reach) {
            groups.push_back({b});
        } else {
            ToneBreak& m = groups.back().b;
            if (rank(b) < rank(m))
                m.atSec = b.atSec;
            m.silent = m.silent || b.silent;
            m.silentSec = std::max(m.silentSec, b.silentSec);
            m.spliced = m.spliced || b.spliced;
            m.level = m.level || b.level;
            if (std::fabs(b.jumpMs) > std::fabs(m.jumpMs))
                m.jumpMs = b.jumpMs;
            if (std::fabs(b.netJumpMs) > std::fabs(m.netJumpMs))
                m.netJumpMs = b.netJumpMs;
        }
        Group& g = groups.back();
        if (s.source == Source::sweepHole && s.measured)
            g.holeMeasured = true;
        if ((s.source == Source::sweepHole || s.source == Source::sweepTurn) && b.spliced)
            g.sweepSpliced = true;
    }
    for (Group& g : groups) {
        if (g.holeMeasured)
            g.b.spliced = g.sweepSpliced;
        report.breaks.push_back(g.b);
    }
    report.firstSec = carried.firstSec;
    report.lastSec = carried.lastSec;
    return report;
}

// A recording of a source against a copy of the same source (the truth,
// begun earlier and ended later), break for break: where the source itself
// broke (its player ran dry, its server stalled) both break alike, and
// anything else is the recording's own. On the offset that pairs the most
// breaks (the truth's time less the recording's), two breaks are one when
// they stand at one place and fall as long silent (both within `placeSec`)
// and move the tone as far (within kToneNetToleranceMs). With no break
// paired the offset is unknown: all the recording's breaks are its own, and
// none of the truth's is held against it (a break of the source within the
// recording breaks the recording too).
struct BreaksAgainstTruth {
    std::ptrdiff_t paired = 0;
    double offsetSec = 0;
    std::vector<ToneBreak> notInRecording; // the truth's, within the recording's tone
    std::vector<ToneBreak> notInTruth;     // the recording's own
};
inline BreaksAgainstTruth breaksAgainstTruth(const ToneReport& recording, const ToneReport& truth,
                                             double placeSec = 0.003)
{
    BreaksAgainstTruth out;
    const auto same = [&](const ToneBreak& r, const ToneBreak& t, double offset) {
        return std::fabs(r.atSec - (t.atSec - offset)) < placeSec && std::fabs(r.silentSec - t.silentSec) < placeSec &&
               std::fabs(r.netJumpMs - t.netJumpMs) < kToneNetToleranceMs;
    };
    const auto inTruth = [&](const ToneBreak& r, double offset) {
        return std::ranges::any_of(truth.breaks, [&](const ToneBreak& t) { return same(r, t, offset); });
    };
    for (const ToneBreak& r : recording.breaks)
        for (const ToneBreak& t : truth.breaks) {
            const double offset = t.atSec - r.atSec;
            if (const auto n = std::ranges::count_if(recording.breaks, [&](const ToneBreak& x) { return inTruth(x, offset); });
                n > out.paired) {
                out.paired = n;
                out.offsetSec = offset;
            }
        }
    for (const ToneBreak& r : recording.breaks)
        if (out.paired == 0 || !inTruth(r, out.offsetSec))
            out.notInTruth.push_back(r);
    if (out.paired == 0)
        return out;
    for (const ToneBreak& t : truth.breaks) {
        const double at = t.atSec - out.offsetSec;
        if (at > recording.firstSec + placeSec && at < recording.lastSec - placeSec &&
            std::ranges::none_of(recording.breaks, [&](const ToneBreak& r) { return same(r, t, out.offsetSec); }))
            out.notInRecording.push_back(t);
    }
    return out;
}

// Where in the tone the sound of `pcm` in [fromSec, fromSec + spanSec) is
// from: its offset (the tone's time of sample n is n / rate + offset),
// within the sweep's lap. A stretch that holds the sweep's return to its
// start (one place in a lap) is measured just after it instead, or just
// before it at the sound's end. Empty when neither holds the sweep. For
// holding a recording's time against a copy of the same source: the same
// tone's offsets in both, at two places, must differ alike.
inline std::optional<double> toneOffsetAt(const std::vector<float>& pcm, int rate, double fromSec, double spanSec,
                                          const TestTone& tone = {})
{
    const auto within = [&](double at) { return at >= 0 && (at + spanSec) * rate <= static_cast<double>(pcm.size()); };
    if (!within(fromSec))
        return std::nullopt;
    const std::vector<float> carrier = detail::carrierBand(pcm, rate);
    std::vector<float> sweep(pcm.size());
    for (size_t n = 0; n < pcm.size(); ++n)
        sweep[n] = pcm[n] - carrier[n];
    const double stepSec = spanSec + 0.05;
    for (const double at : {fromSec, fromSec + stepSec, fromSec - stepSec}) {
        if (!within(at))
            continue;
        const auto offset = detail::toneOffset(carrier, sweep, rate, tone, static_cast<size_t>(at * rate),
                                               static_cast<size_t>(spanSec * rate));
        if (offset)
            return std::fmod(std::fmod(*offset, tone.sweepLapSec) + tone.sweepLapSec, tone.sweepLapSec);
    }
    return std::nullopt;
}

// The breaks as a line each, for a test's message.
inline std::string describeBreaks(const std::vector<ToneBreak>& breaks)
{
    std::string out;
    for (const ToneBreak& b : breaks)
        out += "\n  at " + std::to_string(b.atSec) + " s:" +
               (b.silent ? " silent for " + std::to_string(b.silentSec) + " s" : "") +
               (b.spliced ? " spliced (the carrier turned up to " + std::to_string(b.jumpMs) + " ms)" : "") +
               (b.level ? " level stepped" : "") + ", moved by " + std::to_string(b.netJumpMs) + " ms";
    return out.empty() ? " none" : out;
}

} // namespace daderuz::test
