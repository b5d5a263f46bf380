// Records the microphone stored under "micDeviceID" into the microphone
// file's writer, and drives the microphone's entry in the recording state
// manager.
//
// One recording: setupAudioCapture(logger, answerBy) resolves the microphone
// and makes its record stream (state preparing, then ready, or
// error(setupFailed) with its line logged); setTarget() gives the writer and
// the recording's time line; startRunning() opens the stream (it fails when
// the source cannot be recorded: gone, or refused); stopRecording() closes it
// (state notStarted). The microphone is ready with its first sound. The
// listing of the microphones and the stream's start wait for the sound
// server until `answerBy` at most, together: when the server has not
// answered by then, or takes no connection (not running yet, restarting,
// refusing one: never taken for "no such microphone"), the stored
// microphone's stream starts anyway, looks for the server every 0.1 s (its
// loss handler hears why at once), and its sound joins the track when the
// server answers, at its time (waitsForServer() tells the owner meanwhile).
// Given a track (Target::track), the recorder's sound joins it when the
// track is late (its owner let the recording go on without it); without
// one, the microphone is ready with its first sound.
// Every track begins at the screen's first picture, so the writer's session is
// started by the engine: buffers are appended only once it has started, each
// placed on the recording's time line (paused time cut out; a buffer captured
// while paused is dropped). A stream that fails calls the target's didFail
// once; what was appended stays. A sound server or microphone that goes away
// once it records (the server ends, the source is unplugged) calls didLose
// instead: the stream looks for it again, and the owner takes it out of the
// recording (its track is late), so that its sound joins the track again
// when it is back, at its time.
//
// The writer may fall behind for a while (its encoder starved on a loaded
// machine); the sound then waits in an AudioWriterFeed ("micWriter") instead
// of being lost. A stop first lets the stream bring the sound captured before
// the tracks' end (waitForSoundUntil), then stopRecording() stops the stream
// and hands what waits to the writer: the owner ends the writer's session
// before it and the writer's input after it, so nothing captured before the
// end is refused.
//
// Linux asks no permission of its own: access to a microphone is the sound
// server letting its stream open.
//
// Threads: setup, start, the wait for sound and stop block on the sound
// server: call them off the main thread, and never from a buffer or failure
// callback. Buffers and
// didFail arrive on the stream's thread, "audioQueue"; appends run on
// "micWriter". Thread-safe: m_mutex guards every field but the feed, which
// guards itself; the stream's callbacks run without m_mutex held while
// startRunning() or stopRecording() wait for the stream.
#pragma once

#include "base/Log.h"
#include "base/MediaTime.h"
#include "base/Result.h"
#include "platform/AudioDevices.h"
#include "platform/MediaWriter.h"
#include "record/AudioWriterFeed.h"
#include "record/TrackState.h"
#include "record/WriterSupport.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace daderuz::record {

class AudioDeviceManager;
class RecordingStateManager;

// The sound server did not answer, or took no connection (not running yet,
// restarting, refusing one): a server not there yet, which says nothing about
// the microphones.
[[nodiscard]] bool soundServerAway(const base::Error& error);

class MicrophoneRecorder {
public:
    // The microphone file's own rate: nothing to resample on the way.
    static constexpr int kSampleRate = 44100;
    static constexpr int kChannelCount = 2;

    struct Target {
        std::shared_ptr<platform::MediaWriter> writer;
        // A capture time (process clock) on the recording's time line; none while paused.
        std::function<std::optional<base::MediaTime>(int64_t)> recordingTime;
        // The writers' sessions have started (the movie has its first picture).
        std::function<bool()> sessionStarted;
        // The recording takes sound captured at this time on its time line:
        // once a stop began, only the sound before the tracks' end.
        std::function<bool(base::MediaTime)> takesSoundAt;
        // The track the sound joins while it is late (null: none; the
        // microphone is ready with its first sound). Outlives the target.
        TrackState* track = nullptr;
        // The capture ended by itself (audioQueue).
        std::function<void(const base::Error&)> didFail;
        // The sound server or the microphone went away after its sound ended
        // at `soundEndNs` (process clock), and is looked for again (audioQueue).
        std::function<void(int64_t soundEndNs, const std::string& why)> didLose;
        // An append failed (audioQueue); called once per recording.
        std::function<void(const base::Error&)> writeFailed;
    };

    static MicrophoneRecorder& shared();
    // `queueChunks`: chunks that may wait for the writer.
    MicrophoneRecorder(AudioDeviceManager& devices, RecordingStateManager& states,
                       size_t queueChunks = AudioWriterFeed::kQueueChunks);
    ~MicrophoneRecorder();
    MicrophoneRecorder(const MicrophoneRecorder&) = delete;
    MicrophoneRecorder& operator=(const MicrophoneRecorder&) = delete;

    void setupAudioCapture(base::ProjectLogSinkPtr logger,
                           platform::AudioSource::Deadline answerBy = std::chrono::steady_clock::now() +
                                                                      platform::AudioSource::kAnswerLimit);
    // Builds the stream on the stored microphone; false (state error) when it cannot.
    bool setupAudioSession(platform::AudioSource::Deadline answerBy = std::chrono::steady_clock::now() +
                                                                      platform::AudioSource::kAnswerLimit);
    void setTarget(Target target);
    [[nodiscard]] base::VoidResult startRunning();
    // Waits (at most `limit`) until the stream has brought its sound up to
    // `end` on the recording's time line; at once when it does not record.
    void waitForSoundUntil(base::MediaTime end, std::chrono::milliseconds limit);
    // Nothing when the stream does not run. What waits for the writer is
    // still handed to it before this returns.
    void stopRecording();
    [[nodiscard]] bool isRunning() const;
    // The running stream met a sound server that has not answered yet.
    [[nodiscard]] bool waitsForServer() const;
    // The microphone the last set-up found.
    [[nodiscard]] std::optional<platform::AudioSourceInfo> device() const;

    // One buffer of the stream (audioQueue).
    void captureOutput(const platform::AudioBuffer& buffer);

private:
    void fail(const char* message, const std::string& detail = {});
    [[nodiscard]] base::ProjectLogSinkPtr logger() const;
    void endFeed();

    AudioDeviceManager& m_devices;
    RecordingStateManager& m_states;
    const size_t m_queueChunks;
    mutable std::mutex m_mutex; // guards every field below
    base::ProjectLogSinkPtr m_currentLogger;
    std::shared_ptr<platform::AudioSource> m_captureSession;
    std::optional<platform::AudioSourceInfo> m_device;
    Target m_target;
    platform::AudioSource::Deadline m_answerBy; // of the set-up under way
    bool m_running = false;
    std::shared_ptr<AudioWriterFeed> m_feed; // while running
    WriteFailureReporter m_writeFailure; // needs no lock
};

} // namespace daderuz::record
