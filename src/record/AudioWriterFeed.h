// Hands one recording's sound from its capture stream to its writer, so that
// a writer that falls behind for a while (its encoder starved on a loaded
// machine) makes the sound wait instead of losing it. The microphone and the
// system audio each have one.
//
// A buffer whose sound does not follow on from the stream's last one
// (AudioBuffer::stepNs) is logged with the step and its place, and so is
// where the track's sound begins, and where it begins again after its server
// or source went away (interrupt()).
//
// Buffers that follow on are gathered into chunks of 50 ms and queued for a
// thread of the feed's own, which hands them to the writer in order and,
// while the writer's input is full, waits for room instead of dropping. The
// queue holds kQueueChunks (see there for the measure); when even that is
// full the newest chunk is lost (dropNewest): a whole chunk is longer than
// the jitter the writer tolerates, so the loss becomes silence on the time
// line, never a splice, and each stretch of loss is logged once with its
// length and place. finish() hands over what waits and ends the thread; the
// owner calls it before the writer's input ends, so nothing captured before
// the stop is refused for a finished input. It logs the most sound that
// waited and the writer's longest refusal: the measures the queue's bound
// rests on.
//
// A stop ends every track at one time, and the sound up to it is still on
// its way from the sound server then (a fragment or more, much more for a
// starved reader): waitForSoundUntil() lets the owner wait until the stream
// has brought it, so the track ends in real sound, not in the silence the
// writer pads a short track with.
//
// Threads: append() on the stream's one thread; the chunks are handed over
// on the feed's thread; waitForSoundUntil() and finish() block (off the main
// thread, never from the stream's callbacks); finish() may be called once
// from any thread, after which append() does nothing. m_mutex guards every
// field below it; the queue guards itself.
#pragma once

#include "base/BoundedQueue.h"
#include "base/Log.h"
#include "base/MediaTime.h"
#include "platform/CaptureStream.h"
#include "platform/MediaWriter.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace daderuz::record {

class RecordingStateManager;

class AudioWriterFeed {
public:
    // Sound handed to the writer at a time: 50 ms, longer than the writer's
    // 20 ms of jitter, so a lost chunk is always placed as silence.
    static constexpr int kChunksPerSecond = 20;
    // 15 s of sound may wait here. While this feed's own thread is held
    // (descheduled, stopped), only this queue keeps the sound, and the
    // recorder rides through a stall of 10 s of any one of its audio threads
    // without loss (the recording stall test holds each, this one among
    // them): a queue of exactly 10 s lost 0.1 s there in a ThreadSanitizer
    // build, whose held thread takes longer to go on. Half again leaves room
    // for that. Measured on the loaded benchmark (bench/mic-load: ten busy
    // loops on the recorder's two cores, 60 s, at machine loads of 20-37): at
    // most 0.75 s waited, all of it this feed's own thread starved; the
    // writer, whose own queue takes 256 chunks (12.8 s), never refused one.
    // Only a writer stalled for more than both queues together (about 28 s)
    // loses sound, and that loss is logged. AudioWriterFeedTest piles 12 s
    // up before a held writer: a queue of 10 s fails it.
    static constexpr size_t kQueueChunks = 15 * kChunksPerSecond;
    // The most finish() waits for a writer that stays full.
    static constexpr std::chrono::seconds kFinishLimit{30};

    struct Setup {
        std::shared_ptr<platform::MediaWriter> writer;
        // Names the sound in the log lines ("Microphone sound") and the thread.
        std::string what;
        std::string threadName;
        base::ProjectLogSinkPtr logger;
        // An append failed for another reason than a full input (the feed's
        // thread); the owner tells the user once.
        std::function<void(const base::Error&)> writeFailed;
        size_t queueChunks = kQueueChunks;
    };

    // `states` places a loss on the movie's time line (its start).
    AudioWriterFeed(Setup setup, const RecordingStateManager& states);
    ~AudioWriterFeed();
    AudioWriterFeed(const AudioWriterFeed&) = delete;
    AudioWriterFeed& operator=(const AudioWriterFeed&) = delete;

    // One buffer of the stream, placed at `time` on the recording's time line.
    void append(const platform::AudioBuffer& buffer, base::MediaTime time);
    // The stream's server or source went away: what was appended goes on to
    // the writer, and the next sound appended (when it is back, at its time:
    // the writer pads the silence before it) is logged as where the track's
    // sound begins again.
    void interrupt();
    // Waits (at most `limit`) until the sound appended reaches `end` on the
    // recording's time line. False when the time ran out; what was missing is
    // then logged, as the writer pads it with silence.
    bool waitForSoundUntil(base::MediaTime end, std::chrono::milliseconds limit);
    // Hands over everything appended (waiting for the writer up to `limit`),
    // ends the thread and logs what was lost and the measures.
    void finish(std::chrono::milliseconds limit = kFinishLimit);

private:
    // Sound that follows on without a break, on the recording's time line.
    struct Chunk {
        std::vector<float> samples; // interleaved
        int sampleRate = 0;
        int channelCount = 0;
        base::MediaTime time; // of the first frame
        [[nodiscard]] int64_t frames() const { return static_cast<int64_t>(samples.size()) / channelCount; }
        [[nodiscard]] int64_t endNs() const;
    };

    void pushChunkLocked();
    void loseLocked(const Chunk& chunk);
    void logLostStretchLocked();
    [[nodiscard]] double movieSeconds(base::MediaTime time) const;
    void run();
    void handOver(const Chunk& chunk);

    const Setup m_setup;
    const RecordingStateManager& m_states;
    base::BoundedQueue<Chunk> m_queue;
    std::thread m_thread;
    std::mutex m_mutex; // guards everything below
    std::condition_variable m_changed;
    std::optional<Chunk> m_building; // the stream's chunk being filled
    std::optional<int64_t> m_appendedEndNs; // end of the last buffer appended
    int64_t m_queuedNs = 0;          // pushed and not yet handed over
    int64_t m_peakQueuedNs = 0;
    int64_t m_longestRefusedNs = 0;  // the writer's longest refusal of one chunk
    bool m_finished = false;
    bool m_interrupted = false; // the next append begins the track's sound again
    std::optional<std::chrono::steady_clock::time_point> m_giveUpAt; // set by finish()
    // The stretch of sound being lost: where it began and how long.
    std::optional<base::MediaTime> m_lostFrom;
    int64_t m_lostNs = 0;
};

} // namespace daderuz::record
