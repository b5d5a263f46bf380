// The microphone and the camera of one recording, for the recording engine:
// their writers, their capture, and their part in the start, the writers'
// sessions, the stop and the cancel.
//
// Both are optional sources: one that cannot be set up, or that fails or
// disappears during the recording, is dropped with a warning logged and
// shown (the camera leaves the readiness test; the microphone never holds up
// the movie), and the recording goes on without it; what it recorded until
// then is kept. The microphone's sound track goes its way through the
// recording (late at the start, joined, lost, joined again) by the
// TrackState it is given, as the system audio goes by its own: the owner
// tells the user of a missing or lost track. Every track begins at the
// screen's first picture (startSessions) and ends where the screen's does
// (stop), with paused time cut out through the engine's time line.
//
// Threads: the engine's operations call everything but the capture callbacks,
// one at a time, off the main thread. Thread-safe: m_mutex guards the fields.
#pragma once

#include "base/Log.h"
#include "base/MediaTime.h"
#include "platform/MediaWriter.h"
#include "record/AudioDeviceManager.h"
#include "record/CameraRecorder.h"
#include "record/RecordingConfig.h"
#include "record/RecordingSource.h"
#include "record/TrackState.h"
#include "record/WarningDetail.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace daderuz::record {

class RecordingDevices {
public:
    using Path = std::filesystem::path;
    using WriterPtr = std::shared_ptr<platform::MediaWriter>;

    struct Hooks {
        // A capture time (process clock) on the recording's time line; none while paused.
        std::function<std::optional<base::MediaTime>(int64_t)> recordingTime;
        // The writers' sessions have started.
        std::function<bool()> sessionStarted;
        // The recording still takes samples (false from the start of a stop on).
        std::function<bool()> isRecording;
        // The recording takes sound captured at this time on its time line
        // (after a stop began, the sound before the tracks' end).
        std::function<bool(base::MediaTime)> takesSoundAt;
        // Shows a warning (any thread): the localisation key of its text, and a detail.
        std::function<void(const char* messageKey, const WarningDetail& detail)> warn;
        std::function<base::ProjectLogSinkPtr()> logger;
        // The microphone's server or source went away after its sound ended
        // at `soundEndNs` (process clock), and is looked for again (audioQueue).
        std::function<void(int64_t soundEndNs, const std::string& why)> microphoneLost;
    };

    // `microphone`: the microphone track's state, kept by the owner.
    RecordingDevices(TrackState& microphone, Hooks hooks);
    RecordingDevices(const RecordingDevices&) = delete;
    RecordingDevices& operator=(const RecordingDevices&) = delete;

    // Start, first: the sources of the request. The microphone never holds
    // up the movie: its track joins with its first sound.
    void begin(const RecordingConfig& request);
    // Start: opens the camera of the request (when it has one), makes its
    // writer and starts its capture.
    void startCamera(const RecordingConfig& request, const Path& folder,
                     const CameraRecorder::MovieWriterFactory& factory);
    // Start: sets up the microphone of the request (when it has one: the one
    // stored, looked up here, off the main thread) and makes and starts its
    // writer; the listing and the stream wait for the sound server until
    // `answerBy` at most. A microphone the server has not listed by then, or
    // whose server is not there, is recorded from when it answers (said
    // missing at the bound, with why). The writers' sessions may have started
    // already (the movie never waits for the microphone): its session then
    // starts at theirs.
    void setupMicrophone(const RecordingConfig& request, const Path& folder,
                         const AudioDeviceManager::AudioWriterFactory& factory,
                         platform::AudioSource::Deadline answerBy);
    // Start, after the screen's capture began: the microphone's capture runs.
    void startMicrophoneCapture();
    // The microphone's stream waits for its sound server, or is not set up
    // yet (its set-up waits on the server). Any thread.
    [[nodiscard]] bool microphoneWaitsForServer() const;
    // The screen's first picture: every writer's session begins at `start`.
    void startSessions(base::MediaTime start);
    // Stop, before stop(): the microphone's track ends at `end` (sound past
    // it is left out from now on); then waitForSound() waits (at most
    // `limit`) until the microphone has brought its sound up to `end`.
    void endSoundSession(base::MediaTime end);
    void waitForSound(base::MediaTime end, std::chrono::milliseconds limit);
    // Stop (or cancel): stops the sources, ends every track at `end` and
    // finishes the files; the future is ready once every file is finished.
    [[nodiscard]] std::future<void> stop(base::MediaTime end, bool cancel);
    // A start that failed: stops the sources; the files go with the folder.
    void abandon();

private:
    void dropMicrophone(const std::string& why);
    void dropCamera(const std::string& why);
    // Logs and shows that a source is not recorded.
    void warnNotRecorded(const char* what, const char* messageKey, const std::string& why);
    void reportWriteFailure(const char* file, const base::Error& error);
    [[nodiscard]] base::ProjectLogSinkPtr logger() const { return m_hooks.logger ? m_hooks.logger() : nullptr; }

    TrackState& m_microphoneTrack;
    const Hooks m_hooks;
    mutable std::mutex m_mutex; // guards every field below
    bool m_microphoneInUse = false; // the request has a microphone (it may have been dropped since)
    WriterPtr m_micWriter;
    bool m_cameraInUse = false;
    bool m_cameraDropped = false;
    std::optional<base::MediaTime> m_sessionStart; // the writers' sessions, once started
};

} // namespace daderuz::record
