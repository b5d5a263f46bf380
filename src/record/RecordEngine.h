// The recording engine: turns a start request into a running capture with its
// project folder and writers, writes the samples, and ends the recording by
// stop (a finished project for the editor), cancel (everything removed) or
// pause and resume. It opens no window: it reports to its host
// (RecordEngineHost), and the host shows what the report calls for.
//
// Start, in this order: the display to record and our windows to leave out
// (asked of the host on the main thread, passed with the start request), the
// capture's filter and size, the capture stream with its outputs and its
// start (on a thread of its own, "CaptureStart": the screen records from
// here on, while the system audio's start waits for the sound server), then,
// once the screen's first picture is taken (kFirstPictureWait at most), the
// project folder with its log and the recording mark, the screen facts in
// "project.json", the recording parameters, the camera, the screen and
// system-audio writers, writing, the mouse and keyboard recorder
// (MouseTracker), then the microphone's writer and capture
// (RecordingDevices holds the microphone and the camera; the stored
// microphone is looked up here, never on the main thread): the movie begins
// with the screen at the press (the pictures taken before its writer was
// ready are held for it) whatever the disk and the sound do. The start reports its
// outcome; every failure stops what the start began, clears the recording
// flag, removes the folder it made, logs the error and reports the failure.
// The screen is required; system audio, a microphone or a camera that cannot
// be recorded (at the start or later) leaves the recording without it, with
// a warning logged and reported. The start waits for the sound server
// kSoundStartWait at most in all (listing the microphones and opening both
// streams share that bound) while the screen records; a stop or cancel
// given meanwhile ends that wait at once, and a stop ends the tracks where
// it was given. A server that has not
// answered by then (held or swamped) goes on setting up the streams on
// their own threads; one that is not there (not running yet, restarting,
// refusing connections) is looked for by both streams every 0.1 s, as a
// lost one is, and each track is said missing at the bound with that reason. A track whose sound has not
// come kSoundAnswerLimit after the start is said to be missing (shown, and
// in the project log); it joins when its sound comes.
//
// Samples: the sound never holds up the movie. Once the screen (and the
// camera) is ready, the next complete screen frame starts every writer's
// session at its time, so the movie begins with the screen at the press, and
// "RecordingStarted" is posted once, on the main thread. A sound track joins
// with its first sound, at its time: its writer pads the silence before it
// (an ordinary start's streams take 0.1-0.3 s to bring sound), sound before
// the movie's first picture is left out, and the project log says from when
// the track is recorded. Paused time is cut out of every track alike
// (PauseTimeline). Out-of-order frames
// are dropped. Each append is checked; a failing writer is logged and
// reported once. The system audio reaches its writer through an
// AudioWriterFeed ("sysAudioWriter"), so a writer that is behind makes the
// sound wait instead of losing it; the stop hands what waits to the writer
// before its input ends.
//
// A stream that stops by itself with an error is reported (logged and shown)
// and the recording stays stoppable: the stop keeps what was recorded.
// A sound server or source that goes away during the recording (the server
// killed and started again, a microphone unplugged and plugged back) leaves
// its track silent from where its sound ended; the user is told from when,
// and its sound joins the track again when it is back, at its time, as a
// track that was late at the start joins (the project log says from when).
// The system audio and the microphone go this way alike: each has a
// TrackState (late, joined, lost with why, dropped) that their handlers
// share, and the engine tells the user of both.
// Stop always finishes every writer, also after a stream error or when the
// capture cannot be stopped; the tracks end together at the stop (or at the
// pause it interrupts), and the stop report names the project folder. That
// end lies on the movie's ticks, where the movie's last picture ends (the
// first tick at least a tick after the stop): the movie and every sound
// track are equally long. Pictures stop at the stop; sound captured before
// the end is still taken, and the stop waits (at most kStopSoundWait) until
// the streams have brought it, so the sound tracks end in real sound (a
// track that has not joined yet waits for nothing). A stop before the movie
// has a picture (only one given within moments of the press) is reported as
// such, with a warning: the empty project is removed. Cancel drops the screen and system-audio writers
// unfinished and removes the folder once the camera and microphone files are
// finished. Quitting waits, with a time-out, for the files, and reports
// nothing.
//
// Threads: the blocking operations (startRecording, stopRecording,
// cancelRecording) never wait for the main thread, and are not for it; the
// *Async forms (main thread) run them on the engine's own queue
// ("RecordEngine") and answer on the main thread; isUnderWay() tells the
// shell from the start's request on. The host's reports reach
// the main thread as queued calls, each before its operation's answer. The
// sample handlers run on the capture threads. togglePause() is main thread
// only. The per-recording values are guarded by one mutex (m_mutex); the
// recording flag is an atomic; operations are serialised by
// m_operationMutex.
#pragma once

