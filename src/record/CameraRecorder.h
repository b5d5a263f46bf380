// Records the chosen camera of a recording into "recorded_output_camera.mp4"
// and drives the camera's entry in the recording state manager.
//
// The movie: H.264 (HEVC when the "encoder" setting is exactly "h265") at the
// camera's size, an average of width x height x 24 bit/s, the camera's frame
// rate as the expected rate, and a key frame at least every two seconds. A
// rate the camera does not tell reads as 30 fps; a bit rate beyond the range
// of a 32-bit number is held at its top.
//
// One recording: startRecording() opens the camera (sharing the device with
// the preview), makes and starts the writer and starts the capture (state
// preparing; error(setupFailed) when the camera cannot be opened or started,
// error(writingFailed) when the writer cannot be made, each logged). The first
// frame stores the camera's first-frame time and makes it ready. Every track
// begins at the screen's first picture, so the engine starts the writer's
// session (startSession); frames are appended from then on, each placed on
// the recording's time line (paused time cut out like every track's; a frame
// captured while paused is dropped). A camera that fails or disappears calls
// the target's didFail once; what was written stays. stopRecording() stops the
// capture, ends the track and finishes the file; its future is ready when the
// file is finished (at once when nothing was recording).
//
// Threads: start and stop from the engine's thread (never the main thread);
// frames and didFail arrive on the camera's thread ("videoQueue" in the
// design). Thread-safe: m_mutex guards the fields.
#pragma once

#include "base/Log.h"
#include "base/MediaTime.h"
#include "base/Result.h"
#include "platform/CameraCapture.h"
#include "platform/MediaWriter.h"
#include "record/WriterSupport.h"

#include <QString>

#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>

namespace daderuz::record {

class RecordingStateManager;

class CameraRecorder {
public:
    using WriterPtr = std::shared_ptr<platform::MediaWriter>;
    using MovieWriterFactory = std::function<base::Result<std::unique_ptr<platform::MediaWriter>>(
        const std::filesystem::path&, const platform::VideoWriterSettings&)>;

    struct Target {
        // A capture time (process clock) on the recording's time line; none while paused.
        std::function<std::optional<base::MediaTime>(int64_t)> recordingTime;
        std::function<bool()> sessionStarted;
        std::function<bool()> isRecording;
        std::function<void(const base::Error&)> didFail;     // the camera failed or went away
        std::function<void(const base::Error&)> writeFailed; // an append failed; once per recording
    };

    static CameraRecorder& shared();
    explicit CameraRecorder(RecordingStateManager& states);
    ~CameraRecorder();
    CameraRecorder(const CameraRecorder&) = delete;
    CameraRecorder& operator=(const CameraRecorder&) = delete;

    // The movie's settings for a camera format and an "encoder" setting.
    [[nodiscard]] static platform::VideoWriterSettings cameraWriterSettings(const platform::CameraFormat& format,
                                                                          const QString& encoder);

    // `mute` and `preset` take no part (the format rule of the platform stands
    // for the preset). Without `didOutput` the camera is opened but neither a
    // writer is made nor the capture started.
    void startRecording(const platform::CameraDevice& device, const std::filesystem::path& path, bool mute,
                        const QString& preset, bool didOutput, base::ProjectLogSinkPtr logger, Target target,
                        const MovieWriterFactory& factory = {});
    // The writer's session begins at `start`.
    void startSession(base::MediaTime start);
    // Ends the track at `end` (invalid: where the last frame ends).
    [[nodiscard]] std::shared_future<void> stopRecording(base::MediaTime end = {});

    [[nodiscard]] bool isRunning() const;

private:
    void captureOutput(const platform::CameraFrame& frame);
    [[nodiscard]] base::ProjectLogSinkPtr logger() const;

    RecordingStateManager& m_states;
    mutable std::mutex m_mutex; // guards every field below
    base::ProjectLogSinkPtr m_currentLogger;
    std::unique_ptr<platform::CameraCapture> m_captureSession;
    WriterPtr m_cameraWriter;
    Target m_target;
    WriteFailureReporter m_writeFailure; // needs no lock
};

} // namespace daderuz::record
