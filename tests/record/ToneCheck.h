// Where a recorded sine tone breaks: a splice (the tone jumps in phase: sound
// left out or repeated) or a gap (silence the tone did not have). Used by the
// microphone tests and by the loaded-recording benchmark.
//
// The sound is cut into windows of 20 ms; in each, the tone's phase is
// measured against a sine that runs on from the first sample of the file,
// and its amplitude. A continuous tone keeps one phase from window to window;
// a splice of d seconds turns it by 2π × hz × d (so a tone of 250 Hz tells
// splices up to ±2 ms apart, and shows longer ones modulo 4 ms; one sample
// at 44.1 kHz is 0.023 ms, above the default tolerance). For an exact
// measure the window holds whole periods: hz × 0.02 must be whole.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace daderuz::test {

struct ToneBreak {
    double atSec = 0;   // start of the first window that shows it
    double jumpMs = 0;  // the phase turn as a time, within ± half a period
    bool silent = false; // the tone fell silent there
    // The turn from before the break to after it: 0 for a gap of silence
    // that left the tone on its time, the splice otherwise.
    double netJumpMs = 0;
};

struct ToneReport {
    double firstSec = -1; // the tone's first and last full windows; -1: no tone
    double lastSec = -1;
    std::vector<ToneBreak> breaks;
};

// `pcm`: mono samples at `rate`. Breaks count between the tone's first and
// last full windows only (its start and end are the source's). A phase turn
// above `toleranceMs` is a splice; a window below a third of the tone's usual
// amplitude is a gap.
inline ToneReport toneBreaks(const std::vector<float>& pcm, int rate, double hz, double toleranceMs = 0.02)
{
    const size_t window = static_cast<size_t>(rate / 50);
    std::vector<double> phase;
    std::vector<double> level;
    for (size_t start = 0; start + window <= pcm.size(); start += window) {
        double i = 0;
        double q = 0;
        for (size_t n = start; n < start + window; ++n) {
            const double a = 2 * std::numbers::pi * hz * static_cast<double>(n) / rate;
            i += pcm[n] * std::cos(a);
            q += pcm[n] * std::sin(a);
        }
        phase.push_back(std::atan2(i, q));
        level.push_back(2 * std::hypot(i, q) / static_cast<double>(window));
    }
    ToneReport report;
    double loudest = 0;
    for (double l : level)
        loudest = std::max(loudest, l);
    if (loudest <= 0)
        return report;
    size_t first = 0;
    while (first < level.size() && level[first] < loudest / 2)
        ++first;
    size_t last = level.size();
    while (last > first && level[last - 1] < loudest / 2)
        --last;
    if (first + 2 >= last)
        return report;
    // The full windows only: the ones at either end hold part of the tone.
    ++first;
    --last;
    report.firstSec = static_cast<double>(first * window) / rate;
    report.lastSec = static_cast<double>(last * window) / rate;
    const double periodMs = 1000.0 / hz;
    // Each window is held against the tone's phase since the last break, so
    // a splice shows whole even when a window holds part of it.
    const auto asMs = [&](double turn) {
        return std::remainder(turn, 2 * std::numbers::pi) / (2 * std::numbers::pi) * periodMs;
    };
    // AAC spreads a step in the sound (a gap's edges, a splice) over the
    // 2048 samples of its transform, and its coding alone can move a loud
    // tone's phase for a while: windows there show the phase off by up to a
    // few hundredths of a millisecond, about one sample. A splice turns the
    // phase for good, a coding wobble turns it back. So a break lasts until
    // kSettleWindows windows in a row hold their phase after its last silent
    // or turned window, its net turn is measured after them, and a break
    // that is not silent and whose net turn is under half the tolerance (the
    // phase came back: a one-sample splice stays at 0.023 ms) is no break.
    constexpr size_t kSettleWindows = 3;
    double reference = phase[first];
    double before = reference; // the phase before the current break
    bool inBreak = false;
    size_t settledAt = 0; // a break lasts through the windows before this one
    std::vector<bool> wobbles; // per break: settled with no silence and no net turn
    for (size_t k = first + 1; k < last; ++k) {
        const bool silent = level[k] < loudest / 3;
        const double jumpMs = asMs(phase[k] - reference);
        const bool turned = std::fabs(jumpMs) > toleranceMs;
        if (silent || turned)
            settledAt = k + 1 + kSettleWindows;
        const bool broken = silent || turned || (inBreak && k < settledAt);
        if (broken && !inBreak) {
            before = reference;
            report.breaks.push_back({static_cast<double>(k * window) / rate, jumpMs, silent, 0});
            wobbles.push_back(false);
        } else if (broken && silent) {
            report.breaks.back().silent = true;
        }
        if (inBreak && !broken) {
            ToneBreak& b = report.breaks.back();
            b.netJumpMs = asMs(phase[k] - before);
            wobbles.back() = !b.silent && std::fabs(b.netJumpMs) < toleranceMs / 2;
        }
        if (broken)
            reference = phase[k];
        inBreak = broken;
    }
    for (size_t i = wobbles.size(); i-- > 0;)
        if (wobbles[i])
            report.breaks.erase(report.breaks.begin() + static_cast<std::ptrdiff_t>(i));
    return report;
}

} // namespace daderuz::test
