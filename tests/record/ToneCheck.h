// Where a recorded sine tone breaks: a splice (the tone jumps in phase: sound
// left out or repeated), silence the tone did not have, or both. Used by the
// microphone and system-audio tests and by the loaded-recording benchmark.
//
// The tone's phase is measured against a sine that runs on from the first
// sample of the file, in windows of 20 ms that start every millisecond. A
// continuous tone keeps one phase throughout, also across silence that kept
// its time (sound lost and written as silence in its place); a splice of d
// seconds turns it by 2π × hz × d. A tone of 250 Hz thus tells splices up to
// ±2 ms apart and shows longer ones modulo its 4 ms period (a splice of whole
// periods does not show): one sample turns it by 0.023 ms at 44.1 kHz and
// 0.021 ms at 48 kHz. The windows hold whole periods (hz × 0.02 must be
// whole), so the measure needs no fit. Silence is found by the tone's level
// in windows of one period: silence of 3 ms or more empties one of them.
//
// AAC's coding moves the phase of the suite's tone (ffmpeg's sine at 1/8 of
// full scale, whose own small errors the coder does not keep exactly) a
// little: one window's by up to 0.016 ms from the tone's mean, the mean of
// 100 ms by up to 0.007 ms. So a run of windows that hold one phase is held
// against its own mean, each window by the window tolerance and the latest
// 100 ms by the net tolerance; a turn beyond either is a splice, whether or
// not the phase comes back later (a splice pair). The window tolerance tells
// a pair however close from one sample up in the sound as made and from two
// samples up once coded; the net tolerance tells a single sample left out or
// repeated anywhere, and a pair of them 60 ms or more apart (100 ms once
// coded). The phase after a silence is held against the phase before it, so
// a splice next to silence shows. The coder spreads an edge of silence over
// the 2048 samples of its transform, but measured against their run's mean
// the windows there wobble no more than the others (at most 0.012 ms within
// 2048 samples of an edge in the microphone tests' lost sound, 0.013 ms
// elsewhere): none is spared but those that hold silence themselves.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <string>
#include <vector>

namespace daderuz::test {

struct ToneBreak {
    // Where it shows: the start of its first silence, else the start of the
    // first window it turned.
    double atSec = 0;
    bool silent = false;  // the tone fell silent in it
    double silentSec = 0; // for how long in all, to within a few milliseconds
    bool spliced = false; // the tone turned in it or after it: sound left out or repeated
    double jumpMs = 0;    // the largest turn a window showed, as a time within ± half a period
    // The turn from before the break to after it: 0 for silence that left the
    // tone on its time; a splice pair turns windows and leaves no net turn.
    double netJumpMs = 0;
};

struct ToneReport {
    double firstSec = -1; // the tone's first and last full windows; -1: no tone
    double lastSec = -1;
    std::vector<ToneBreak> breaks;
};

// One window's turn: over what the coding moves a window (0.016 ms), under
// one sample at 48 kHz (0.021 ms).
inline constexpr double kToneWindowToleranceMs = 0.019;
// A turn of the mean of 100 ms: under one sample at 48 kHz (0.021 ms), over
// what the coding moves such a mean (up to 0.007 ms measured).
inline constexpr double kToneNetToleranceMs = 0.012;

// `pcm`: mono samples at `rate`. Breaks count between the tone's first and
// last full 20 ms windows only (its start and end are the source's). A
// window of one period below a third of the tone's loudest 20 ms is silence.
inline ToneReport toneBreaks(const std::vector<float>& pcm, int rate, double hz,
                             double windowToleranceMs = kToneWindowToleranceMs,
                             double netToleranceMs = kToneNetToleranceMs)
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

    // The tone's bounds: its first and last full windows of 20 ms.
    const size_t windows = pcm.size() / window;
    std::vector<double> levels(windows);
    double loudest = 0;
    for (size_t k = 0; k < windows; ++k) {
        Sums sums;
        for (size_t n = 0; n < window; ++n) {
            sums.inPhase += pcm[k * window + n] * cosines[n];
            sums.quadrature += pcm[k * window + n] * sines[n];
        }
        levels[k] = level({}, sums, window);
        loudest = std::max(loudest, levels[k]);
    }
    if (loudest <= 0)
        return report;
    size_t first = 0;
    while (first < windows && levels[first] < loudest / 2)
        ++first;
    size_t last = windows;
    while (last > first && levels[last - 1] < loudest / 2)
        --last;
    if (first + 2 >= last)
        return report;
    ++first;
    --last;
    const size_t begin = first * window;
    const size_t end = last * window;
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

// The breaks as a line each, for a test's message.
inline std::string describeBreaks(const std::vector<ToneBreak>& breaks)
{
    std::string out;
    for (const ToneBreak& b : breaks)
        out += "\n  at " + std::to_string(b.atSec) + " s:" +
               (b.silent ? " silent for " + std::to_string(b.silentSec) + " s" : "") +
               (b.spliced ? " turned up to " + std::to_string(b.jumpMs) + " ms" : "") + ", net turn " +
               std::to_string(b.netJumpMs) + " ms";
    return out.empty() ? " none" : out;
}

} // namespace daderuz::test
