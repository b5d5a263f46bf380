/*
 * Encodes the export's rendered pictures, and the mixed sound when there is an audio source, into
 * one movie through a platform movie writer. create sizes the bit rate and opens the writer;
 * startRecording starts the writer and launches a video loop on one queue and an audio loop on
 * another, each holding the recorder only weakly between passes. The video loop calls the
 * delegate's preRender once per pass while frames arrive through writeFrame or writeRepeatedFrame;
 * the loops share m_isRecording and a first-error slot. endRecording settles the writer's end, and
 * finish reports the outcome to the completion and as a notification.
 */
#include "render/MetalVideoRecorder.h"

#include "base/DecimalText.h"
#include "base/NotificationCenter.h"
#include "base/NotificationNames.h"
#include "project/ProjectManager.h"
#include "render/RenderError.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace daderuz::render {

namespace {

using base::decimalText;

constexpr const char* kHyphens = "------------------------";

// Codes of the failures this file makes itself; errors from the writer and the audio source are
// passed on with their own.
enum class EncoderError : int {
    noConfiguration = 1,
    cannotCreateWriter = 3,
    cannotStart = 4,
    notRecording = 5,
    noDelegate = 6,
    cancelled = 7,
};

std::unexpected<base::Error> encoderFailure(EncoderError code, std::string message)
{
    return mediaFailure(static_cast<int>(code), std::move(message));
}

} // namespace

