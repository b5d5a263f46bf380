// Stamps audio buffers with the capture time of their first sample.
//
// Each buffer gives an estimate: the time it was read minus the time its
// first sample has waited since it reached us. Delays only ever make an
// estimate later than the truth (a thread woke late, data came in a burst),
// so the earliest consistent estimate is the best one. A run of buffers that
// follow on without a break is therefore stamped sample-exactly from one
// origin: the lowest estimate (less the audio before it) over the run's first
// kSettleNs of audio. Its buffers are held until the origin is settled.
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
// anyway. Nor does it settle before the server's first answer
// (observeServer()), nor while its answers say more than a moment's sound
// waits for us: a reader that reads a burst at the sound's pace (it stood
// still in it, or it reads no faster: a loaded machine) would see it as
// over, and the server's answer to a question asked after the first read
// comes behind the burst it was sending then.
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
// sound again, which it did once our reading went on (it then had room). A
// read that comes after such a stall (three quarters of the queue's length:
// a reader already behind before it fills the queue sooner) makes the
// timestamper want the server's count (serverCountWanted()); when its first
// answer given after the read falls behind the clock by more than
// kDriftToleranceNs, the gap is placed at its count less what the server
// took in between the read and its answer (an answer comes behind the burst
// it sends: 50 ms later and more). The server takes in again only once it
// has sent us more of its queue, which a loaded server does up to tens of
// milliseconds after our reading went on (0-55 ms seen on 2 busy cores),
// and nothing it tells says when: the gap may stand that much early, the
// queue's last sound standing after it, the loss's length late. (Nor does
// the read that carried the queue's first sound say it: what waited in the
// socket came before it, at our pace; placed from it, the gap stood up to
// 30 ms late.)
//
// The gap's length is measured as the run's origin was: the least deviation
// of the estimates of the sound after it (less the estimates' deviation
// before the stall, below), over kLossSettleNs of that sound read once the
// server says we have caught up (or kLossSettleLimitNs of it at most where
// the server does not say how far behind we are; while it says we are, the
// backlog is still read, and a stand-still of our thread in it looks like
// sound at its pace), the burst before still counting (its estimates are
// only later). (The server's count against its own clock differs from these
// estimates by a few milliseconds, a block of the sink or its resampler: a
// length taken from it left the sound after the gap up to 5 ms off.) A
// length within kDriftToleranceNs calls the loss off. The sound from the gap
// on is held until the length is settled, then stands that much later; the
// run goes on across the gap.
//
// A stream that made no sound for a while (its sink or source suspended, a
// server busy elsewhere that then skips the time it missed) goes on with the
// sound of now: it is not a backlog, and the run's count now lies behind the
// clock by the time no sound came. A buffer whose estimate lies more than
// kGapSuspectNs behind its place in the run opens a gap there, where the
// sound stopped coming; its length is settled as a queue loss's is, and a
// burst after a stall (a backlog: the estimates fall back to their place as
// it is read) calls it off. A buffer as far behind the sound after such a gap
// while it still settles, the server saying no backlog waits, is another
// time of no sound (a sink suspended just after a moment's stand-still of the
// server): the gap moves there, where the sound stopped.
//
// Either length is measured against the estimates of the sound before the
// stall (the least deviation of the last window of kWindowNs and the one
// being filled), not against the stamps: the stamps may stand a few
// milliseconds from the estimates (the origin settled on a handful of
// buffers; the early step waits for kDriftToleranceNs), and the sound after
// the gap must stand as the sound before it does.
//
// A first buffer that comes late carries its own late time: nothing assumes
// that audio starts when the stream starts. Sound the stamps place before the
// stream began (setStreamBegan()) is left out: a server that stood still
// renders the time it missed at once, and a stream that joins then gets the
// rest of it; the stream's sound begins when the stream did.
//
// Holding: sound is given with add() and comes back, stamped, from
// takeReady() (every frame given, in order, once its stamp is known; what
// lies before the stream began as a piece with no stamp). While the run
// settles, or a gap's length does, the sound after it waits there; the caller
// keeps the samples and pairs them with the pieces.
//
// Not thread-safe: used by the one audio thread.
#pragma once

