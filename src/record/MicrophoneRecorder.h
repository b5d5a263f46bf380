// Records the microphone stored under "micDeviceID" into the microphone
// file's writer, and drives the microphone's entry in the recording state
// manager.
//
// One recording: setupAudioCapture(logger) resolves the microphone and makes
// its record stream (state preparing, then ready, or error(setupFailed) with
// its line logged); setTarget() gives the writer and the recording's time
// line; startRunning() opens the stream (it fails when the source cannot be
// recorded: gone, or refused); stopRecording() closes it (state notStarted).
// Every track begins at the screen's first picture, so the writer's session is
// started by the engine: buffers are appended only once it has started, each
// placed on the recording's time line (paused time cut out; a buffer captured
// while paused is dropped). A stream that ends by itself (the source was
// unplugged) calls the target's didFail once; what was appended stays.
//
// The writer may fall behind for a while (its encoder starved on a loaded
// machine); the sound then waits here instead of being lost. Buffers that
// follow on are gathered into chunks of kChunkFrames and queued for a thread
// of the recorder's own ("micWriter"), which hands them to the writer in
// order and, while the writer's input is full, waits for room instead of
// dropping. The queue holds kQueueChunks (see there for the measure); when
// even that is full the newest chunk is lost (dropNewest): a whole chunk is
// longer than the jitter the writer tolerates, so the loss becomes silence
// on the time line, never a splice, and each stretch of loss is logged once
// with its length. flush() lets the stop hand over what waits before the
// writer's input ends.
//
// Linux asks no permission of its own: access to a microphone is the sound
// server letting its stream open.
//
// Threads: setup, start and stop block on the sound server: call them off the
// main thread, and never from a buffer or failure callback; so is flush().
// Buffers and didFail arrive on the stream's thread, "audioQueue"; appends
// run on "micWriter". Thread-safe: m_mutex guards every field but the
// feed's, which guards its own; the stream's callbacks run without m_mutex
// held while startRunning() or stopRecording() wait for the stream.
#pragma once

#include "base/BoundedQueue.h"
#include "base/Log.h"
#include "base/MediaTime.h"
#include "base/Result.h"
#include "platform/AudioDevices.h"
#include "platform/MediaWriter.h"
#include "record/WriterSupport.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace daderuz::record {

class AudioDeviceManager;
class RecordingStateManager;

class MicrophoneRecorder {
public:
    // The microphone file's own rate: nothing to resample on the way.
    static constexpr int kSampleRate = 44100;
    static constexpr int kChannelCount = 2;
    // Sound handed to the writer at a time: 50 ms.
    static constexpr int kChunkFrames = kSampleRate / 20;
    // 20 s of sound may wait for the writer. The longest the writer was seen
    // behind is about 5.4 s (a machine at load 40: its own queue of 2.6 s full
    // and 2.8 s more refused); the stop logs the most that waited here.
    static constexpr size_t kQueueChunks = 400;

    struct Target {
        std::shared_ptr<platform::MediaWriter> writer;
        // A capture time (process clock) on the recording's time line; none while paused.
        std::function<std::optional<base::MediaTime>(int64_t)> recordingTime;
        // The writers' sessions have started (the movie has its first picture).
        std::function<bool()> sessionStarted;
        // False once the stop began: later buffers lie past the tracks' end.
        std::function<bool()> isRecording;
        // The capture ended by itself (audioQueue).
        std::function<void(const base::Error&)> didFail;
        // An append failed (audioQueue); called once per recording.
        std::function<void(const base::Error&)> writeFailed;
    };

    static MicrophoneRecorder& shared();
    // `queueChunks`: chunks that may wait for the writer.
    MicrophoneRecorder(AudioDeviceManager& devices, RecordingStateManager& states, size_t queueChunks = kQueueChunks);
    ~MicrophoneRecorder();
    MicrophoneRecorder(const MicrophoneRecorder&) = delete;
    MicrophoneRecorder& operator=(const MicrophoneRecorder&) = delete;

    void setupAudioCapture(base::ProjectLogSinkPtr logger);
    // Builds the stream on the stored microphone; false (state error) when it cannot.
    bool setupAudioSession();
    void setTarget(Target target);
    [[nodiscard]] base::VoidResult startRunning();
    // Nothing when the stream does not run. What waits for the writer is
    // still handed to it.
    void stopRecording();
    // Waits, at most `limit`, until the sound captured so far has reached
    // the writer. For the stop, before the writer's input ends.
    void flush(std::chrono::milliseconds limit = std::chrono::seconds(5));
    [[nodiscard]] bool isRunning() const;
    // The microphone the last set-up found.
    [[nodiscard]] std::optional<platform::AudioSourceInfo> device() const;

    // One buffer of the stream (audioQueue).
    void captureOutput(const platform::AudioBuffer& buffer);

private:
    // Sound that follows on without a break, on the recording's time line.
    struct Chunk {
        std::vector<float> samples; // interleaved
        int sampleRate = 0;
        int channelCount = 0;
        base::MediaTime time;       // of the first frame
        [[nodiscard]] int64_t frames() const { return static_cast<int64_t>(samples.size()) / channelCount; }
        [[nodiscard]] int64_t endNs() const;
    };
    // The way from the stream to the writer of one run of the stream.
    struct Feed {
        explicit Feed(size_t chunks) : queue(chunks, base::OverflowPolicy::dropNewest) {}
        base::BoundedQueue<Chunk> queue;
        std::thread thread;
        std::mutex mutex; // guards everything below
        std::condition_variable changed;
        std::optional<Chunk> building; // audioQueue's chunk being filled
        int64_t queuedFrames = 0;      // pushed and not yet handed over
        int64_t peakQueuedFrames = 0;
        int64_t pushed = 0;            // chunks
        int64_t handed = 0;            // chunks handed to the writer (or given up)
        bool stopping = false;         // stop waiting for room in the writer
        // The stretch of sound being lost: where it began and how much.
        std::optional<base::MediaTime> lostFrom;
        int64_t lostFrames = 0;
        int lostRate = 0;
    };

    void fail(const char* message, const std::string& detail = {});
    [[nodiscard]] base::ProjectLogSinkPtr logger() const;
    void queueForWriter(Feed& feed, const platform::AudioBuffer& buffer, base::MediaTime time);
    void pushChunkLocked(Feed& feed);
    void logLostStretchLocked(Feed& feed);
    void runWriterFeed(Feed& feed);
    void handOver(Feed& feed, const Chunk& chunk);
    void endFeed();

    AudioDeviceManager& m_devices;
    RecordingStateManager& m_states;
    const size_t m_queueChunks;
    mutable std::mutex m_mutex; // guards every field below
    base::ProjectLogSinkPtr m_currentLogger;
    std::shared_ptr<platform::AudioSource> m_captureSession;
    std::optional<platform::AudioSourceInfo> m_device;
    Target m_target;
    bool m_running = false;
    std::shared_ptr<Feed> m_feed; // while running
    WriteFailureReporter m_writeFailure; // needs no lock
};

} // namespace daderuz::record