MetalVideoRecorder::BitRate MetalVideoRecorder::bitRate(double width, double height, double fps, double quality)
{
    const double w = std::trunc(width);
    const double h = std::trunc(height);
    // Each side counts at least 600 pixels, for the rate only.
    const double P = (w >= 601 ? w : 600) * (h >= 601 ? h : 600);
    const double Q = fps * 0.125;
    const double R = 1 - std::log10(std::sqrt(P) * Q) / 5;
    BitRate out;
    if (quality == 0.3)
        out.qualityMultiplier = std::max(R, 0.1);
    else if (quality == 0.7)
        out.qualityMultiplier = std::clamp(3 * R, 0.4, 0.6);
    else
        out.qualityMultiplier = 1;
    out.targetBitRate = static_cast<int64_t>(P * Q * 0.9 * out.qualityMultiplier);
    // Only the average, floored at 200,000, reaches the writer (video.averageBitRate); the target
    // and multiplier are kept for the log.
    out.averageBitRate = std::max<int64_t>(out.targetBitRate, 200'000);
    return out;
}

// The minimum times start at infinity so the first measured frame becomes the first minimum; the
// clock is the process clock when the options give none.
MetalVideoRecorder::MetalVideoRecorder(std::filesystem::path outputURL, const ExportSettings& settings,
                                       std::shared_ptr<project::VideoConfig> config, Options options)
    : m_settings(settings), m_minRecordingTime(std::numeric_limits<double>::infinity()),
      m_minEncodingWaitTime(std::numeric_limits<double>::infinity()), m_outputURL(std::move(outputURL)),
      m_identifier(std::move(options.identifier)), m_audioSource(std::move(options.audio)),
      m_videoConfig(std::move(config)), m_clock(options.clock ? *options.clock : base::processClock()),
      m_preset(std::move(options.preset)), m_threads(options.threads),
      m_processingQueue(std::make_unique<base::DispatchQueue>("com.metalvideorecorder.processing")),
      m_audioProcessingQueue(std::make_unique<base::DispatchQueue>("com.metalvideorecorder.audio"))
{
}

base::Result<std::shared_ptr<MetalVideoRecorder>>
MetalVideoRecorder::create(const std::filesystem::path& outputURL, const ExportSettings& settings,
                           std::shared_ptr<project::VideoConfig> config, Options options)
{
    // Checked before anything is made, since the logger below is found through the configuration's
    // project directory.
    if (!config)
        return encoderFailure(EncoderError::noConfiguration, "An export needs the project's configuration");
    std::shared_ptr<MetalVideoRecorder> self(new MetalVideoRecorder(outputURL, settings, config, std::move(options)));
    self->m_currentLogger = project::ProjectManager::shared().projectLogger(config->filePaths().projectDirectory());
    const auto& log = self->m_currentLogger;
    const double width = settings.width();
    const double height = settings.height();
    const double fps = settings.frameRate();
    const double quality = settings.quality();
    PLOGV(log, "Initializing MetalVideoRecorder with size: ({}, {}), FPS: {}", decimalText(width),
          decimalText(height), decimalText(fps));

    self->m_bitRate = bitRate(width, height, fps, quality);
    platform::ExportVideoSettings video;
    video.width = settings.width();
    video.height = settings.height();
    video.frameRate = fps;
    video.averageBitRate = self->m_bitRate.averageBitRate;
    video.preset = self->m_preset;
    video.threads = self->m_threads;
    std::optional<platform::ExportAudioSettings> audio;
    // The writer gets an audio track, with default settings, only when there is a source to fill
    // it.
    if (self->m_audioSource)
        audio = platform::ExportAudioSettings{};
    auto writer = platform::ExportMovieWriter::create(outputURL, video, audio);
    // A writer that cannot be made ends creation with code 3 and the writer's own message, and no
    // recorder is returned.
    if (!writer) {
        PLOGE(log, "Failed to create asset writer: {}", writer.error().message);
        return encoderFailure(EncoderError::cannotCreateWriter, writer.error().message);
    }
    self->m_assetWriter = std::move(*writer);
    PLOGV(log, "AssetWriter created successfully");

    PLOGV(log, "Video encoding settings:");
    PLOGV(log, "Resolution: {}x{}", decimalText(width), decimalText(height));
    PLOGV(log, "FPS: {}", decimalText(fps));
    PLOGV(log, "Quality: {}", decimalText(quality));
    PLOGV(log, "Quality Multiplier: {}", decimalText(self->m_bitRate.qualityMultiplier));
    PLOGV(log, "Target bitrate: {}", self->m_bitRate.targetBitRate);
    PLOGV(log, "Encoder: H.264");
    PLOGV(log, "AssetWriterInput created");
    PLOGV(log, "PixelBuffer attributes: {{PixelFormat: RGBA8 sRGB -> YUV 4:2:0 BT.709 limited range, Width: {}, "
               "Height: {}, PoolFrames: {}}}",
          video.width, video.height, video.poolFrames);
    PLOGV(log, "pba created");
    PLOGV(log, "Added input to writer");
    return self;
}

MetalVideoRecorder::~MetalVideoRecorder()
{
    // exchange tests and clears the flag in one step, so an export that endRecording already ended
    // (it clears the flag too) is not reported a second time here.
    const bool abandoned = m_isRecording.exchange(false);
    if (abandoned)
        m_assetWriter->cancelWriting(); // wakes the loops; the file is removed
    m_processingQueue->stop();
    m_audioProcessingQueue->stop();
    if (m_audioSource)
        m_audioSource->cancel();
    if (abandoned) {
        // An export ends with a result, also one whose encoder was let go.
        PLOGE(m_currentLogger, "The export failed: the encoder was released during the export");
        finish(encoderFailure(EncoderError::cancelled, "The export was cancelled"));
    }
}

// The completion runs first, on the calling thread, then the notification goes out. It carries the
// identifier only when one was given and an error entry only on failure, so a listener tells
// success by that entry's absence.
void MetalVideoRecorder::finish(const base::VoidResult& outcome)
{
    PLOGV(m_currentLogger, "Recording finished");
    if (m_completion)
        m_completion(outcome);
    QVariantMap info;
    if (!m_identifier.empty())
        info.insert(base::notifications::kIdentifierKey, QString::fromStdString(m_identifier));
    if (!outcome)
        info.insert(QStringLiteral("error"), QString::fromStdString(outcome.error().message));
    base::NotificationCenter::defaultCenter().post(base::notifications::kVideoProcessingComplete, info);
}

void MetalVideoRecorder::setDelegate(std::weak_ptr<MetalVideoRecorderDelegate> delegate)
{
    m_delegate = std::move(delegate);
}

void MetalVideoRecorder::setCompletion(std::function<void(const base::VoidResult&)> completion)
{
    m_completion = std::move(completion);
}

void MetalVideoRecorder::setFinalStep(std::function<base::VoidResult()> finalStep)
{
    m_finalStep = std::move(finalStep);
}

// Only a writer never started (status unknown) can start. A failed writer is reported as
// Optional(message), or nil when it holds no error, and any other status by its number.
base::VoidResult MetalVideoRecorder::startRecording()
{
    const auto& log = m_currentLogger;
    PLOGV(log, "Starting recording...");
    using Status = platform::ExportMovieWriter::Status;
    const Status status = m_assetWriter->status();
    if (status == Status::failed) {
        const auto error = m_assetWriter->error();
        const std::string text = error ? "Optional(" + error->message + ")" : "nil";
        PLOGE(log, "Cannot start recording - AssetWriter failed: {}", text);
        return encoderFailure(EncoderError::cannotStart, "The movie writer failed: " + text);
    }
    if (status != Status::unknown) {
        PLOGE(log, "Cannot start recording - AssetWriter in wrong status: {}", static_cast<int>(status));
        return encoderFailure(EncoderError::cannotStart,
                              fmt::format("The movie writer is in the wrong status: {}", static_cast<int>(status)));
    }
    if (auto started = m_assetWriter->startWriting(); !started) {
        PLOGE(log, "Cannot start recording - AssetWriter failed: Optional({})", started.error().message);
        return encoderFailure(EncoderError::cannotStart, started.error().message);
    }
    PLOGV(log, "Recording session started");
    // Reset before m_isRecording turns on, because appendFrame refuses frames until then and
    // numbers them from this count.
    m_frameCount.store(0);
    m_isRecording.store(true);
    m_recordingStartTime = now();

    // The loop holds the delegate from here to the end of the export.
    std::shared_ptr<MetalVideoRecorderDelegate> delegate = m_delegate.lock();
    // The loop gets only a weak reference to the recorder, so releasing the last owner ends it;
    // the delegate is locked once here, and an expired one reaches videoPass as null.
    std::weak_ptr<MetalVideoRecorder> weak = weak_from_this();
    m_processingQueue->async([weak, delegate] { runVideoLoop(weak, delegate); });

    // The audio path: without a source the movie has no audio track.
    if (m_audioSource) {
        // A source that fails to start is only logged: the video still records with no audio loop
        // running, and endRecording still marks the audio finished.
        if (auto reading = m_audioSource->start(); !reading) {
            PLOGE(log, "Failed to start reading mixed audio");
        } else {
            m_audioProcessingQueue->async([weak] { runAudioLoop(weak); });
        }
    }
    return {};
}

void MetalVideoRecorder::runVideoLoop(const std::weak_ptr<MetalVideoRecorder>& weak,
                                      const std::shared_ptr<MetalVideoRecorderDelegate>& delegate)
{
    // The encoder is held for one pass at a time: an owner that lets go of it
    // during the export ends the export between two passes.
    for (;;) {
        const std::shared_ptr<MetalVideoRecorder> self = weak.lock();
        if (!self || !self->videoPass(delegate))
            return;
    }
}

bool MetalVideoRecorder::videoPass(const std::shared_ptr<MetalVideoRecorderDelegate>& delegate)
{
    if (!delegate) {
        // Nothing would render the frames: end at once rather than wait.
        PLOGE(m_currentLogger, "Cannot record: no frame source was set");
        endRecording(encoderFailure(EncoderError::noDelegate, "No frame source was set"));
        return false;
    }
    // Blocks until the writer takes more video; a false return ends the export with the writer's
    // error, or as a success when the writer holds none.
    if (!m_assetWriter->waitUntilReadyForMoreVideo()) {
        const auto error = m_assetWriter->error();
        endRecording(error ? base::VoidResult(std::unexpected(*error)) : base::VoidResult{});
        return false;
    }
    // Read after the wait because the destructor or endRecording can clear the flag while the loop
    // is blocked.
    if (!m_isRecording.load())
        return false;
    // A false return means no more frames. Failures recorded during preRender, by appendFrame or
    // the audio loop, are checked first, so a failing last frame still ends the export as failed.
    const bool more = delegate->preRender();
    if (auto failure = exportFailure()) {
        endRecording(std::unexpected(*failure));
        return false;
    }
    if (!more) {
        endRecording({});
        return false;
    }
    return true;
}

void MetalVideoRecorder::runAudioLoop(const std::weak_ptr<MetalVideoRecorder>& weak)
{
    if (auto self = weak.lock())
        PLOGV(self->m_currentLogger, "Starting audio processing...");
    // The whole loop is one task on the audio queue, so a sync on that queue in endRecording waits
    // until audioPass has returned false.
    for (;;) {
        const std::shared_ptr<MetalVideoRecorder> self = weak.lock();
        if (!self || !self->audioPass())
            return;
    }
}

bool MetalVideoRecorder::audioPass()
{
    const auto& log = m_currentLogger;
    // The flag is checked again after the wait, since recording may have ended while the loop was
    // blocked.
    if (!m_isRecording.load() || !m_assetWriter->waitUntilReadyForMoreAudio() || !m_isRecording.load())
        return false;
    auto buffer = m_audioSource->nextBuffer();
    // An error fails the export; an empty buffer means the source is exhausted and closes the
    // audio track; otherwise the buffer is appended.
    if (!buffer) {
        PLOGE(log, "Failed to read mixed audio: {}", buffer.error().message);
        failExport(buffer.error());
        return false;
    }
    if (!*buffer) {
        m_assetWriter->markAudioFinished();
        PLOGV(log, "Audio processing completed");
        return false;
    }
    if (auto appended = m_assetWriter->appendAudio(**buffer); !appended) {
        PLOGE(log, "Failed to append audio sample buffer");
        failExport(appended.error());
        return false;
    }
    return true;
}

// Only the first error is kept, whichever loop records it. The flag is set after the error is
// stored, so exportFailure, which reads the flag without the lock, always finds the error once it
// sees the flag.
void MetalVideoRecorder::failExport(const base::Error& error)
{
    {
        std::lock_guard lock(m_failureMutex);
        if (!m_failure)
            m_failure = error;
    }
    m_failed.store(true);
}

std::optional<base::Error> MetalVideoRecorder::exportFailure() const
{
    if (!m_failed.load())
        return std::nullopt;
    std::lock_guard lock(m_failureMutex);
    return m_failure;
}

base::VoidResult MetalVideoRecorder::writeFrame(const platform::RgbaPicture& picture)
{
    return appendFrame([&](int64_t index) { return m_assetWriter->appendPicture(picture, index); });
}

base::VoidResult MetalVideoRecorder::writeRepeatedFrame()
{
    return appendFrame([&](int64_t index) { return m_assetWriter->appendRepeatedPicture(index); });
}

// Frames are numbered by m_frameCount, which advances only on a successful append, so a failed
// frame leaves no gap in the indices. m_recordingStartTime is reused as this frame's start for
// endTiming.
base::VoidResult MetalVideoRecorder::appendFrame(const std::function<base::VoidResult(int64_t)>& append)
{
    if (!m_isRecording.load())
        return encoderFailure(EncoderError::notRecording, "The encoder is not recording");
    const auto& log = m_currentLogger;
    m_recordingStartTime = now();
    // The time since the last submit counts as encoding wait; it is counted only once a submit has
    // set m_lastFrameSubmitTime above zero.
    if (m_lastFrameSubmitTime > 0) {
        const double wait = m_recordingStartTime - m_lastFrameSubmitTime;
        m_totalEncodingWaitTime += wait;
        m_maxEncodingWaitTime = std::max(m_maxEncodingWaitTime, wait);
        m_minEncodingWaitTime = std::min(m_minEncodingWaitTime, wait);
        PLOGV(log, "Encoding wait time: {:.4f}s", wait);
    }
    if (!m_assetWriter->isReadyForMoreVideo()) {
        // The frame waits for the encoder instead of being dropped.
        PLOGV(log, "Video input not ready for data, waiting...");
        m_assetWriter->waitUntilReadyForMoreVideo();
    }
    const uint64_t index = m_frameCount.load();
    auto appended = append(static_cast<int64_t>(index));
    m_lastFrameSubmitTime = now();
    if (!appended) {
        PLOGE(log, "Failed to append frame {}: {}", index, appended.error().message);
        failExport(appended.error());
        return appended;
    }
    m_frameCount.store(index + 1);
    endTiming();
    // The count is index + 1 here, so the report's division by it never sees zero; for example,
    // index 99 gives 100 and a report.
    if ((index + 1) % 100 == 0)
        logEncodingReport();
    return {};
}

void MetalVideoRecorder::endTiming()
{
    // Measured from the start set in appendFrame, so thisFrame includes the wait for the encoder
    // and the append itself.
    const double thisFrame = now() - m_recordingStartTime;
    m_totalRecordingTime += thisFrame;
    m_maxRecordingTime = std::max(m_maxRecordingTime, thisFrame);
    m_minRecordingTime = std::min(m_minRecordingTime, thisFrame);
    // The count was advanced before this call, so this fires on the same frames as the encoding
    // report, and the division in logRecordingReport is by at least 100.
    if (m_frameCount.load() % 100 == 0)
        logRecordingReport(thisFrame);
}

void MetalVideoRecorder::logRecordingReport(double thisFrame)
{
    const auto& log = m_currentLogger;
    const auto n = static_cast<double>(m_frameCount.load());
    const double average = m_totalRecordingTime / n;
    PLOGV(log, "性能统计 (录制):");
    PLOGV(log, "  平均耗时: {:.4f}s", average);
    PLOGV(log, "  最大耗时: {:.4f}s", m_maxRecordingTime);
    PLOGV(log, "  最小耗时: {:.4f}s", m_minRecordingTime);
    PLOGV(log, "  当前帧耗时: {:.4f}s", thisFrame);
    PLOGV(log, "  已录制帧数: {}", m_frameCount.load());
    PLOGV(log, "  实际帧率: {:.2f} fps", 1 / average);
}

void MetalVideoRecorder::logEncodingReport()
{
    const auto& log = m_currentLogger;
    const auto n = static_cast<double>(m_frameCount.load());
    PLOGV(log, "\n编码性能统计:");
    PLOGV(log, "  平均编码等待时间: {:.4f}s", m_totalEncodingWaitTime / n);
    PLOGV(log, "  最大编码等待时间: {:.4f}s", m_maxEncodingWaitTime);
    PLOGV(log, "  最小编码等待时间: {:.4f}s", m_minEncodingWaitTime);
    PLOGV(log, "  当前帧编码等待时间: {:.4f}s", now() - m_lastFrameSubmitTime);
}

void MetalVideoRecorder::logFinalReport()
{
    const auto& log = m_currentLogger;
    const auto n = static_cast<double>(m_frameCount.load());
    const double average = m_totalRecordingTime / n;
    PLOGV(log, "\n最终性能统计:");
    PLOGV(log, "{}", kHyphens);
    PLOGV(log, "录制统计:");
    PLOGV(log, "  平均耗时: {:.4f}s", average);
    PLOGV(log, "  最大耗时: {:.4f}s", m_maxRecordingTime);
    PLOGV(log, "  最小耗时: {:.4f}s", m_minRecordingTime);
    PLOGV(log, "  总耗时: {:.2f}s", m_totalRecordingTime);
    PLOGV(log, "  总帧数: {}", m_frameCount.load());
    PLOGV(log, "  平均帧率: {:.2f} fps", 1 / average);
    PLOGV(log, "{}", kHyphens);
    PLOGV(log, "编码统计:");
    PLOGV(log, "  平均编码等待时间: {:.4f}s", m_totalEncodingWaitTime / n);
    PLOGV(log, "  最大编码等待时间: {:.4f}s", m_maxEncodingWaitTime);
    PLOGV(log, "  最小编码等待时间: {:.4f}s", m_minEncodingWaitTime);
    PLOGV(log, "  总编码等待时间: {:.2f}s", m_totalEncodingWaitTime);
    PLOGV(log, "{}", kHyphens);
}

void MetalVideoRecorder::endRecording(base::VoidResult outcome)
{
    const auto& log = m_currentLogger;
    // The video track is closed first, whatever the outcome, so the writer takes no frame once the
    // export has decided to end.
    m_assetWriter->markVideoFinished();
    if (m_audioSource && outcome && !exportFailure()) {
        // Sound that lies within the picture is never dropped because the
        // audio fell behind the pictures: with the picture finished the audio
        // loop reads on to its end (the writer cuts it at the end of the
        // picture), and the queue's next task runs only after it.
        m_audioProcessingQueue->sync([] {});
    }
    // On success this comes only after the audio loop has read to its end, so the loop is not
    // stopped early; on failure the loop stops at its next flag check.
    m_isRecording.store(false);
    if (m_audioSource) {
        // After any audio pass in progress: no buffer is appended after this.
        m_audioProcessingQueue->sync([this] { m_assetWriter->markAudioFinished(); });
        m_audioSource->cancel();
        // Reset so that the destructor does not cancel the source a second time.
        m_audioSource.reset();
    }
    // The final report divides by the frame count, so it is skipped when no frame was written.
    if (m_frameCount.load() > 0)
        logFinalReport();
    // A success from the video loop becomes the first recorded failure when the audio loop or an
    // append failed.
    if (outcome) {
        if (auto failure = exportFailure())
            outcome = std::unexpected(*failure);
    }
    if (outcome) {
        // finishWriting's result replaces the outcome; the final step runs only after a finished
        // movie and can still turn the result into a failure.
        outcome = m_assetWriter->finishWriting();
        if (!outcome)
            PLOGE(log, "Failed to finish the movie: {}", outcome.error().message);
        else if (m_finalStep)
            outcome = m_finalStep();
    } else {
        m_assetWriter->cancelWriting(); // removes the incomplete file
        PLOGE(log, "The export failed: {}", outcome.error().message);
    }
    finish(outcome);
}

} // namespace daderuz::render