#include "base/DispatchQueue.h"
#include "base/Log.h"
#include "base/MediaTime.h"
#include "base/Result.h"
#include "platform/CaptureBackend.h"
#include "platform/CaptureStream.h"
#include "platform/MediaWriter.h"
#include "project/ProjectFiles.h"
#include "project/VideoConfig.h"
#include "record/FixedLengthArray.h"
#include "record/MouseTracker.h"
#include "record/PauseTimeline.h"
#include "record/RecordEngineHost.h"
#include "record/RecordingConfig.h"
#include "record/RecordingDevices.h"
#include "record/TrackState.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>

namespace daderuz::record {

class AudioWriterFeed;

inline constexpr const char* kRecordEngineErrorDomain = "RecordEngine";

enum class RecordEngineError : int {
    alreadyRecording = 1,
    noDisplay = 2,            // the host named no display to record (no recording control bar on a screen)
    projectSetupFailed = 3,
    streamConfigurationFailed = 4,
    screenWriterFailed = 5,
    streamFailed = 6,         // the capture stream could not be made or started
    captureStopFailed = 7,    // stop and cancel: the capture did not stop (the files were still finished)
    notRecording = 8,
};

// The six files of a recording, directly in its project folder.
namespace files = project::files;

class RecordEngine final : public platform::CaptureStreamOutput, public platform::CaptureStreamDelegate {
public:
    using Path = std::filesystem::path;
    using Completion = std::function<void(const base::VoidResult& outcome)>;
    // Receives the warnings in place of the host (main thread): a title and a message.
    using UserNotifier = std::function<void(const QString& title, const QString& message)>;
    using InputPlatformFactory = std::function<MouseTracker::Platform()>;
    // Makers of the writers; the real ones unless a test replaces them.
    struct WriterFactories {
        std::function<base::Result<std::unique_ptr<platform::MediaWriter>>(const Path&,
                                                                           const platform::VideoWriterSettings&)>
            movie;
        std::function<base::Result<std::unique_ptr<platform::MediaWriter>>(const Path&,
                                                                           const platform::AudioWriterSettings&)>
            audio;
    };

    static constexpr size_t kFrameQueueLength = 20;
    static constexpr std::chrono::seconds kQuitTimeout{30};
    // How long a stop waits for the sound captured before it: the sound
    // server hands it over a fragment (10 ms) or more later, and a starved
    // reader later still (its writer's feed waited up to 0.75 s on the loaded
    // benchmark).
    static constexpr std::chrono::seconds kStopSoundWait{1};
    // A sound track still without sound this long after the start is said
    // to be missing (it joins when its sound comes).
    static constexpr std::chrono::milliseconds kSoundAnswerLimit{platform::AudioSource::kAnswerLimit};
    // The most a start waits for the sound server, in all (listing the
    // microphones and opening both streams): an answering server needs a
    // few milliseconds (up to 0.12 s seen under load); a held one holds
    // neither the movie (the screen records meanwhile) nor a stop or cancel
    // given meanwhile (the wait ends there).
    static constexpr std::chrono::milliseconds kSoundStartWait{1000};
    // The most the start's files (the recording mark, "project.json", the
    // writers) wait for the capture's first picture: it is taken at the
    // press, before the disk can hold it (50-150 ms for a 1080p screen).
    static constexpr std::chrono::milliseconds kFirstPictureWait{1000};

    // The one engine, kept for the life of the process.
    static RecordEngine& shared();

    RecordEngine();
    ~RecordEngine() override;
    RecordEngine(const RecordEngine&) = delete;
    RecordEngine& operator=(const RecordEngine&) = delete;

    // ---- operations (blocking; never on the main thread) ----

    // Records `target` (none: fails with noDisplay). Fails with
    // alreadyRecording (and changes nothing) while a recording runs.
    [[nodiscard]] base::VoidResult startRecording(const RecordingConfig& recordingConfig,
                                                  const std::optional<CaptureTarget>& target);
    // Nothing to do (success) when no recording runs. Fails only with
    // captureStopFailed, after finishing everything else.
    [[nodiscard]] base::VoidResult stopRecording();
    [[nodiscard]] base::VoidResult cancelRecording();
    // Resets the per-recording state (the writers it holds are dropped
    // unfinished). Any thread.
    void cleanup();