#include "platform/AudioStepCause.h"

#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace daderuz::platform {

class AudioTimestamper {
public:
    static constexpr int64_t kSettleNs = 50'000'000;          // 50 ms
    static constexpr int64_t kSettleToleranceNs = 5'000'000;  // 5 ms
    static constexpr int64_t kSettleLimitNs = 30'000'000'000; // 30 s
    static constexpr int64_t kWindowNs = 1'000'000'000;       // 1 s of audio
    static constexpr int64_t kDriftToleranceNs = 20'000'000;  // 20 ms
    static constexpr int kLateWindows = 2;
    // The sound after a gap that settles its length once it comes at its
    // pace (the least deviation no lower by more than kSettleToleranceNs
    // over it), read after the server said we caught up; and the most of it
    // read before, should the server not say either way (while its answers
    // say we are behind, a backlog still comes: up to kSettleLimitNs,
    // whatever the pace).
    static constexpr int64_t kLossSettleNs = 300'000'000;        // 300 ms
    static constexpr int64_t kLossSettleLimitNs = 2'000'000'000; // 2 s
    // A buffer this far behind its place in the run may follow a time of no
    // sound: a delay of our reading shows less (the unread sound waited).
    static constexpr int64_t kGapSuspectNs = 100'000'000; // 100 ms

    // A step of the stamps within a run, and why it was taken.
    struct Correction {
        // serverBehind (the server's count fell behind the clock: sound it
        // never gave us), serverStopped (it made no sound for a while),
        // clockAhead (the stream ran ahead of the stamps) or serverDropped
        // (its queue for us was full: it dropped the sound after what it kept).
        using Cause = AudioStepCause;
        Cause cause = Cause::serverBehind;
        int64_t stepNs = 0;    // > 0 the stamps moved on, < 0 back
        int64_t stalledNs = 0; // serverDropped, serverStopped: how long no sound was read
    };

    // A stretch of the sound given, in the order given: its stamp, or none
    // when it is left out (stamped before the stream began).
    struct Piece {
        int64_t frames = 0;
        std::optional<int64_t> stampNs;
        friend bool operator==(const Piece&, const Piece&) = default;
    };

    explicit AudioTimestamper(int sampleRate) : m_sampleRate(sampleRate) {}

    // The process-clock time the stream began: sound stamped before it is
    // left out.
    void setStreamBegan(int64_t ns) { m_beganNs = ns; }
    // The server keeps `frames` of the stream for a reader that does not
    // read; beyond that its queue drops the newest sound. 0: not known.
    void setServerQueue(int64_t frames) { m_queueFrames = frames; }

    // Gives the next buffer: `arrivalNs` is the process-clock time it was
    // read, `waitedNs` how long its first sample had waited, `frames` its
    // length. Its stamp comes from takeReady(), now or later.
    void add(int64_t arrivalNs, int64_t waitedNs, int64_t frames);

    // `frames` of the stream were lost (a hole the sound server reports):
    // the next buffer begins that much later in the run.
    void skip(int64_t frames)
    {
        if (!std::holds_alternative<Idle>(m_phase))
            m_framesIntoRun += frames;
    }

    // The sound server had written `framesBeyondGiven` frames of the stream
    // beyond those given so far (add() and skip()) by `nowNs`, the
    // process-clock time it answered (or, where its clock cannot be told,
    // the time its answer was read). While the run settles, it only says
    // whether a burst still waits for us; the caller asks once the first
    // buffer is given (a run's origin waits for an answer, up to
    // kSettleLimitNs of audio).
    void observeServer(int64_t nowNs, int64_t framesBeyondGiven);

    // The sound given whose stamps are known since the last call, in order.
    [[nodiscard]] std::vector<Piece> takeReady() { return std::exchange(m_ready, {}); }

    // The caller should ask the server for its count now, and then at short
    // intervals: a stall may have cost sound, or a gap is being settled.
    [[nodiscard]] bool serverCountWanted() const;

