// The movie encoder of an export. The export renderer creates one per export,
// makes itself the delegate and starts it; from then on the encoder drives
// the export: whenever the movie can take another picture it asks the
// delegate (preRender(), on the queue "com.metalvideorecorder.processing") to
// render the next frame and hand the picture back through writeFrame(). When
// the delegate reports that no frame is left, the encoder ends the audio and
// video inputs, finishes the file and reports the outcome.
//
// The movie: H.264 High profile at an automatic level, single pass, average
// bit rate by the bit-rate rule (bitRate()), frame n at n ÷ fps on a 1/240 s
// time line, 4:2:0 BT.709 limited range tagged so, in an M4V file; at most
// one AAC track, 44.1 kHz stereo 128 kbit/s, fed by an ExportAudioSource on
// the queue "com.metalvideorecorder.audio". Size, frame rate and quality
// come from the export's settings as they are (ExportSettings: even sides,
// checked where they were made); the bit rate is computed from that size.
//
// Outcome: an export ends finished or failed with a reason, never with a
// silently shortened movie. A picture the movie refuses, an encoder or write
// error (a full disk), an audio source error or a failed finish fails it:
// the encoder stops asking for frames, removes the incomplete file, and the
// completion and "VideoProcessingComplete" carry the failure. A start failure
// is returned by startRecording() at once (no completion, no notification).
//
// Calling order: create(), setDelegate(), startRecording(); then, on the
// processing queue, preRender() → writeFrame() once per frame; at the end the
// completion (setCompletion) runs, then "VideoProcessingComplete" is posted
// (with "identifier" = the export's identifier, and "error" = the reason when
// it failed), both on the processing queue's thread. Finishing the file runs
// there too, never on the main thread.
//
// Lifetime: the encoder is held by shared_ptr (the export renderer's). The
// pull loop holds the delegate strongly from startRecording() to the end,
// which keeps the renderer alive for the export, and the encoder only for
// one pass at a time. An encoder let go of during the export ends it after
// the pass in progress: the file is removed and the completion reports the
// cancellation. Drop the encoder off its own queues where possible (e.g. on
// the main thread after the completion).
//
// Thread-safe where stated: isRecording and the failure flag are atomics;
// the statistics belong to the processing queue (read for the final report
// after the video input was finished).
#pragma once

#include "base/Clock.h"
#include "base/DispatchQueue.h"
#include "base/Log.h"
#include "base/Result.h"
#include "platform/ExportMovieWriter.h"
#include "project/VideoConfig.h"
#include "render/ExportSettings.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace daderuz::render {

// The export renderer: renders the next frame and hands its picture to
// writeFrame() of the same encoder. True while a further source frame was
// obtained; false when the source is exhausted (a picture written during that
// last call is still part of the movie). The encoder calls it only when the
// movie can take another picture. A renderer that works ahead on threads of
// its own may hand pictures over later (in order, one thread at a time), but
// every picture must have been handed over when it returns false: the movie
// is finished right after that return.
class MetalVideoRecorderDelegate {
public:
    virtual ~MetalVideoRecorderDelegate() = default;
    virtual bool preRender() = 0;
};

// The mixed sound of an export (the export's audio mix). Used on the audio
// queue only, except cancel().
class ExportAudioSource {
public:
    virtual ~ExportAudioSource() = default;
    // Starts reading; a failure leaves the movie without sound.
    [[nodiscard]] virtual base::VoidResult start() = 0;
    // The next buffer (its time from the movie's start), nothing at the end,
    // or an error, which fails the export.
    [[nodiscard]] virtual base::Result<std::optional<platform::AudioSample>> nextBuffer() = 0;
    // Stops reading and releases the sources; called once at the end.
    virtual void cancel() = 0;
};

struct ExportEncoderOptions {
    std::string identifier;                   // the export's identity in notifications
    std::unique_ptr<ExportAudioSource> audio; // null: no audio track
    std::string preset = platform::kExportPreset;
    int threads = 0;                          // encoder threads; 0 = one per core
    const base::Clock* clock = nullptr;       // the statistics' clock; null = the process clock
};

class MetalVideoRecorder : public std::enable_shared_from_this<MetalVideoRecorder> {
public:
    // The bit-rate rule's values for a size, a rate and a quality.
    struct BitRate {
        double qualityMultiplier = 1; // b
        int64_t targetBitRate = 0;    // P·Q·0.9·b, whole bits per second
        int64_t averageBitRate = 0;   // the above, at least 200,000
    };
    [[nodiscard]] static BitRate bitRate(double width, double height, double fps, double quality);

    using Options = ExportEncoderOptions;

    // Makes the encoder of a movie written to `outputURL` (the settings'
    // destination or a file beside it) with the settings as they are: they
    // were checked when they were made. Fails when the file cannot be made.
    [[nodiscard]] static base::Result<std::shared_ptr<MetalVideoRecorder>>
    create(const std::filesystem::path& outputURL, const ExportSettings& settings,
           std::shared_ptr<project::VideoConfig> config, Options options = {});

