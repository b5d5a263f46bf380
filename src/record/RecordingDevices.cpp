/*
 * Takes the optional microphone and camera of one recording through its phases. begin() resets
 * per-recording fields. startCamera() and setupMicrophone() make writers and give each shared
 * recorder a Target of callbacks built from the Hooks. startSessions() starts the writers at the
 * screen's first picture, and stop() or abandon() ends them. Failures at any step go through
 * dropCamera() or dropMicrophone(), which log and warn and let the recording go on. m_mutex guards
 * only the fields copied in and out; every call to a recorder or writer runs outside it.
 */
#include "record/RecordingDevices.h"

#include "record/MicrophoneRecorder.h"
#include "record/RecordEngine.h"
#include "record/ProjectLogLine.h"
#include "record/RecordingStateManager.h"
#include "record/WriterSupport.h"

#include <QDateTime>

#include <chrono>
#include <vector>

// Lines go to the project's log, and only while there is one.
#define DEVICES_LOG(PLOG, ...) DZ_PROJECT_LOG(logger(), PLOG, __VA_ARGS__)

namespace daderuz::record {

namespace {

using platform::MediaWriter;

// Local date and time in Qt's default text form, used only to stamp the stop's log lines.
std::string dateNow() { return QDateTime::currentDateTime().toString().toStdString(); }

} // namespace

RecordingDevices::RecordingDevices(TrackState& microphone, Hooks hooks)
    : m_microphoneTrack(microphone), m_hooks(std::move(hooks))
{
}

// Logs to the project log and, when a warn hook is installed, shows the error's message under one
// fixed key. The camera and microphone writer callbacks and failed session starts or finishes all
// land here.
void RecordingDevices::reportWriteFailure(const char* file, const base::Error& error)
{
    DEVICES_LOG(PLOGE, "Failed to write {}: {}", file, error.describe());
    if (m_hooks.warn)
        m_hooks.warn("recording_write_failed", error.message);
}

// m_sessionStart is cleared here so that a microphone set up later cannot start its session at a
// previous recording's time.
void RecordingDevices::begin(const RecordingConfig& request)
{
    {
        std::lock_guard lock(m_mutex);
        m_microphoneInUse = request.microphone.has_value();
        m_micWriter.reset();
        m_sessionStart.reset();
    }
    m_microphoneTrack.begin(request.microphone.has_value());
}

// ---- camera ----

void RecordingDevices::startCamera(const RecordingConfig& request, const Path& folder,
                                   const CameraRecorder::MovieWriterFactory& factory)
{
    {
        std::lock_guard lock(m_mutex);
        // Set from the request even when it has no camera, so stop() and abandon() touch the
        // camera recorder only for a recording that asked for one. Clearing m_cameraDropped lets
        // this recording warn again.
        m_cameraInUse = request.camera.has_value();
        m_cameraDropped = false;
    }
    if (!request.camera)
        return;
    CameraRecorder::Target target;
    target.recordingTime = m_hooks.recordingTime;
    target.sessionStarted = m_hooks.sessionStarted;
    target.isRecording = m_hooks.isRecording;
    target.didFail = [this](const base::Error& error) { dropCamera(error.message); };
    target.writeFailed = [this](const base::Error& error) { reportWriteFailure(files::kCamera, error); };
    CameraRecorder::shared().startRecording(*request.camera, folder / files::kCamera, false,
                                            QStringLiteral("High"), true, logger(), std::move(target), factory);
    // The camera's state is read right after startRecording returns. An error state there drops
    // the camera, with the failure's message, or "setupFailed" when there is none, as the detail.
    if (const auto state = RecordingStateManager::shared().state(RecordingSource::camera); state && state->isError())
        dropCamera(state->failure() ? state->failure()->message : std::string("setupFailed"));
}

void RecordingDevices::dropCamera(const std::string& why)
{
    {
        std::lock_guard lock(m_mutex);
        // std::exchange sets the flag and returns the old value. A second drop, such as didFail
        // after a set-up failure, therefore returns here without a second warning.
        if (std::exchange(m_cameraDropped, true))
            return;
    }
    auto& states = RecordingStateManager::shared();
    // A camera lost while recording keeps its track (ended with the others at
    // the stop); one lost before the movie began must not hold up the others.
    if (const auto state = states.state(RecordingSource::camera); !state || !state->isRecording())
        states.removeSource(RecordingSource::camera);
    warnNotRecorded("camera", "camera_not_recorded", why);
}

void RecordingDevices::warnNotRecorded(const char* what, const char* messageKey, const std::string& why)
{
    DEVICES_LOG(PLOGW, "The {} is not recorded: {}", what, why);
    if (m_hooks.warn)
        m_hooks.warn(messageKey, why);
}

// ---- microphone ----

void RecordingDevices::setupMicrophone(const RecordingConfig& request, const Path& folder,
                                       const AudioDeviceManager::AudioWriterFactory& factory,
                                       platform::AudioSource::Deadline answerBy)
{
    // Without a microphone, m_micWriter stays empty, so startMicrophoneCapture, waitForSound and
    // the writer steps of stop() do nothing.
    if (!request.microphone)
        return;
    auto& recorder = MicrophoneRecorder::shared();
    recorder.setupAudioCapture(logger(), answerBy);
    auto& states = RecordingStateManager::shared();
    // A missing state counts as an error: the microphone is dropped before its track opens or its
    // file is made.
    if (const auto state = states.state(RecordingSource::microphone); !state || state->isError()) {
        // The recorder logged why; the file is not made.
        dropMicrophone(state && state->failure() ? state->failure()->message : std::string("setupFailed"));
        return;
    }
    // The movie never waits for the microphone: its track joins with its
    // first sound, at its time (silence before it); its stream runs only
    // once its writer is there.
    m_microphoneTrack.open();
    auto writer = AudioDeviceManager::shared().setupAudioWriterInput(folder / files::kMicrophone, logger(), factory);
    if (!writer) {
        DEVICES_LOG(PLOGE, "Failed to setup audio writer: {}", writer.error().describe());
        dropMicrophone(writer.error().message);
        return;
    }
    DEVICES_LOG(PLOGI, "Successfully set up audio writer input");
    if (auto writing = (*writer)->startWriting(); !writing) {
        DEVICES_LOG(PLOGE, "Failed to start writing the microphone: {}", writing.error().describe());
        dropMicrophone(writing.error().message);
        return;
    }
    // The writer is stored and the session start read under one lock. startSessions then either
    // sees this writer or has already stored the start for it to copy here, so the late writer
    // still joins the sessions' time.
    std::optional<base::MediaTime> sessionStart;
    {
        std::lock_guard lock(m_mutex);
        m_micWriter = *writer;
        sessionStart = m_sessionStart;
    }
    if (sessionStart)
        if (auto started = (*writer)->startSession(*sessionStart); !started)
            reportWriteFailure(files::kMicrophone, started.error());
    // Ties the recorder to this writer and track. Its failures come back through dropMicrophone
    // and reportWriteFailure, and a loss goes to the microphoneLost hook as given.
    MicrophoneRecorder::Target target;
    target.writer = *writer;
    target.recordingTime = m_hooks.recordingTime;
    target.sessionStarted = m_hooks.sessionStarted;
    target.takesSoundAt = m_hooks.takesSoundAt;
    target.track = &m_microphoneTrack;
    target.didFail = [this](const base::Error& error) { dropMicrophone(error.message); };
    target.didLose = m_hooks.microphoneLost;
    target.writeFailed = [this](const base::Error& error) { reportWriteFailure(files::kMicrophone, error); };
    recorder.setTarget(std::move(target));
}

// Does nothing when set-up made no writer or the track has been dropped since. A failure to start
// running drops the microphone rather than failing the recording.
void RecordingDevices::startMicrophoneCapture()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_micWriter)
            return;
    }
    if (m_microphoneTrack.isDropped())
        return;
    if (auto started = MicrophoneRecorder::shared().startRunning(); !started)
        dropMicrophone(started.error().message);
}

