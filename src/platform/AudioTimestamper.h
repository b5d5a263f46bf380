// Stamps audio buffers with the capture time of their first sample.
//
// Each buffer gives an estimate: the time it was read minus the time its
// first sample has waited since it was captured (device latency plus the data
// queued before it). Estimates jitter by a few milliseconds, so buffers that
// follow on without a break continue the previous time stamp sample-exactly;
// the estimate is taken afresh for the first buffer (however late it comes),
// after a gap in the data, and when the estimates stay away from the
// continued time (clock drift) for several buffers in a row.
//
// Not thread-safe: used by the one audio thread.
#pragma once

#include <cstdint>
#include <optional>

namespace daderuz::platform {

class AudioTimestamper {
public:
    static constexpr int64_t kDriftToleranceNs = 20'000'000;  // 20 ms
    static constexpr int64_t kGapNs = 100'000'000;             // 100 ms: data went missing
    static constexpr int kDriftBuffers = 3;

    explicit AudioTimestamper(int sampleRate) : m_sampleRate(sampleRate) {}

    // `arrivalNs`: process-clock time the buffer was read; `waitedNs`: how
    // long its first sample waited; `frames`: its length in sample frames.
    int64_t stamp(int64_t arrivalNs, int64_t waitedNs, int64_t frames);

    // The next buffer does not follow the last one (a hole in the stream).
    void breakContinuity() { m_origin.reset(); }

private:
    int m_sampleRate;
    std::optional<int64_t> m_origin; // time stamp of the first buffer of the current run
    int64_t m_framesSinceOrigin = 0;
    int m_driftCount = 0;
};

} // namespace daderuz::platform
