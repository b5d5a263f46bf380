// The microphone and the camera of one recording, for the recording engine:
// their writers, their capture, and their part in the start, the writers'
// sessions, the stop and the cancel.
//
// Both are optional sources: one that cannot be set up, or that fails or
// disappears during the recording, is dropped with a warning logged and
// shown (the camera leaves the readiness test; the microphone never holds up
// the movie), and the recording goes on without it; what it recorded until
// then is kept. A microphone whose sound server or source goes away is
// silent from then (the warning says from when) and joins its track again
// when it is back. Every track begins at the screen's first
// picture (startSessions) and ends where the screen's does (stop), with
// paused time cut out through the engine's time line.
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

// Why a sound source is missing when the start's bound passed: no server
// took its connection (`absentWhy`, when not empty, says how), its server
// `waitsForServer` (it has not answered), or it gave no sound within `bound`.
[[nodiscard]] std::string lateSoundReason(bool waitsForServer, std::chrono::milliseconds bound,
                                          const std::string& absentWhy = {});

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
        // Shows a warning of a source missing from `missingFromSec` into the recording on.
        std::function<void(const char* messageKey, double missingFromSec, const WarningDetail& detail)> warnMissing;
        // A capture time (process clock) as seconds into the movie.
        std::function<double(int64_t)> secondsIntoRecording;
    };

    explicit RecordingDevices(Hooks hooks);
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
    // `bound` has passed since the press: a microphone that has given no
    // sound yet (or is still being set up) is missing until it does: the
    // user is told, and its sound joins the track when it comes. Any thread.
    void soundBoundPassed(std::chrono::milliseconds bound);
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
    // The microphone's server or source went away after its sound ended at
    // `soundEndNs`: silent, and out of the recording until its sound is back.
    void microphoneLost(int64_t soundEndNs, const std::string& why);
    void dropCamera(const std::string& why);
    // `dropped` is the source's flag (guarded by m_mutex).
    void dropSource(RecordingSource source, bool& dropped, const char* what, const char* messageKey,
                    const std::string& why);
    void reportWriteFailure(const char* file, const base::Error& error);
    [[nodiscard]] base::ProjectLogSinkPtr logger() const { return m_hooks.logger ? m_hooks.logger() : nullptr; }

    const Hooks m_hooks;
    mutable std::mutex m_mutex; // guards every field below
    bool m_microphoneInUse = false; // the request has a microphone (it may have been dropped since)
    bool m_microphoneDropped = false;
    std::string m_microphoneAwayWhy; // why its server went away (or was not there) before its sound came
    WriterPtr m_micWriter;
    bool m_cameraInUse = false;
    bool m_cameraDropped = false;
    std::optional<base::MediaTime> m_sessionStart; // the writers' sessions, once started
};

} // namespace daderuz::record
