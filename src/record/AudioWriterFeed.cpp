/*
 * Buffers from the stream are gathered under m_mutex into chunks of about 50 ms and pushed onto a
 * bounded queue, which a thread of the feed's own pops and hands to the writer in order. While the
 * writer reports its input full, that thread retries every 5 ms, and it only gives up once
 * finish() has set a deadline. Chunks the queue or writer cannot take are summed into one lost
 * stretch, which is logged when the next chunk is queued or at finish(). m_changed wakes both
 * waitForSoundUntil() and the retry loop.
 */
#include "record/AudioWriterFeed.h"

#include "record/ProjectLogLine.h"
#include "record/RecordingStateManager.h"
#include "record/WriterSupport.h"

#include <pthread.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#define FEED_LOG(PLOG, ...) DZ_PROJECT_LOG(m_setup.logger, PLOG, __VA_ARGS__)

namespace daderuz::record {

namespace {

constexpr int64_t kFeedNsPerSecond = 1'000'000'000;

// Multiplies before dividing so the result keeps its precision, then truncates: 2400 frames at
// 48000 Hz give 50,000,000 ns.
int64_t feedFramesNs(int64_t frames, int rate) { return frames * kFeedNsPerSecond / rate; }

// With no cause given, the sign of stepNs decides the wording: a positive step is a gap in the
// sound, a negative one is sound overlapping what came before.
const char* stepText(const platform::AudioBuffer& buffer)
{
    using Cause = platform::AudioStepCause;
    switch (buffer.stepCause) {
    case Cause::serverHole:
        return "missing before it (the sound server reports it lost)";
    case Cause::serverBehind:
        return "missing before it (the sound server gave less than the clock says it made: lost in the server, "
               "or its clock runs slow)";
    case Cause::serverStopped:
        return "missing before it (the sound server made no sound: its sink or source suspended, or it skipped the "
               "time)";
    case Cause::clockAhead:
        return "left out (the sound ran ahead of the clock)";
    case Cause::serverDropped:
        return "missing before it (the sound server dropped it: its queue for us was full while our reading stood "
               "still)";
    case Cause::none:
        break;
    }
    return buffer.stepNs > 0 ? "missing before it" : "left out";
}

} // namespace

AudioWriterFeed::AudioWriterFeed(Setup setup, const RecordingStateManager& states)
    : m_setup(std::move(setup)), m_states(states), m_queue(m_setup.queueChunks, base::OverflowPolicy::dropNewest)
{
    // The thread is assigned in the body, after every member exists, including m_mutex, which is
    // declared after m_thread. It runs until the queue is closed and drained.
    m_thread = std::thread([this] {
        ::pthread_setname_np(::pthread_self(), m_setup.threadName.c_str());
        run();
    });
}

// finish() returns at once if the owner already called it.
AudioWriterFeed::~AudioWriterFeed() { finish(); }

int64_t AudioWriterFeed::Chunk::endNs() const
{
    // Start of the first frame in nanoseconds plus the chunk's length: the time at which a
    // following buffer should begin.
    return time.convertScale(kFeedNsPerSecond).value + feedFramesNs(frames(), sampleRate);
}

void AudioWriterFeed::append(const platform::AudioBuffer& buffer, base::MediaTime time)
{
    std::lock_guard lock(m_mutex);
    if (m_finished)
        return;
    // Where the track's sound begins: at the movie's start, or later for
    // sound whose server answered late (silence before it).
    if (!m_appendedEndNs || std::exchange(m_interrupted, false))
        FEED_LOG(PLOGI, "{} is recorded {}from {:.3f} s into the recording", m_setup.what,
                 m_appendedEndNs ? "again " : "", std::max(0.0, movieSeconds(time)));
    if (buffer.stepNs != 0) {
        // The stream's sound does not follow on here: never silently.
        FEED_LOG(PLOGW, "{} does not follow on at {:.3f} s into the recording: {:.1f} ms {}", m_setup.what,
                 movieSeconds(time), static_cast<double>(std::llabs(buffer.stepNs)) / 1e6, stepText(buffer));
    }
    // A buffer that does not follow the chunk (a hole in the stream, a
    // corrected clock) begins a chunk of its own, so each keeps its time.
    constexpr int64_t kFollowsNs = 1'000'000;
    // Example: a chunk starting at 1.000 s with 1200 frames at 48 kHz ends at 1.025 s. A buffer at
    // 1.0265 s is 1.5 ms off, more than kFollowsNs, so the chunk is pushed and a new one begins. A
    // change of rate or channel count also closes the chunk.
    if (m_building &&
        (m_building->sampleRate != buffer.sampleRate || m_building->channelCount != buffer.channelCount ||
         std::llabs(time.convertScale(kFeedNsPerSecond).value - m_building->endNs()) > kFollowsNs))
        pushChunkLocked();
    // 48000 / 20 = 2400 frames, that is 50 ms.
    const int64_t chunkFrames = buffer.sampleRate / kChunksPerSecond;
    if (!m_building) {
        m_building.emplace();
        m_building->sampleRate = buffer.sampleRate;
        m_building->channelCount = buffer.channelCount;
        m_building->time = time;
        // The reserve covers one whole buffer past the target, because a chunk is only pushed
        // after the buffer that reaches it has been added.
        m_building->samples.reserve(static_cast<size_t>(chunkFrames + buffer.frameCount) * buffer.channelCount);
    }
    m_building->samples.insert(m_building->samples.end(), buffer.samples,
                               buffer.samples + static_cast<size_t>(buffer.frameCount) * buffer.channelCount);
    // The chunk is pushed whole even when the last buffer took it past chunkFrames; it is never
    // split.
    if (m_building->frames() >= chunkFrames)
        pushChunkLocked();
    // Recorded before the notify so that waitForSoundUntil() sees the new end.
    m_appendedEndNs = time.convertScale(kFeedNsPerSecond).value + feedFramesNs(buffer.frameCount, buffer.sampleRate);
    m_changed.notify_all();
}

void AudioWriterFeed::interrupt()
{
    std::lock_guard lock(m_mutex);
    if (m_finished)
        return;
    pushChunkLocked();
    // Pushing the partial chunk keeps it from being joined with sound that arrives after the gap.
    // The flag is set only if something was appended, since otherwise the first-append log line
    // already marks the start.
    m_interrupted = m_appendedEndNs.has_value();
}

bool AudioWriterFeed::waitForSoundUntil(base::MediaTime end, std::chrono::milliseconds limit)
{
    const int64_t endNs = end.convertScale(kFeedNsPerSecond).value;
    std::unique_lock lock(m_mutex);
    // append() sets m_appendedEndNs and notifies; the wakeups that run() sends only recheck this
    // predicate.
    const bool reached = m_changed.wait_for(lock, limit, [&] { return m_appendedEndNs && *m_appendedEndNs >= endNs; });
    if (!reached)
        FEED_LOG(PLOGW, "{} before the stop did not arrive within {} ms: the last {:.3f} s of the track are silence",
                 m_setup.what, limit.count(),
                 static_cast<double>(endNs - m_appendedEndNs.value_or(endNs)) / kFeedNsPerSecond);
    return reached;
}

void AudioWriterFeed::pushChunkLocked()
{
    if (!m_building)
        return;
    Chunk chunk = std::move(*m_building);
    m_building.reset();
    const int64_t ns = feedFramesNs(chunk.frames(), chunk.sampleRate);
    const base::MediaTime time = chunk.time;
    // A full queue drops this chunk (dropNewest). Its start and length join the current lost
    // stretch.
    if (m_queue.push(std::move(chunk)) != base::PushOutcome::queued) {
        if (!m_lostFrom)
            m_lostFrom = time;
        m_lostNs += ns;
        return;
    }
    // A chunk that is queued ends any lost stretch, so that stretch is logged once, with its total
    // length.
    logLostStretchLocked();
    m_queuedNs += ns;
    m_peakQueuedNs = std::max(m_peakQueuedNs, m_queuedNs);
}

void AudioWriterFeed::loseLocked(const Chunk& chunk)
{
    if (!m_lostFrom)
        m_lostFrom = chunk.time;
    m_lostNs += feedFramesNs(chunk.frames(), chunk.sampleRate);
}

double AudioWriterFeed::movieSeconds(base::MediaTime time) const
{
    // The movie's time line begins at the screen's start.
    const base::MediaTime start = m_states.sourceRecordingTime();
    return (start.isValid() ? time - start : time).seconds();
}

void AudioWriterFeed::logLostStretchLocked()
{
    if (!m_lostFrom)
        return;
    FEED_LOG(PLOGE, "Writer input is not ready for more data: {:.3f} s of {} lost at {:.3f} s into the recording",
             static_cast<double>(m_lostNs) / kFeedNsPerSecond, m_setup.what, movieSeconds(*m_lostFrom));
    m_lostFrom.reset();
    m_lostNs = 0;
}

void AudioWriterFeed::run()
{
    while (auto chunk = m_queue.pop()) {
        handOver(*chunk);
        {
            std::lock_guard lock(m_mutex);
            // Decremented only after handOver() returns, so m_peakQueuedNs also counts the chunk
            // that is waiting on the writer.
            m_queuedNs -= feedFramesNs(chunk->frames(), chunk->sampleRate);
        }
        m_changed.notify_all();
    }
}

void AudioWriterFeed::handOver(const Chunk& chunk)
{
    const auto& writer = m_setup.writer;
    if (!writer)
        return;
    platform::AudioSample sample;
    sample.samples = chunk.samples.data();
    sample.frameCount = static_cast<int>(chunk.frames());
    sample.sampleRate = chunk.sampleRate;
    sample.channelCount = chunk.channelCount;
    sample.presentationTime = chunk.time;
    // The writer's input is full while its encoder is behind: wait for room.
    constexpr auto kRetry = std::chrono::milliseconds(5);
    std::optional<std::chrono::steady_clock::time_point> refusedSince;
    auto appended = writer->appendAudio(sample);
    // Before finish() runs, m_giveUpAt is empty and the loop retries without end. Once the
    // deadline passes, every later refused chunk gives up on its first wait.
    while (appended && *appended == platform::AppendOutcome::dropped) {
        if (!refusedSince)
            refusedSince = std::chrono::steady_clock::now();
        {
            std::unique_lock lock(m_mutex);
            const bool givenUp = m_changed.wait_for(lock, kRetry, [&] {
                return m_giveUpAt && std::chrono::steady_clock::now() >= *m_giveUpAt;
            });
            if (givenUp) {
                // A chunk given up on is counted as lost.
                loseLocked(chunk);
                return;
            }
        }
        appended = writer->appendAudio(sample);
    }
    if (refusedSince) {
        std::lock_guard lock(m_mutex);
        m_longestRefusedNs = std::max<int64_t>(
            m_longestRefusedNs, std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    std::chrono::steady_clock::now() - *refusedSince)
                                    .count());
    }
    if (appended)
        return;
    // An invalid sample is only logged; it is not counted in the lost stretch.
    if (isWriterError(appended.error(), platform::MediaWriterError::invalidSample)) {
        FEED_LOG(PLOGE, "Sample buffer became invalid");
        return;
    }
    // An input that has already finished refuses the chunk, and that chunk is counted as lost
    // sound.
    if (isWriterError(appended.error(), platform::MediaWriterError::inputFinished)) {
        std::lock_guard lock(m_mutex);
        loseLocked(chunk);
        return;
    }
    // Any other error goes to the owner.
    if (m_setup.writeFailed)
        m_setup.writeFailed(appended.error());
}

void AudioWriterFeed::finish(std::chrono::milliseconds limit)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_finished)
            return;
        // The partly filled chunk is pushed before the queue closes, so its sound is still handed
        // over.
        pushChunkLocked();
        m_finished = true;
        // An absolute deadline, 30 s from now by default, shared by every chunk still waiting.
        m_giveUpAt = std::chrono::steady_clock::now() + limit;
    }
    m_queue.close(); // the thread hands over what is queued, then ends
    m_changed.notify_all();
    // join() returns once the thread has drained the queue, because pop() yields nothing after
    // close().
    m_thread.join();
    std::lock_guard lock(m_mutex);
    // Logs a lost stretch that no later successful push has reported.
    logLostStretchLocked();
    FEED_LOG(PLOGI, "{} waiting for the writer: at most {:.3f} s; the writer refused it for at most {:.3f} s at a time",
             m_setup.what, static_cast<double>(m_peakQueuedNs) / kFeedNsPerSecond,
             static_cast<double>(m_longestRefusedNs) / kFeedNsPerSecond);
}

} // namespace daderuz::record
