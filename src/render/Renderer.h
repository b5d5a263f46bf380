// The export renderer: draws the pictures of an exported movie from an
// export copy of a project's scene and drives the encoder with them.
//
// startProcessing() opens the screen movie (and the camera movie when there
// is one), draws a probe picture at time 0, rewinds the readers (the probe
// uses up no frame), then checks on a worker that the scene's first picture
// is not black (at most 10 tests 0.5 s apart) and starts the encoder. From
// then on the encoder pulls frames through preRender(): exported frame n
// shows the scene at n ÷ fps with the screen picture that was on screen at
// that time; "VideoProcessingProgress" is posted after every 15th frame.
//
// The pull loop runs concurrently, with the same frames and bytes as one
// frame at a time would give: a decoding thread ("ExportDecode") fetches the
// screen and camera pictures of frame n, the drawing thread ("ExportRender",
// the one thread with the GL context) draws and reads back frame n while the
// encoder's processing queue converts frame n−1 and the encoder's own thread
// encodes frame n−2. The stages are joined by small bounded queues; the
// read-back pictures come from a fixed pool, so nothing is allocated per
// frame.
//
// The end carries a result. The movie is written to a hidden temporary file
// beside the target and moved over it only when finished, so a failed export
// (missing screen movie, a reader, drawing or writer error, an interrupted
// check) leaves whatever was at the target untouched and no partial file.
// A failure's reason names the target, never the hidden temporary.
// "VideoProcessingComplete" carries the export's own "identifier" (and
// "error" when it failed); a failure before the encoder started is announced
// the same way by the renderer itself.
//
// Black-screen debug pictures are written only when `debugPictures` is set,
// into a private (0700) folder that is removed when the renderer goes.
//
// Threading: create() and startProcessing() on the main thread (the scene is
// main-thread only until the export draws it); finishProcessing() runs on the
// main thread. Lifetime: hold it by shared_ptr; the check, the encoder's pull
// loop and the final main-thread step keep it alive until the end, so the
// caller may drop it after startProcessing().
#pragma once

#include "base/Clock.h"
#include "base/Log.h"
#include "base/Result.h"
#include "render/MetalVideoRecorder.h"
#include "render/PerformanceMonitor.h"

#include <QImage>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace daderuz::scene {
class Scene3D;
}

namespace daderuz::render {

class RendererPipeline;

struct ExportRendererOptions {
    std::string identifier;            // empty: a new unique one
    std::string preset = platform::kExportPreset;
    int threads = 0;                   // decoder and encoder threads; 0 = chosen from the cores
    bool debugPictures = false;        // write the black-screen check's pictures
    // A uniformly random whole number in [0, bound); null = the system's random source.
    std::function<int(int bound)> random;
    // Waits `seconds`; false when the wait was interrupted. Null = a wait
    // that cancel() interrupts.
    std::function<bool(double seconds)> sleep;
    const base::Clock* clock = nullptr; // null = the process clock
};


class Renderer final : public MetalVideoRecorderDelegate, public std::enable_shared_from_this<Renderer> {
public:
    using Size = ExportSettings::Size;
    using Options = ExportRendererOptions;

    static constexpr double kBlackThreshold = 0.1;
    static constexpr int kBlackCheckAttempts = 10;
    static constexpr int kProgressInterval = 15;

    // Takes the export copy of the scene and the export's settings, as they
    // were checked when made. Fails when no GL context, renderer or
    // off-screen target can be made (the reason is logged).
    [[nodiscard]] static base::Result<std::shared_ptr<Renderer>>
    create(std::unique_ptr<scene::Scene3D> scene, const ExportSettings& settings, Options options = {});

    ~Renderer() override;
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Called once with the export's result, on the main thread, after
    // "VideoProcessingComplete" was posted (or the failure announced).
    void setFinished(std::function<void(const base::VoidResult&)> finished);

    // Starts the export into the settings' destination. Returns after the
    // probe picture; a failure to start (missing screen movie, reader or
    // writer error) is returned and also announced. `callback` runs once on the main thread when the encoder was
    // started by a passed check.
    [[nodiscard]] base::VoidResult startProcessing(std::function<void()> callback);

    // Interrupts the black-screen check (the export then fails) or stops an
    // export in progress (it fails, its file removed). Any thread.
    void cancel();

    bool preRender() override;

    // The black test of one picture (RGBA or ARGB32 rows): 100 random
    // samples, black when 0.299 R + 0.587 G + 0.114 B < threshold; black when
    // more than 80 of them are.
    [[nodiscard]] bool isBlackScreen(const QImage& image, double threshold);

    [[nodiscard]] const std::string& identifier() const { return m_identifier; }
    [[nodiscard]] Size size() const { return m_size; }
    [[nodiscard]] uint64_t processedFrameCount() const { return m_processedFrameCount.load(); }
    [[nodiscard]] const PerformanceMonitor& performanceMonitor() const { return m_performanceMonitor; }
    // The private folder of the debug pictures while it exists.
    [[nodiscard]] std::optional<std::filesystem::path> debugFolder() const;

private:
    Renderer(std::unique_ptr<scene::Scene3D> scene, const ExportSettings& settings, Options options);

    [[nodiscard]] base::VoidResult setupGl();
    [[nodiscard]] base::VoidResult setupVideoRecorder(const std::filesystem::path& outputURL);
    [[nodiscard]] base::VoidResult setupVideoProcessing();
    void probeRender();
    void runBlackScreenCheck(std::function<void()> callback);
    [[nodiscard]] std::optional<QImage> snapshot();
    void saveDebugPicture(const QImage& image);
    [[nodiscard]] bool interruptibleSleep(double seconds);
    void startEncoder(const std::function<void()>& callback);
    void failExport(const base::Error& error);
    void finishProcessing(const base::VoidResult& outcome);
    // The error with the hidden temporary file's path replaced by the movie's.
    [[nodiscard]] base::Error namingTheTarget(base::Error error) const;
    void releaseResources();

    const std::string m_identifier;
    Options m_options;
    const base::Clock& m_clock;
    std::unique_ptr<scene::Scene3D> m_scnScene;
    std::shared_ptr<project::VideoConfig> m_videoConfig;
    base::ProjectLogSinkPtr m_currentLogger;
    PerformanceMonitor m_performanceMonitor;
    const ExportSettings m_settings;
    const float m_targetFrameRate;
    const double m_videoQuality;
    Size m_size;
    std::filesystem::path m_videoURL;
    std::filesystem::path m_cameraVideoURL;
    std::filesystem::path m_outputURL;
    std::filesystem::path m_temporaryURL;

    std::atomic<bool> m_started{false};
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_ended{false};
    std::atomic<uint64_t> m_processedFrameCount{0};
    uint64_t m_repeatedFrameCount = 0; // frames handed over as the picture before them (pull loop)
    std::mutex m_sleepMutex;
    std::condition_variable m_sleepWake;
    mutable std::mutex m_debugMutex;
    std::optional<std::filesystem::path> m_debugFolder; // guarded by m_debugMutex

    std::shared_ptr<MetalVideoRecorder> m_videoRecorder;
    std::function<void(const base::VoidResult&)> m_finished;
    std::unique_ptr<RendererPipeline> m_pipeline; // readers, GL thread, stages
};

} // namespace daderuz::render
