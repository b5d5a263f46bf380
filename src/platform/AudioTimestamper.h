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
// A run is continuous: its samples are never dropped or padded here, and
// sound that reaches us late never moves it, however late. After a stall (of
// the sound server, of our process, or of the thread that reads) the sound
// made meanwhile still waits in the server and the socket and arrives in a
// burst; each of its samples belongs at its own place in the run, which is
// where its count puts it. So a buffer read late says nothing about the
// clock. The stamps step only on evidence that cannot come from a delay:
// - Early: the lowest deviation of the buffers' estimates over a window of
//   kWindowNs of audio below -kDriftToleranceNs (the stream runs ahead of
//   the stamps: no delay makes an estimate early) moves them back by it.
// - Late: the sound server's own count of what it has written to the stream
//   (observeServer()), against the stamps of the run at that count. Sound
//   waiting in the server and the socket is in that count, so a backlog never
//   looks late; what the count lacks never reached us (the server lost it, or
//   its clock runs slow). Its lowest deviation over a window of kWindowNs of
//   the server's count above kDriftToleranceNs in kLateWindows windows in a
//   row moves the stamps on by the lesser one. An answer read late (our
//   thread stalled while it waited) is one late observation, outweighed by
//   the prompt ones of its window.
// The stamps then step while the samples still follow on; whoever places
// them (the writer) pads or trims there, and takeCorrection() says why. A
// hole the sound server reports is sound it lost, of a known length: the run
// goes on past it (skip()), so the hole stays a gap of exactly its length.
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

    // A step of the stamps within a run, and why it was taken.
    struct Correction {
        enum class Cause {
            serverBehind, // the server's count fell behind the clock: sound it never gave us
            clockAhead,   // the stream ran ahead of the stamps
        };
        Cause cause = Cause::serverBehind;
        int64_t stepNs = 0; // > 0 the stamps moved on, < 0 back
    };

    explicit AudioTimestamper(int sampleRate) : m_sampleRate(sampleRate) {}

    // Adds the next buffer: `arrivalNs` is the process-clock time it was
    // read, `waitedNs` how long its first sample had waited, `frames` its
    // length. Returns its time stamp, or none while the run is settling: hold
    // the buffer and stamp it with stampAt() once a later call returns.
    std::optional<int64_t> stamp(int64_t arrivalNs, int64_t waitedNs, int64_t frames);

    // The sound server had written `framesBeyondGiven` frames of the stream
    // beyond those given so far (stamp() and skip()) by `nowNs`, the
    // process-clock time its answer was read. Nothing while the run settles.
    void observeServer(int64_t nowNs, int64_t framesBeyondGiven);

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

    // The last step of the stamps since the last call, if any.
    std::optional<Correction> takeCorrection()
    {
        auto taken = m_correction;
        m_correction.reset();
        return taken;
    }

private:
    void startRun(int64_t estimate, int64_t frames);
    void judgeWindow();
    void judgeServerWindow();
    void move(int64_t stepNs, Correction::Cause cause);

    int m_sampleRate;
    bool m_running = false;
    bool m_settled = false;
    int64_t m_origin = 0;            // stamp of the run's first frame
    int64_t m_framesIntoRun = 0;     // frames of the run given so far
    int64_t m_lastBufferStart = 0;
    // The window of buffers being judged (early only): its frames and lowest deviation so far.
    int64_t m_windowFrames = 0;
    std::optional<int64_t> m_windowLowest;
    // The window of the server's answers being judged (late only): the
    // server's count where it began, and its lowest deviation so far.
    int64_t m_serverWindowStart = 0;
    std::optional<int64_t> m_serverWindowLowest;
    int m_lateWindows = 0;           // windows in a row whose lowest deviation was late
    int64_t m_lateLowest = 0;        // the least of their lowest deviations
    std::optional<Correction> m_correction;
};

} // namespace daderuz::platform