    // ---- the same from the main thread ----
    // Asks the host for the capture target first.
    void startRecordingAsync(const RecordingConfig& recordingConfig, Completion done = {});
    void stopRecordingAsync(Completion done = {});
    void cancelRecordingAsync(Completion done = {});

    // Pauses or resumes the running recording; nothing when none runs. Main thread.
    void togglePause();

    // For quitting (main thread): stops a running recording without
    // reporting it and waits until every operation has ended and the files
    // are finished, at most `timeout`. False when the time ran out. Nothing
    // the engine does waits for the main thread, so this wait serves none of
    // its calls (they may find its event loop gone).
    bool finishBeforeQuit(std::chrono::milliseconds timeout = kQuitTimeout);

    // ---- state (thread-safe) ----
    [[nodiscard]] bool isRecording() const { return m_isRecording.load(); }
    // A capture stream exists.
    [[nodiscard]] bool hasCaptureStream() const;
    // A recording runs or its start has been asked for and not failed: how
    // the shell tells that a stop, pause or cancel has something to act on
    // (one given while the start is under way acts right after it).
    [[nodiscard]] bool isUnderWay() const { return m_startsAsked.load() > 0 || hasCaptureStream(); }
    [[nodiscard]] std::optional<Path> currentProjectDirectory() const;
    [[nodiscard]] std::shared_ptr<project::VideoConfig> currentVideoConfig() const;
    [[nodiscard]] std::optional<RecordingConfig> currentRecordingConfig() const;
    [[nodiscard]] base::ProjectLogSinkPtr currentLogger() const;
    // The paused time taken out of the time line so far.
    [[nodiscard]] base::MediaTime timeOffset() const;
    // A capture time (process clock) on the recording's time line; none while paused.
    [[nodiscard]] std::optional<base::MediaTime> recordingTime(int64_t captureNs) const;
    // The running recording's mouse and keyboard recorder, or null.
    [[nodiscard]] std::shared_ptr<MouseTracker> mouseTracker() const;

    // The host that is asked and told (null: the base host, which asks the
    // capture environment and shows nothing). Any thread.
    void setHost(std::shared_ptr<RecordEngineHost> host);
    [[nodiscard]] std::shared_ptr<RecordEngineHost> host() const;
    // Where the warnings go instead of the host (empty: to the host).
    void setUserNotifier(UserNotifier notifier);
    void setWriterFactories(WriterFactories factories);
    // The makers of the platform's writers (the default).
    [[nodiscard]] static WriterFactories realWriterFactories();
    // The mouse tracker's platform pieces for the next recordings; the
    // window system's unless a test replaces them.
    void setInputPlatform(InputPlatformFactory factory);

    // ---- capture callbacks (capture threads) ----
    void didOutputScreenFrame(const platform::ScreenFramePtr& frame) override;
    void didOutputAudioBuffer(const platform::AudioBuffer& buffer) override;
    void didStopWithError(const base::Error& error) override;
    void audioOutputDidFail(const base::Error& error) override;
    void audioOutputWasLost(int64_t soundEndNs, const std::string& why) override;

private:
    using WriterPtr = std::shared_ptr<platform::MediaWriter>;

    [[nodiscard]] base::VoidResult failStart(RecordEngineError code, const std::string& message);
    [[nodiscard]] base::VoidResult stopOrCancel(bool cancel);
    // Notes when a stop or cancel was asked for (main thread).
    void noteStopAsked();
    void dropSystemAudio(const std::string& why);
    // The start's bound for the sound server passed (screen thread, once):
    // each sound track that has had no sound is said missing, with why.
    void soundBoundPassed();
    void tellMissingAtBound(TrackState& track, bool waitsForServer);
    // A sound track's server or source went away after its sound ended at
    // `soundEndNs` (its audio thread): false when the track was not part of
    // the recording.
    bool soundLost(TrackState& track, int64_t soundEndNs, const std::string& why);
    void reportWriterFailure(const char* file, const base::Error& error);
    // `missingFromSec`: a track missing from then on (its server or source
    // went away; that line says why, in the interface's language).
    void notifyUser(const char* titleKey, const char* messageKey, const WarningDetail& detail,
                    std::optional<double> missingFromSec = std::nullopt) const;
    // A capture time (process clock) as seconds into the movie (0 before it began).
    [[nodiscard]] double secondsIntoRecording(int64_t captureNs) const;
    // Queues `call` with the host for the main thread (no report while quitting).
    void report(std::function<void(RecordEngineHost&)> call) const;
    void removeProjectFolder(const Path& folder);
    void fillFilePaths(const Path& folder, const std::optional<RecordingConfig>& request);
    void startSessions(base::MediaTime start);
    // A screen frame on its way to the movie (the screen's thread, or the
    // start with m_heldMutex held before the movie has begun).
    void writeScreenFrame(const platform::ScreenFramePtr& frame);
    // Keeps a picture the screen gave before the start had set up the movie
    // (m_heldMutex held).
    void holdPicture(const platform::ScreenFramePtr& frame);
    // The start has set up the movie: it begins with the pictures held, if
    // every source is ready (the start's thread).
    void beginWithHeldPictures();
    void startMouseTracker(const Path& folder, const RecordingConfig& request, uint32_t displayID,
                           double pointToPixelScale);
    // Writes the event files a last time; the first file it could not write.
    base::VoidResult stopMouseTracker();
    [[nodiscard]] bool takesSoundAt(base::MediaTime time) const;

