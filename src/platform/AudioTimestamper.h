// Stamps audio buffers with the capture time of their first sample.
//
// Each buffer gives an estimate: the time it was read minus the time its
// first sample has waited since it reached us. Delays only ever make an
// estimate later than the truth (a thread woke late, data came in a burst),
// so the earliest consistent estimate is the best one. A run of buffers that
// follow on without a break is therefore stamped sample-exactly from one
// origin: the lowest estimate (less the audio before it) over the run's first
// kSettleNs of audio. The caller holds those first buffers until the origin
// is settled. The run restarts (and settles again) after a hole in the data,
// when an estimate lies more than kGapNs after the continued time (data went
// missing), and when estimates stay kDriftToleranceNs away for kDriftBuffers
// buffers in a row (clock drift).
//
// A first buffer that comes late carries its own late time: nothing assumes
// that audio starts when the stream starts.
//
// Not thread-safe: used by the one audio thread.
#pragma once

#include <cstdint>
#include <optional>

namespace daderuz::platform {

class AudioTimestamper {
public:
    static constexpr int64_t kSettleNs = 50'000'000;         // 50 ms
    static constexpr int64_t kDriftToleranceNs = 20'000'000; // 20 ms
    static constexpr int64_t kGapNs = 100'000'000;           // 100 ms
    static constexpr int kDriftBuffers = 3;

    explicit AudioTimestamper(int sampleRate) : m_sampleRate(sampleRate) {}

    // Adds the next buffer: `arrivalNs` is the process-clock time it was
    // read, `waitedNs` how long its first sample had waited, `frames` its
    // length. Returns its time stamp, or none while the run is settling: hold
    // the buffer and stamp it with stampAt() once a later call returns.
    std::optional<int64_t> stamp(int64_t arrivalNs, int64_t waitedNs, int64_t frames);

    // The time stamp of the buffer that starts `framesIntoRun` frames after
    // the start of the current run (valid once settled).
    [[nodiscard]] int64_t stampAt(int64_t framesIntoRun) const;

    // Frames of the current run before the buffer given last (its position
    // for stampAt()).
    [[nodiscard]] int64_t lastBufferStart() const { return m_lastBufferStart; }

    // The next buffer does not follow the last one (a hole in the stream).
    // Buffers still held are stamped from the origin found so far.
    void breakContinuity() { m_running = false; }

private:
    void startRun(int64_t estimate, int64_t frames);

    int m_sampleRate;
    bool m_running = false;
    bool m_settled = false;
    int64_t m_origin = 0;            // stamp of the run's first frame
    int64_t m_framesIntoRun = 0;     // frames of the run given so far
    int64_t m_lastBufferStart = 0;
    int m_driftCount = 0;
};

} // namespace daderuz::platform