// Also true before the recorder runs, so a microphone still being set up counts as waiting.
bool RecordingDevices::microphoneWaitsForServer() const
{
    const auto& recorder = MicrophoneRecorder::shared();
    return !recorder.isRunning() || recorder.waitsForServer();
}

void RecordingDevices::dropMicrophone(const std::string& why)
{
    if (m_microphoneTrack.drop())
        warnNotRecorded("microphone", "microphone_not_recorded", why);
}

// ---- both ----

void RecordingDevices::startSessions(base::MediaTime start)
{
    // Storing the start under the lock lets a microphone writer made afterwards start its session
    // at the same time.
    WriterPtr mic;
    bool cameraInUse = false;
    {
        std::lock_guard lock(m_mutex);
        m_sessionStart = start;
        mic = m_micWriter;
        cameraInUse = m_cameraInUse;
    }
    if (cameraInUse)
        CameraRecorder::shared().startSession(start);
    // Only a writer in the writing status gets a session; any other status is skipped.
    if (mic && mic->status() == MediaWriter::Status::writing)
        if (auto started = mic->startSession(start); !started)
            reportWriteFailure(files::kMicrophone, started.error());
}

void RecordingDevices::endSoundSession(base::MediaTime end)
{
    WriterPtr mic;
    {
        std::lock_guard lock(m_mutex);
        mic = m_micWriter;
    }
    if (mic && mic->status() == MediaWriter::Status::writing)
        mic->endSession(end);
}