    std::atomic<bool> m_isRecording{false};
    // Sound is taken while its time on the recording's time line lies before
    // this (ns): unbounded while recording, the tracks' end once a stop
    // began, nothing after a stop or cancel.
    std::atomic<int64_t> m_soundEndNs{std::numeric_limits<int64_t>::min()};
    // Frames of the capture once the movie has begun: changed and unchanged.
    std::atomic<bool> m_movieBegun{false};
    std::atomic<int64_t> m_changedFrames{0};
    std::atomic<int64_t> m_unchangedFrames{0};
    std::atomic<bool> m_quitting{false};
    std::atomic<int> m_startsAsked{0}; // startRecordingAsync calls whose start has not returned
    // When the stop or cancel now queued was asked for (process clock; 0:
    // none): the tracks end there, also when it waited behind the start,
    // and the start's wait for the sound server ends.
    std::atomic<int64_t> m_stopAskedNs{0};
    // The start's bound for the sound server (process clock) and whether it
    // has been judged.
    std::atomic<int64_t> m_soundBoundNs{std::numeric_limits<int64_t>::max()};
    std::atomic<bool> m_soundBoundPassed{true};
    int64_t m_pausedAtNs = 0; // main thread: where the pause under way began
    // Pictures the screen gave before the start had set up the movie (its
    // writer, the mouse and keyboard recorder): the capture begins before
    // the start's files are written, so the movie begins with the screen
    // at the press.
    struct HeldPictures {
        platform::ScreenFramePtr first;
        platform::ScreenFramePtr latest;
    };
    std::mutex m_heldMutex; // guards the two below; taken by the screen's thread until m_picturesFlow
    std::condition_variable m_pictureHeld; // a first picture is held
    bool m_startSetUp = false;
    HeldPictures m_heldPictures;
    std::atomic<bool> m_picturesFlow{false}; // the movie has begun: the screen's thread alone writes
    std::mutex m_operationMutex; // one start, stop or cancel at a time

    mutable std::mutex m_mutex; // guards every field below it up to m_pause
    std::optional<Path> m_currentProjectDirectory;
    std::shared_ptr<project::VideoConfig> m_currentVideoConfig;
    std::optional<RecordingConfig> m_currentRecordingConfig;
    base::ProjectLogSinkPtr m_currentLogger;
    std::shared_ptr<platform::CaptureStream> m_captureStream;
    std::shared_ptr<MouseTracker> m_mouseTracker;
    WriterPtr m_screenWriter;
    WriterPtr m_systemAudioWriter;
    std::shared_ptr<AudioWriterFeed> m_systemAudioFeed; // while its writer writes
    FixedLengthArray<base::MediaTime> m_frameQueue{kFrameQueueLength};
    std::optional<base::MediaTime> m_sessionStart; // when the writers' sessions start (claimed once)
    int m_movieFrameRate = 0;                      // the screen movie's ticks per second
    bool m_sessionsOpen = false;                   // every writer's session has started
    bool m_screenFailureReported = false;
    bool m_systemAudioFailureReported = false;
    bool m_diskFullReported = false;
    bool m_streamFailed = false;
    std::shared_ptr<RecordEngineHost> m_host;
    UserNotifier m_notifier;
    WriterFactories m_writerFactories;
    InputPlatformFactory m_inputPlatform;

    PauseTimeline m_pause;
    // The sound tracks' way through the recording (thread-safe); before
    // m_devices, which is given the microphone's.
    TrackState m_systemAudioTrack{RecordingSource::systemAudio, "System audio", "system_audio_not_recorded"};
    TrackState m_microphoneTrack{RecordingSource::microphone, "The microphone", "microphone_not_recorded"};
    RecordingDevices m_devices; // the microphone and the camera
    base::DispatchQueue m_queue{"RecordEngine"};
};

} // namespace daderuz::record
