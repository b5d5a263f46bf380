// Stamps audio buffers with the capture time of their first sample.
//
// Each buffer gives an estimate: the time it was read minus the time its
// first sample has waited since it reached us. Delays only ever make an
// estimate later than the truth (a thread woke late, data came in a burst),
// so the earliest consistent estimate is the best one. A run of buffers that
// follow on without a break is therefore stamped sample-exactly from one
// origin: the lowest estimate (less the audio before it) over the run's first
// kSettleNs of audio. The caller holds those first buffers until the origin
// is settled.
//
// A run is continuous: its samples are never dropped or padded here, and a
// late estimate never moves it, however late (a starved thread reads late
// for a while, then catches up). Only the lowest deviation over a whole
// window of kWindowNs of audio judges the clock, because one undelayed
// buffer in the window is enough to show the truth:
// - below -kDriftToleranceNs (the stream runs ahead of the stamps), the
//   stamps move back by it at once;
// - above kDriftToleranceNs in kLateWindows windows in a row (the clock runs
//   slow, or data went missing on the way), they move on by the lesser one.
// The stamps then step while the samples still follow on; whoever places
// them (the writer) pads or trims there. A hole the sound server reports is
// sound it lost, of a known length: the run goes on past it (skip()), so the
// hole stays a gap of exactly its length.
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
    static constexpr int64_t kSettleNs = 50'000'000;          // 50 ms
    static constexpr int64_t kWindowNs = 1'000'000'000;       // 1 s of audio
    static constexpr int64_t kDriftToleranceNs = 20'000'000;  // 20 ms
    static constexpr int kLateWindows = 2;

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

    // `frames` of the stream were lost (a hole the sound server reports):
    // the next buffer begins that much later in the run.
    void skip(int64_t frames)
    {
        if (m_running)
            m_framesIntoRun += frames;
    }

private:
    void startRun(int64_t estimate, int64_t frames);
    void judgeWindow();

    int m_sampleRate;
    bool m_running = false;
    bool m_settled = false;
    int64_t m_origin = 0;            // stamp of the run's first frame
    int64_t m_framesIntoRun = 0;     // frames of the run given so far
    int64_t m_lastBufferStart = 0;
    // The window being judged: its frames and lowest deviation so far.
    int64_t m_windowFrames = 0;
    std::optional<int64_t> m_windowLowest;
    int m_lateWindows = 0;           // windows in a row whose lowest deviation was late
    int64_t m_lateLowest = 0;        // the least of their lowest deviations
};

} // namespace daderuz::platform