// Returns at once without a writer or with a dropped track, so a stop never waits on a microphone
// that brings no sound.
void RecordingDevices::waitForSound(base::MediaTime end, std::chrono::milliseconds limit)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_micWriter)
            return;
    }
    if (!m_microphoneTrack.isDropped())
        MicrophoneRecorder::shared().waitForSoundUntil(end, limit);
}

// The writer and flags are taken and cleared under the lock, so a second stop or an abandon finds
// nothing left to stop. The camera is asked to stop before the microphone's steps run.
std::future<void> RecordingDevices::stop(base::MediaTime end, bool cancel)
{
    WriterPtr mic;
    bool microphoneInUse = false;
    bool cameraInUse = false;
    {
        std::lock_guard lock(m_mutex);
        mic = std::move(m_micWriter);
        microphoneInUse = m_microphoneInUse;
        m_microphoneInUse = false;
        cameraInUse = m_cameraInUse;
        m_cameraInUse = false;
        m_sessionStart.reset();
    }
    std::vector<std::shared_future<void>> pending;
    // The camera finishes its file itself; stop and cancel wait for it too.
    if (cameraInUse)
        pending.push_back(CameraRecorder::shared().stopRecording(end));
    // The session ends first, so sound past the end is left out; the
    // recorder then hands over the sound still waiting for the writer, and
    // only then does the writer's input end.
    if (mic)
        mic->endSession(end);
    const auto stopStart = std::chrono::steady_clock::now();
    DEVICES_LOG(PLOGI, "Starting to stop audio recorder{} at: {}", cancel ? " in cancelRecording" : "", dateNow());
    if (microphoneInUse)
        MicrophoneRecorder::shared().stopRecording();
    DEVICES_LOG(PLOGI, "Finished stopping audio recorder{} at: {}, took {} seconds",
                cancel ? " in cancelRecording" : "", dateNow(),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - stopStart).count());
    if (mic) {
        mic->markAsFinished();
        DEVICES_LOG(PLOGI, "micInput markasfinished");
    }
    // A writer still in the unknown status is neither finished nor waited for.
    if (mic && mic->status() != MediaWriter::Status::unknown) {
        auto sink = logger();
        // On cancel only the finish is logged. Otherwise an empty microphone file (noMediaWritten)
        // is only a logged warning, and any other failure is shown to the user.
        pending.push_back(finishWriter(mic, [this, sink, cancel](const base::VoidResult& outcome) {
            if (sink)
                PLOGI(sink, "{}", cancel ? "Finished writing audio file" : "Finished writing mic audio file");
            if (cancel)
                return;
            if (isWriterError(outcome, platform::MediaWriterError::noMediaWritten)) {
                if (sink)
                    PLOGW(sink, "No microphone sound was recorded");
            } else if (!outcome) {
                reportWriteFailure(files::kMicrophone, outcome.error());
            }
        }));
    }
    MicrophoneRecorder::shared().setTarget({});
    // The future is deferred: nothing waits until the caller calls get() or wait(), which then
    // blocks on each finish in turn.
    return std::async(std::launch::deferred, [pending = std::move(pending)]() mutable {
        for (auto& f : pending)
            f.get();
    });
}

// Unlike stop(), the writer is let go without ending its session or being finished, and the
// camera's stop is waited for before returning.
void RecordingDevices::abandon()
{
    bool microphoneInUse = false;
    bool cameraInUse = false;
    {
        std::lock_guard lock(m_mutex);
        microphoneInUse = m_microphoneInUse;
        m_microphoneInUse = false;
        m_micWriter.reset();
        cameraInUse = m_cameraInUse;
        m_cameraInUse = false;
        m_sessionStart.reset();
    }
    if (cameraInUse)
        CameraRecorder::shared().stopRecording().wait();
    if (microphoneInUse) {
        MicrophoneRecorder::shared().stopRecording();
        MicrophoneRecorder::shared().setTarget({});
    }
}

} // namespace daderuz::record
