/*
 * Records one camera into a movie file and moves the camera's entry in RecordingStateManager
 * through preparing, ready, recording and notStarted. startRecording() opens the capture, makes
 * and starts the writer, then starts frame delivery. captureOutput() runs on the camera's thread,
 * and stopRecording() takes the session and writer back and finishes the file. All shared fields
 * are read or swapped under m_mutex, and the work is done afterwards on local copies, so callbacks
 * never run with the lock held.
 */
#include "record/CameraRecorder.h"

#include "base/SettingsKeys.h"
#include "record/ProjectLogLine.h"
#include "record/RecordingStateManager.h"
#include "record/WriterSupport.h"

#include <algorithm>
#include <climits>
#include <cmath>

// Lines go to the project's log, and only while the recorder holds one.
#define CAMERA_LOG(PLOG, ...) DZ_PROJECT_LOG(logger(), PLOG, __VA_ARGS__)

namespace daderuz::record {

namespace {

using platform::MediaWriter;

// Used as the expected rate when the camera reports a rate of zero or less.
constexpr int kFallbackFrameRate = 30;

} // namespace

CameraRecorder& CameraRecorder::shared()
{
    static auto* recorder = new CameraRecorder(RecordingStateManager::shared());
    return *recorder;
}

CameraRecorder::CameraRecorder(RecordingStateManager& states) : m_states(states) {}

// Blocks until the file of a recording still running is finished, or returns at once when none is.
CameraRecorder::~CameraRecorder() { stopRecording().wait(); }

base::ProjectLogSinkPtr CameraRecorder::logger() const
{
    std::lock_guard lock(m_mutex);
    // A copy is returned, so a log line written on the camera's thread keeps its sink even if a
    // new recording swaps m_currentLogger.
    return m_currentLogger;
}

platform::VideoWriterSettings CameraRecorder::cameraWriterSettings(const platform::CameraFormat& format,
                                                                   const QString& encoder)
{
    platform::VideoWriterSettings s;
    s.codec = platform::videoCodecForEncoderSetting(encoder.toStdString());
    s.width = format.width;
    s.height = format.height;
    // 24 bits per pixel, whatever the rate.
    s.averageBitRate = std::min(static_cast<double>(INT_MAX),
                                static_cast<double>(format.width) * static_cast<double>(format.height) * 24.0);
    s.expectedFrameRate = format.frameRate > 0 ? format.frameRate : kFallbackFrameRate;
    s.maxKeyFrameIntervalSec = 2.0; // twice the frame rate, in frames
    return s;
}

void CameraRecorder::startRecording(const platform::CameraDevice& device, const std::filesystem::path& path, bool,
                                    const QString&, bool didOutput, base::ProjectLogSinkPtr projectLogger,
                                    Target target, const MovieWriterFactory& factory)
{
    {
        // Logger, target and the once-per-recording failure report are reset together, so a
        // failure from an earlier recording cannot silence this one's.
        std::lock_guard lock(m_mutex);
        m_currentLogger = std::move(projectLogger);
        m_target = std::move(target);
        m_writeFailure.reset();
    }
    m_states.setState(SourceState::preparing(), RecordingSource::camera);
    auto capture = platform::CameraCapture::create(device);
    if (!capture) {
        CAMERA_LOG(PLOGE, "Failed to create camera input: {}", capture.error().message);
        m_states.setState(SourceState::error(RecordError::setupFailed), RecordingSource::camera);
        return;
    }
    std::unique_ptr<platform::CameraCapture> session = std::move(*capture);
    // Without output, the opened capture is kept only so stopRecording() can stop it and set
    // notStarted. With no writer stored, stopRecording() returns a ready future.
    if (!didOutput) {
        std::lock_guard lock(m_mutex);
        m_captureSession = std::move(session);
        return;
    }
    const auto settings = cameraWriterSettings(session->activeFormat(), base::Defaults::encoder());
    // A factory passed in replaces the platform writer, for example in tests.
    auto made = factory ? factory(path, settings) : MediaWriter::makeMovieWriter(path, settings);
    if (!made) {
        CAMERA_LOG(PLOGE, "Failed to setup camera video writer: {}", made.error().describe());
        m_states.setState(SourceState::error(RecordError::writingFailed), RecordingSource::camera);
        return;
    }
    WriterPtr writer = std::move(*made);
    // On failure here, the writer and the local session are both destroyed when the function
    // returns, so the camera is released again.
    if (auto writing = writer->startWriting(); !writing) {
        CAMERA_LOG(PLOGE, "Failed to setup camera video writer: {}", writing.error().describe());
        m_states.setState(SourceState::error(RecordError::writingFailed), RecordingSource::camera);
        return;
    }
    // start() is called after the lock is released, with a raw pointer, because both callbacks
    // lock m_mutex themselves.
    platform::CameraCapture* started = session.get();
    {
        std::lock_guard lock(m_mutex);
        m_cameraWriter = writer;
        m_captureSession = std::move(session);
    }
    auto running = started->start([this](const platform::CameraFrame& frame) { captureOutput(frame); },
                                  [this](const base::Error& error) {
                                      CAMERA_LOG(PLOGE, "The camera stopped: {}", error.message);
                                      std::function<void(const base::Error&)> didFail;
                                      {
                                          std::lock_guard lock(m_mutex);
                                          // didFail is copied and called outside the lock, so the
                                          // handler may call back into the recorder, such as
                                          // stopRecording(), without deadlocking.
                                          didFail = m_target.didFail;
                                      }
                                      if (didFail)
                                          didFail(error);
                                  });
    if (!running) {
        CAMERA_LOG(PLOGE, "Failed to create camera input: {}", running.error().message);
        m_states.setState(SourceState::error(RecordError::setupFailed), RecordingSource::camera);
    }
}

void CameraRecorder::startSession(base::MediaTime start)
{
    WriterPtr writer;
    std::function<void(const base::Error&)> writeFailed;
    {
        std::lock_guard lock(m_mutex);
        writer = m_cameraWriter;
        writeFailed = m_target.writeFailed;
    }
    // A writer that never reached the writing status gets no session.
    if (!writer || writer->status() != MediaWriter::Status::writing)
        return;
    if (auto started = writer->startSession(start); !started && writeFailed)
        writeFailed(started.error());
}

void CameraRecorder::captureOutput(const platform::CameraFrame& frame)
{
    WriterPtr writer;
    Target target;
    {
        std::lock_guard lock(m_mutex);
        writer = m_cameraWriter;
        target = m_target;
    }
    // The target is a snapshot. After stopRecording() clears m_target, its empty functions make
    // the frame return here.
    if (!writer || writer->status() != MediaWriter::Status::writing || frame.image.isNull())
        return;
    if (!target.isRecording || !target.isRecording() || !target.recordingTime || !target.sessionStarted)
        return;
    const auto time = target.recordingTime(frame.timestampNs);
    if (!time)
        return; // captured while paused
    // The first usable frame stores the camera's first-frame time and moves preparing to ready. It
    // is not written unless the later checks let it through.
    if (auto state = m_states.state(RecordingSource::camera); state && state->isPreparing()) {
        m_states.setFirstFrameTime(*time, RecordingSource::camera);
        m_states.setState(SourceState::ready(), RecordingSource::camera);
    }
    // Frames are dropped until every source is ready, and the camera moves to recording only once
    // the engine has started the writer's session.
    if (!m_states.allSourcesReady())
        return;
    if (auto state = m_states.state(RecordingSource::camera); state && state->isReady() && target.sessionStarted())
        m_states.setState(SourceState::recording(), RecordingSource::camera);
    if (auto state = m_states.state(RecordingSource::camera); !state || !state->isRecording())
        return;

    auto owner = std::make_shared<QImage>(frame.image); // shares the pixels, copies nothing
    platform::VideoSample sample;
    sample.format = platform::VideoPixelFormat::bgrx;
    sample.width = owner->width();
    sample.height = owner->height();
    sample.data = owner->constBits();
    sample.bytesPerRow = static_cast<int>(owner->bytesPerLine());
    sample.presentationTime = *time;
    // The owner keeps the image, and so the pixels behind data, alive for as long as the writer
    // holds the sample.
    sample.owner = owner;
    const auto appended = writer->appendVideo(sample);
    // A frame after the input is finished, or one out of time order, is dropped quietly. Any other
    // append error goes to writeFailed at most once per recording.
    if (appended || isWriterError(appended.error(), platform::MediaWriterError::inputFinished) ||
        isWriterError(appended.error(), platform::MediaWriterError::outOfOrder))
        return;
    m_writeFailure.report(target.writeFailed, appended.error());
}

std::shared_future<void> CameraRecorder::stopRecording(base::MediaTime end)
{
    std::unique_ptr<platform::CameraCapture> session;
    WriterPtr writer;
    {
        std::lock_guard lock(m_mutex);
        session = std::move(m_captureSession);
        writer = std::move(m_cameraWriter);
        // Clearing the target under the same lock means frames still in flight see no
        // recordingTime and return early.
        m_target = {};
    }
    if (!session)
        return readyFuture();
    session->stop(); // no frame is handled after this
    session.reset();
    m_states.setState(SourceState::notStarted(), RecordingSource::camera);
    // A writer whose status is still unknown never started writing, so there is nothing to finish.
    if (!writer || writer->status() == MediaWriter::Status::unknown)
        return readyFuture();
    if (end.isValid())
        writer->endSession(end);
    writer->markAsFinished();
    const auto sink = logger();
    // The sink and path are captured by value, so the completion log does not depend on the
    // recorder's later state.
    return finishWriter(writer, [sink, path = writer->path()](const base::VoidResult& outcome) {
        if (!sink)
            return;
        if (outcome)
            PLOGI(sink, "Camera recording completed: {}", path.string());
        else
            PLOGW(sink, "The camera file was not completed: {}", outcome.error().describe());
    });
}

bool CameraRecorder::isRunning() const
{
    std::lock_guard lock(m_mutex);
    return m_captureSession && m_captureSession->isRunning();
}

} // namespace daderuz::record