    ~MetalVideoRecorder();
    MetalVideoRecorder(const MetalVideoRecorder&) = delete;
    MetalVideoRecorder& operator=(const MetalVideoRecorder&) = delete;

    // Set before startRecording().
    void setDelegate(std::weak_ptr<MetalVideoRecorderDelegate> delegate);
    // Called once with the export's outcome (processing queue's thread).
    void setCompletion(std::function<void(const base::VoidResult&)> completion);
    // Runs once the movie is complete, before the completion and the
    // notification (e.g. moving the file into place); its failure fails the
    // export.
    void setFinalStep(std::function<base::VoidResult()> finalStep);

    // Fails the export from the delegate's side (a frame that could not be
    // decoded or drawn): the encoder stops after the current frame and the
    // outcome carries `error`. Any thread.
    void failExport(const base::Error& error);

    // Starts the movie and both pull loops and returns. A second call, or a
    // writer that cannot start, fails with the ERROR line and changes nothing.
    [[nodiscard]] base::VoidResult startRecording();

    // The picture of the next frame (the movie's size, rows top-down), read
    // during the call only; from the delegate's preRender() or a thread the
    // delegate drives (one at a time). Converts the picture on the calling
    // thread, then hands it to the encoder's thread; waits while the encoder
    // is busy: no frame is ever dropped. A refused picture fails the export.
    [[nodiscard]] base::VoidResult writeFrame(const platform::RgbaPicture& picture);
    // The next frame is the same picture as the one before it (which must
    // have been written): encoded again without a picture to convert. As
    // writeFrame() otherwise.
    [[nodiscard]] base::VoidResult writeRepeatedFrame();

    [[nodiscard]] bool isRecording() const { return m_isRecording.load(); }
    [[nodiscard]] uint64_t frameCount() const { return m_frameCount.load(); }
    [[nodiscard]] int width() const { return m_settings.width(); }
    [[nodiscard]] int height() const { return m_settings.height(); }
    [[nodiscard]] const std::filesystem::path& outputURL() const { return m_outputURL; }
    [[nodiscard]] const std::string& identifier() const { return m_identifier; }
    [[nodiscard]] const BitRate& videoBitRate() const { return m_bitRate; }

private:
    MetalVideoRecorder(std::filesystem::path outputURL, const ExportSettings& settings,
                       std::shared_ptr<project::VideoConfig> config, Options options);

    static void runVideoLoop(const std::weak_ptr<MetalVideoRecorder>& weak,
                             const std::shared_ptr<MetalVideoRecorderDelegate>& delegate);
    static void runAudioLoop(const std::weak_ptr<MetalVideoRecorder>& weak);
    // One pass of a loop; false when the loop ends.
    [[nodiscard]] bool videoPass(const std::shared_ptr<MetalVideoRecorderDelegate>& delegate);
    [[nodiscard]] bool audioPass();
    [[nodiscard]] base::VoidResult appendFrame(const std::function<base::VoidResult(int64_t)>& append);
    void endRecording(base::VoidResult outcome);
    void finish(const base::VoidResult& outcome); // completion and notification
    void endTiming();
    [[nodiscard]] std::optional<base::Error> exportFailure() const;
    void logRecordingReport(double thisFrame);
    void logEncodingReport();
    void logFinalReport();
    [[nodiscard]] double now() const { return m_clock.now(); }

    // Shared across threads.
    std::atomic<bool> m_isRecording{false};
    std::atomic<uint64_t> m_frameCount{0};
    std::atomic<bool> m_failed{false};
    mutable std::mutex m_failureMutex;
    std::optional<base::Error> m_failure; // guarded by m_failureMutex

    const ExportSettings m_settings;
    // Statistics: processing queue only.
    double m_totalRecordingTime = 0;
    double m_maxRecordingTime = 0;
    double m_minRecordingTime;
    double m_recordingStartTime = 0;
    double m_totalEncodingWaitTime = 0;
    double m_maxEncodingWaitTime = 0;
    double m_minEncodingWaitTime;
    double m_lastFrameSubmitTime = 0;

    BitRate m_bitRate;
    std::filesystem::path m_outputURL;
    std::string m_identifier;
    std::unique_ptr<platform::ExportMovieWriter> m_assetWriter;
    std::unique_ptr<ExportAudioSource> m_audioSource; // the audio queue's, then the end step's
    std::weak_ptr<MetalVideoRecorderDelegate> m_delegate;
    std::function<void(const base::VoidResult&)> m_completion;
    std::function<base::VoidResult()> m_finalStep;
    std::shared_ptr<project::VideoConfig> m_videoConfig;
    base::ProjectLogSinkPtr m_currentLogger;
    const base::Clock& m_clock;
    std::string m_preset;
    int m_threads = 0;

    // Last: destroyed first, so no task runs on a half-destroyed encoder.
    std::unique_ptr<base::DispatchQueue> m_processingQueue;
    std::unique_ptr<base::DispatchQueue> m_audioProcessingQueue;
};

} // namespace daderuz::render
