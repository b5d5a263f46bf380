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
// A stream may begin with a burst: sound made before it reached us comes
// faster than it plays (a sound server that stood still renders the time it
// missed at once, and a stream that joins then gets the rest of it). Each
// buffer of it lowers the origin by what it brings beyond the time it took,
// and only its last sample is of now. So the origin settles once a further
// kSettleNs of audio lowered it by no more than kSettleToleranceNs (read
// jitter): the burst is over. Settled sooner, the rest of the burst would
// run ahead of the stamps and be left out as a clock running ahead (the
// sound of now, in place of the stale sound before it). No burst is longer
// than the server keeps for a stream; kSettleLimitNs of audio settles it
// anyway.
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
// A reader that stood still longer than the server's queue for it holds
// (setServerQueue(): the thread that reads was held) loses sound in the
// server, which keeps the oldest sound it queued and drops what comes while
// the queue is full (taking in, as the queue fills to the brim, a few pieces
// shorter than one of its blocks, of about 10 ms in all). So the gap lies
// where the queue filled: at the server's count when its queue took in
// sound again, which is when our reading went on (it then had room). A read
// that comes after such a stall (three quarters of the queue's length: a
// reader already behind before it fills the queue sooner) makes the
// timestamper want the server's count (serverCountWanted()); when its first
// answer given after the read falls behind the clock by more than
// kDriftToleranceNs, the gap is placed at its count less what the server
// took in between the read and its answer (an answer comes behind the burst
// it sends: 50 ms later and more). The gap's length is measured as the run's
// origin was: the least deviation of the estimates of the sound after it,
// over kLossSettleNs of that sound read once the server says we have caught
// up (or kLossSettleLimitNs of it at most), the burst before still counting
// (its estimates are only later). (The server's count against its own clock
// differs from these estimates by a few milliseconds, a block of the sink or
// its resampler: a length taken from it left the sound after the gap up to
// 5 ms off.) A length within kDriftToleranceNs calls the loss off. Buffers
// from the gap on are held (stamp() gives none) until the length is settled,
// then stand that much later; the run goes on across the gap.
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
    static constexpr int64_t kSettleToleranceNs = 5'000'000;  // 5 ms
    static constexpr int64_t kSettleLimitNs = 30'000'000'000; // 30 s
    static constexpr int64_t kWindowNs = 1'000'000'000;       // 1 s of audio
    static constexpr int64_t kDriftToleranceNs = 20'000'000;  // 20 ms
    static constexpr int kLateWindows = 2;
    // The sound after a loss in the server's queue, read once caught up,
    // that settles the loss's length; and the most of it read before.
    static constexpr int64_t kLossSettleNs = 100'000'000;     // 100 ms
    static constexpr int64_t kLossSettleLimitNs = 2'000'000'000; // 2 s

    // A step of the stamps within a run, and why it was taken.
    struct Correction {
        enum class Cause {
            serverBehind, // the server's count fell behind the clock: sound it never gave us
            clockAhead,   // the stream ran ahead of the stamps
            serverDropped, // the server's queue for us was full: it dropped the sound after what it kept
        };
        Cause cause = Cause::serverBehind;
        int64_t stepNs = 0; // > 0 the stamps moved on, < 0 back
        int64_t stalledNs = 0; // serverDropped: how long our reading had stood still
    };

    explicit AudioTimestamper(int sampleRate) : m_sampleRate(sampleRate) {}

    // Adds the next buffer: `arrivalNs` is the process-clock time it was
    // read, `waitedNs` how long its first sample had waited, `frames` its
    // length. Returns its time stamp, or none while the run is settling: hold
    // the buffer and stamp it with stampAt() once a later call returns.
    std::optional<int64_t> stamp(int64_t arrivalNs, int64_t waitedNs, int64_t frames);

    // The sound server had written `framesBeyondGiven` frames of the stream
    // beyond those given so far (stamp() and skip()) by `nowNs`, the
    // process-clock time it answered (or, where its clock cannot be told,
    // the time its answer was read). Nothing while the run settles.
    void observeServer(int64_t nowNs, int64_t framesBeyondGiven);

    // The server keeps `frames` of the stream for a reader that does not
    // read; beyond that its queue drops the newest sound. 0: not known.
    void setServerQueue(int64_t frames) { m_queueFrames = frames; }
    // The caller should ask the server for its count now, and then at short
    // intervals: a stall may have cost sound, or a loss is being settled.
    [[nodiscard]] bool serverCountWanted() const { return m_stallEndNs || (m_loss && !m_loss->settled); }
    // Where a loss in the server's queue lies (frames into the run), while
    // the buffers from there on are still to come or held: a buffer across
    // it is given in two parts, split there.
    [[nodiscard]] std::optional<int64_t> lossAt() const
    {
        return m_loss ? std::optional<int64_t>(m_loss->atFrames) : std::nullopt;
    }
    // Buffers given now are held (no stamp): the run settles, or a loss's
    // length does.
    [[nodiscard]] bool holding() const { return !m_settled || (m_loss && !m_loss->settled); }
    // Frames of the current run given so far.
    [[nodiscard]] int64_t framesGiven() const { return m_framesIntoRun; }

    // The time stamp of the buffer that starts `framesIntoRun` frames after
    // the start of the current run (valid once settled; past a loss being
    // settled, as though nothing were lost).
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
    // Sound the server's queue dropped: from `atFrames` on, `stepNs` later.
    struct Loss {
        int64_t atFrames = 0;
        std::optional<int64_t> lowestNs; // least deviation of the sound after it so far
        bool caughtUp = false;           // the server said we read what it has
        int64_t framesAfter = 0;         // of the sound after it, read
        int64_t framesLive = 0;          // of those, read once caught up
        bool settled = false;
        int64_t stepNs = 0;
        int64_t stalledNs = 0;
    };

    void startRun(int64_t estimate, int64_t frames);
    void judgeWindow();
    void judgeServerWindow();
    void move(int64_t stepNs, Correction::Cause cause);
    void noteRead(int64_t arrivalNs);
    // An answer of the server after a stall, or while a loss settles: true
    // when it was taken for that (the windows do not see it).
    bool judgeLoss(int64_t nowNs, int64_t written);
    // A buffer of the sound after a loss being settled: true once settled
    // (or called off) with it.
    bool settleLoss(int64_t estimate, int64_t frames);
    void resetServerWindows();

    int m_sampleRate;
    bool m_running = false;
    bool m_settled = false;
    int64_t m_origin = 0;            // stamp of the run's first frame
    int64_t m_framesIntoRun = 0;     // frames of the run given so far
    int64_t m_lastBufferStart = 0;
    // While the run settles: the origin when the last kSettleNs of audio began, and where that was.
    int64_t m_settleMark = 0;
    int64_t m_settleMarkFrames = 0;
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
    int64_t m_queueFrames = 0;
    std::optional<int64_t> m_lastArrivalNs;
    std::optional<int64_t> m_stallEndNs; // a read after a stall that may have cost sound, not yet judged
    int64_t m_stalledNs = 0;             // how long that stall was
    std::optional<Loss> m_loss;
};

} // namespace daderuz::platform