    // The time stamp of the frame `framesIntoRun` frames after the start of
    // the current run (once settled).
    [[nodiscard]] int64_t stampAt(int64_t framesIntoRun) const;

    // The last step of the stamps since the last call, if any.
    std::optional<Correction> takeCorrection() { return std::exchange(m_correction, std::nullopt); }

private:
    // The run's phases. No run yet; its origin settling (every buffer
    // held); stamping as buffers come (after a read that stood still past
    // most of the server's queue, waiting for the server's count to tell
    // whether and where it dropped sound); a gap whose length settles (the
    // sound from `atFrames` on held).
    struct Idle {};
    struct Settling {
        int64_t markOrigin = 0; // the origin when the last kSettleNs of audio began
        int64_t markFrames = 0; // and where that was
        bool answered = false;  // the server answered since the run's first buffer
        bool behind = false;    // its latest answer: more waits for us than a moment's
    };
    struct Stall {
        int64_t resumedNs = 0;  // the read that came after it
        int64_t stalledNs = 0;  // how long the reading stood still
        int64_t baselineNs = 0; // the estimates' deviation before it
    };
    struct Running {
        std::optional<Stall> stall;
    };
    struct Gap {
        int64_t atFrames = 0;
        int64_t baselineNs = 0;
        Correction::Cause cause = Correction::Cause::serverStopped;
        int64_t stalledNs = 0;
        std::optional<int64_t> lowestNs; // least deviation of the sound after it so far
        int64_t markLowestNs = 0;        // that when the last kLossSettleNs of it began
        int64_t markFrames = 0;          // and where that was (of the sound after it)
        bool caughtUp = false;           // the server said we read what it has
        bool behind = false;             // its latest answer: more waits for us than a moment's
        int64_t framesAfter = 0;         // of the sound after it, read
        int64_t framesLive = 0;          // of those, read once caught up
    };
    // Sound given and not yet ready: where it starts in the run, how long.
    struct Held {
        int64_t atFrames = 0;
        int64_t frames = 0;
    };

    [[nodiscard]] int64_t audioNs(int64_t frames) const { return frames * 1'000'000'000 / m_sampleRate; }
    void addSettling(Settling& settling, int64_t estimate, int64_t frames);
    void addRunning(Running& running, int64_t arrivalNs, int64_t estimate, int64_t frames);
    void addAfterGap(Gap& gap, int64_t arrivalNs, int64_t estimate, int64_t frames);
    // Stamps the held sound before `limitFrames` of the run.
    void release(int64_t limitFrames = std::numeric_limits<int64_t>::max());
    void makeReady(int64_t atFrames, int64_t frames);
    void move(int64_t stepNs, Correction::Cause cause, int64_t stalledNs = 0);
    void judgeWindow();
    void judgeServerWindow();
    void resetServerWindows();
    [[nodiscard]] int64_t baseline() const;

    int m_sampleRate;
    int64_t m_beganNs = std::numeric_limits<int64_t>::min();
    int64_t m_queueFrames = 0;
    std::variant<Idle, Settling, Running, Gap> m_phase;
    int64_t m_origin = 0;        // stamp of the run's first frame
    int64_t m_framesIntoRun = 0; // frames of the run given so far
    std::deque<Held> m_held;
    std::vector<Piece> m_ready;
    bool m_stampedAny = false; // a piece with a stamp was made ready: nothing after it is left out
    std::optional<int64_t> m_lastArrivalNs;
    // The window of buffers being judged (early only): its frames and lowest
    // deviation so far, and the last whole window's.
    int64_t m_windowFrames = 0;
    std::optional<int64_t> m_windowLowest;
    std::optional<int64_t> m_lastWindowLowest;
    // The window of the server's answers being judged (late only): the
    // server's count where it began, and its lowest deviation so far.
    int64_t m_serverWindowStart = 0;
    std::optional<int64_t> m_serverWindowLowest;
    int m_lateWindows = 0;    // windows in a row whose lowest deviation was late
    int64_t m_lateLowest = 0; // the least of their lowest deviations
    std::optional<Correction> m_correction;
};

} // namespace daderuz::platform
