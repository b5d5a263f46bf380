#include "render/Renderer.h"

#include "base/BoundedQueue.h"
#include "base/DecimalText.h"
#include "base/DispatchQueue.h"
#include "base/Files.h"
#include "base/MainThread.h"
#include "base/NotificationCenter.h"
#include "base/NotificationNames.h"
#include "base/Paths.h"
#include "platform/egl/GlContext.h"
#include "render/ExportAudioMix.h"
#include "render/ExportFrameReaders.h"
#include "render/GlRenderer.h"
#include "render/MetalSetup.h"
#include "render/OffscreenTarget.h"
#include "render/SceneRendererDelegate.h"
#include "scene/Scene3D.h"

#include <QVariantMap>

#include <epoxy/gl.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <random>

#include <sched.h>
#include <unistd.h>

namespace daderuz::render {

namespace {

constexpr const char* kDomain = "ExportRenderer";

enum class RendererError : int {
    noDrawing = 1,
    missingScreenMovie = 2,
    readerFailed = 3,
    drawingFailed = 4,
    checkInterrupted = 5,
    cancelled = 6,
    cannotMoveMovie = 7,
    alreadyStarted = 8,
};

base::Error rendererError(RendererError code, std::string message)
{
    return base::Error{kDomain, static_cast<int>(code), std::move(message)};
}

std::string newIdentifier()
{
    static std::atomic<uint64_t> counter{0};
    return fmt::format("export-{}-{}", ::getpid(), ++counter);
}

// Read-back pictures: one being read into, one being converted, and one
// ready between them so neither waits for the other's jitter. Each is a
// full-size RGBA picture: no more than the stages overlap.
constexpr int kPictureBuffers = 3;
constexpr size_t kDecodedFrames = 3;

// Decoder threads when the caller sets none: decoding the recordings is a
// small part of an export (a few per cent of its time), and every frame
// thread of the decoder holds pictures of its own; more threads than two
// only add memory and take cores from the drawing and the encoder.
int availableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return ::sched_getaffinity(0, sizeof set, &set) == 0 ? std::max(CPU_COUNT(&set), 1) : 1;
}

int decoderThreads()
{
    return std::clamp(availableCores(), 1, 2);
}

// Reading a picture back while the next is drawn (a second picture in the
// target, 8 MB at 1080p) pays where the drawing is what the export waits
// for: with more than two cores the rasteriser's threads and the encoder's
// leave the drawing thread the longest path. On two cores both cores are
// busy drawing or encoding all the time, and the copy beside the drawing only
// takes from them (measured slightly slower there).
bool overlapsReadBack()
{
    return availableCores() > 2;
}

} // namespace

// What the stages share. The readers belong to the starting thread until the
// pipeline starts, then to the decoding thread; the GL objects to the drawing
// thread.
class RendererPipeline {
public:
    struct Decoded {
        int64_t index = 0;
        std::optional<platform::VideoFrame> screen; // none: no frame left (or an error)
        std::optional<platform::VideoFrame> camera;
        std::optional<base::Error> error;
    };
    struct Drawn {
        int buffer = -1;       // none: the picture before it again (or an error)
        bool fetched = false;
        std::optional<base::Error> error;
    };

    RendererPipeline()
        : decoded(kDecodedFrames, base::OverflowPolicy::block)
        , drawn(kPictureBuffers, base::OverflowPolicy::block)
        , freeBuffers(kPictureBuffers, base::OverflowPolicy::block)
    {
    }

    ExportFrameReaders readers;
    std::unique_ptr<base::DispatchQueue> glQueue;
    std::unique_ptr<base::DispatchQueue> decodeQueue;
    std::unique_ptr<base::DispatchQueue> checkQueue;
    // Drawing thread only.
    std::unique_ptr<platform::GlContext> context;
    std::unique_ptr<GlRenderer> glRenderer;
    std::optional<OffscreenTarget> target;
    std::unique_ptr<SceneRendererDelegate> delegate;

    base::BoundedQueue<Decoded> decoded;
    base::BoundedQueue<Drawn> drawn;
    base::BoundedQueue<int> freeBuffers;
    // The read-back pool, made once; left uninitialised, so a picture's pages
    // are touched first by the read that fills them.
    std::vector<std::unique_ptr<uint8_t[]>> buffers;
    int bytesPerRow = 0;
    bool running = false; // starting thread

    void closeQueues()
    {
        decoded.closeAndClear();
        drawn.closeAndClear();
        freeBuffers.closeAndClear();
    }
};

Renderer::Renderer(std::unique_ptr<scene::Scene3D> scene, const ExportSettings& settings, Options options)
    : m_identifier(options.identifier.empty() ? newIdentifier() : options.identifier)
    , m_options(std::move(options))
    , m_clock(m_options.clock ? *m_options.clock : base::processClock())
    , m_scnScene(std::move(scene))
    , m_videoConfig(m_scnScene->videoConfig())
    , m_currentLogger(m_scnScene->currentLogger())
    , m_performanceMonitor(m_currentLogger, m_clock)
    , m_settings(settings)
    , m_targetFrameRate(static_cast<float>(settings.frameRate()))
    , m_videoQuality(settings.quality())
    , m_size{double(settings.width()), double(settings.height())}
    , m_pipeline(std::make_unique<RendererPipeline>())
{
    const auto& paths = m_videoConfig->filePaths();
    const std::filesystem::path folder = paths.projectDirectory();
    m_videoURL = paths.videoURL().value_or(folder / "recorded_output.mp4");
    m_cameraVideoURL = paths.cameraVideoURL().value_or(folder / "recorded_output_camera.mp4");
}

base::Result<std::shared_ptr<Renderer>> Renderer::create(std::unique_ptr<scene::Scene3D> scene,
                                                         const ExportSettings& settings, Options options)
{
    if (!scene)
        return std::unexpected(rendererError(RendererError::noDrawing, "No scene to export"));
    auto self = std::shared_ptr<Renderer>(
        new Renderer(std::move(scene), settings, std::move(options)));
    if (auto gl = self->setupGl(); !gl)
        return std::unexpected(gl.error());
    return self;
}

base::VoidResult Renderer::setupGl()
{
    auto& p = *m_pipeline;
    p.glQueue = std::make_unique<base::DispatchQueue>("ExportRender");
    p.decodeQueue = std::make_unique<base::DispatchQueue>("ExportDecode");
    p.checkQueue = std::make_unique<base::DispatchQueue>("ExportCheck");
    base::VoidResult made;
    const std::optional<platform::GpuDevice> device = MetalSetup::selectHighPerformanceDevice();
    p.glQueue->sync([&] {
        auto context = platform::GlContext::create(device ? &*device : nullptr);
        if (!context) {
            made = std::unexpected(context.error());
            return;
        }
        if (auto current = (*context)->makeCurrent(); !current) {
            made = std::unexpected(current.error());
            return;
        }
        p.context = std::move(*context);
        MetalSetup::logContextRenderer(m_currentLogger, "export");
        auto renderer = GlRenderer::create();
        if (!renderer) {
            made = std::unexpected(renderer.error());
            return;
        }
        p.glRenderer = std::move(*renderer);
        auto target = MetalSetup::makeOffscreenTarget(m_size.width, m_size.height);
        if (!target) {
            made = std::unexpected(target.error());
            return;
        }
        p.target.emplace(std::move(*target));
        p.target->clearColor = scene::Color{0.1f, 0.1f, 0.1f, 1.0f};
        if (overlapsReadBack()) {
            if (auto second = p.target->addSecondPicture(); !second)
                PLOGE(m_currentLogger, "Reading back one picture at a time: {}", second.error().message);
        }
        p.delegate = std::make_unique<SceneRendererDelegate>(*m_scnScene, "renderer");
        p.glRenderer->setScene(&m_scnScene->rootNode());
        p.glRenderer->setDelegate(p.delegate.get());
        // Nothing but the export draws into its target: a frame that poses
        // the scene as the one before it (a still screen, no pointer or zoom
        // moving) is the same picture, neither drawn nor read back again.
        p.glRenderer->setKeepsUnchangedPicture(true);
    });
    if (!made) {
        PLOGE(m_currentLogger, "Metal is not supported: {}", made.error().message);
        releaseResources();
        return std::unexpected(rendererError(RendererError::noDrawing, "Drawing is not available: " + made.error().message));
    }
    p.bytesPerRow = p.target->width() * 4;
    p.buffers.clear();
    for (int i = 0; i < kPictureBuffers; ++i)
        p.buffers.push_back(std::make_unique_for_overwrite<uint8_t[]>(std::size_t(p.bytesPerRow) * p.target->height()));
    for (int i = 0; i < kPictureBuffers; ++i)
        p.freeBuffers.push(i);
    return {};
}

Renderer::~Renderer()
{
    cancel();
    if (m_videoRecorder && !base::isMainThread()) {
        // The encoder joins its own queues when it goes: never on one of them.
        base::runOnMain([recorder = std::move(m_videoRecorder)] {});
    }
    m_videoRecorder.reset();
    releaseResources();
    if (m_scnScene && !base::isMainThread())
        base::runOnMain([scene = std::shared_ptr<scene::Scene3D>(std::move(m_scnScene))] {});
}

void Renderer::releaseResources()
{
    if (!m_pipeline)
        return;
    auto& p = *m_pipeline;
    p.closeQueues();
    if (p.checkQueue)
        p.checkQueue->stop();
    if (p.decodeQueue)
        p.decodeQueue->stop();
    if (p.glQueue) {
        p.glQueue->sync([&] {
            p.delegate.reset();
            p.glRenderer.reset();
            p.target.reset();
            p.context.reset();
        });
        p.glQueue->stop();
    }
    p.readers = ExportFrameReaders{};
    std::lock_guard lock(m_debugMutex);
    if (m_debugFolder) {
        std::error_code ec;
        std::filesystem::remove_all(*m_debugFolder, ec);
        m_debugFolder.reset();
    }
}

void Renderer::setFinished(std::function<void(const base::VoidResult&)> finished)
{
    m_finished = std::move(finished);
}

std::optional<std::filesystem::path> Renderer::debugFolder() const
{
    std::lock_guard lock(m_debugMutex);
    return m_debugFolder;
}

base::VoidResult Renderer::startProcessing(std::function<void()> callback)
{
    const std::filesystem::path& outputURL = m_settings.destination();
    if (m_started.exchange(true))
        return std::unexpected(rendererError(RendererError::alreadyStarted, "The export was already started"));
    const auto& log = m_currentLogger;
    PLOGV(log, "Starting video processing...");
    PLOGV(log, "Input Video URL: {}", m_videoURL.string());
    PLOGV(log, "Output Video URL: {}", outputURL.string());
    PLOGV(log, "Target Frame Rate: {}", base::decimalText(m_targetFrameRate));
    PLOGV(log, "Video Quality: {}", base::decimalText(m_videoQuality));

    std::error_code ec;
    if (!std::filesystem::exists(m_videoURL, ec)) {
        PLOGE(log, "Error: Input video file does not exist at path: {}", m_videoURL.string());
        const auto error = rendererError(RendererError::missingScreenMovie,
                                         "The screen movie does not exist: " + m_videoURL.string());
        failExport(error);
        return std::unexpected(error);
    }
    if (auto recorder = setupVideoRecorder(outputURL); !recorder) {
        failExport(recorder.error());
        return recorder;
    }
    m_performanceMonitor.startMonitoring();
    if (auto readers = setupVideoProcessing(); !readers) {
        m_videoRecorder.reset();
        failExport(readers.error());
        return readers;
    }
    probeRender();
    // The probe uses up no frame: the export starts again from the first one.
    for (auto* processor : {m_pipeline->readers.frameProcessor.get(), m_pipeline->readers.cameraFrameProcessor.get()}) {
        if (!processor)
            continue;
        if (auto reset = processor->reset(); !reset) {
            PLOGE(log, "Failed to setup video processing: {}", reset.error().message);
            m_videoRecorder.reset();
            failExport(reset.error());
            return reset;
        }
    }
    m_videoRecorder->setDelegate(weak_from_this());

    // The check waits up to 5 s: on a worker of its own, which keeps the
    // renderer alive while it runs.
    auto self = shared_from_this();
    m_pipeline->checkQueue->async([self, callback = std::move(callback)]() mutable {
        self->runBlackScreenCheck(std::move(callback));
        // The last hold may be this one: let the renderer go on the main thread.
        base::runOnMain([held = std::move(self)] {});
    });
    return {};
}

base::VoidResult Renderer::setupVideoRecorder(const std::filesystem::path& outputURL)
{
    const auto& log = m_currentLogger;
    PLOGV(log, "Video will be saved to: {}", outputURL.string());
    m_outputURL = outputURL;
    // Written beside the target under a hidden name and moved over it only
    // when finished: a failed export never touches what was there.
    m_temporaryURL = base::files::temporaryPathBeside(outputURL, m_identifier);

    ExportAudioMix::Settings audio;
    audio.isMicrophoneMuted = m_scnScene->isMicrophoneMuted.get();
    audio.isSystemAudioMuted = m_scnScene->isSystemAudioMuted.get();
    audio.microphoneVolume = m_scnScene->microphoneVolume.get();
    audio.systemAudioVolume = m_scnScene->systemAudioVolume.get();
    std::unique_ptr<ExportAudioMix> mix = ExportAudioMix::setupAudioInputs(*m_videoConfig, audio, log);
    if (!mix)
        PLOGE(log, "No audio inputs available for processing");

    ExportEncoderOptions options;
    options.identifier = m_identifier;
    options.audio = std::move(mix);
    options.preset = m_options.preset;
    options.threads = m_options.threads;
    options.clock = m_options.clock;
    auto recorder = MetalVideoRecorder::create(m_temporaryURL, m_settings, m_videoConfig, std::move(options));
    if (!recorder)
        return std::unexpected(recorder.error());
    m_videoRecorder = std::move(*recorder);
    m_videoRecorder->setFinalStep([temporary = m_temporaryURL, target = m_outputURL, log]() -> base::VoidResult {
        std::error_code ec;
        std::filesystem::rename(temporary, target, ec);
        if (!ec)
            return {};
        PLOGE(log, "Failed to move the movie to {}: {}", target.string(), ec.message());
        std::filesystem::remove(temporary, ec);
        return std::unexpected(rendererError(RendererError::cannotMoveMovie, "The movie could not be moved into place"));
    });
    std::weak_ptr<Renderer> weak = weak_from_this();
    m_videoRecorder->setCompletion([weak](const base::VoidResult& outcome) {
        auto self = weak.lock();
        if (!self)
            return;
        self->m_ended.store(true);
        if (self->m_pipeline)
            self->m_pipeline->closeQueues();
        base::runOnMain([self, outcome] { self->finishProcessing(outcome); });
    });
    return {};
}

base::VoidResult Renderer::setupVideoProcessing()
{
    auto readers = ExportFrameReaders::setupVideoProcessing(m_videoURL, m_cameraVideoURL, m_targetFrameRate,
                                                            m_currentLogger,
                                                            m_options.threads > 0 ? m_options.threads : decoderThreads());
    if (!readers)
        return std::unexpected(readers.error());
    m_pipeline->readers = std::move(*readers);
    return {};
}

void Renderer::probeRender()
{
    auto& p = *m_pipeline;
    auto screen = p.readers.frameProcessor->nextFrame();
    if (!screen || !*screen) {
        PLOGE(m_currentLogger, "Failed to get nsb");
        PLOGE(m_currentLogger, "Failed to get metalTexture");
        return;
    }
    std::optional<platform::VideoFrame> camera;
    if (p.readers.cameraFrameProcessor) {
        if (auto frame = p.readers.cameraFrameProcessor->nextFrame(); frame && *frame)
            camera = std::move(**frame);
    }
    p.glQueue->sync([&] {
        p.delegate->videoTexture = std::move(**screen);
        if (camera)
            p.delegate->cameraVideoTexture = std::move(camera);
        const Viewport viewport{0, 0, p.target->width(), p.target->height()};
        if (auto drawn = p.glRenderer->render(0, viewport, *p.target); !drawn)
            PLOGE(m_currentLogger, "Failed to get required resources for rendering");
    });
}

std::optional<QImage> Renderer::snapshot()
{
    std::optional<QImage> image;
    auto& p = *m_pipeline;
    p.glQueue->sync([&] {
        if (!p.glRenderer || !p.target)
            return;
        // Drawn into the export's own target: a target of its own (colour and
        // depth, 16 MB at 1080p) would stay for the whole export. Cleared as
        // a new target would be, so what nothing covers still counts as black;
        // the changed clear colour makes the export's first frame draw anew.
        const scene::Color exportClear = p.target->clearColor;
        p.target->clearColor = scene::Color::clear();
        auto drawn = p.glRenderer->render(0, {0, 0, p.target->width(), p.target->height()}, *p.target);
        p.target->clearColor = exportClear;
        if (!drawn) {
            PLOGE(m_currentLogger, "{}", drawn.error().message);
            return;
        }
        if (auto shot = p.target->readImage())
            image = std::move(*shot);
        else
            PLOGE(m_currentLogger, "{}", shot.error().message);
    });
    return image;
}

bool Renderer::interruptibleSleep(double seconds)
{
    if (m_options.sleep)
        return m_options.sleep(seconds) && !m_cancelled.load();
    std::unique_lock lock(m_sleepMutex);
    return !m_sleepWake.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return m_cancelled.load(); });
}

void Renderer::runBlackScreenCheck(std::function<void()> callback)
{
    const auto& log = m_currentLogger;
    int attempt = 0;
    auto isBlack = [&] {
        std::optional<QImage> image = snapshot();
        if (!image) {
            PLOGE(log, "Failed to get CGImage from NSImage");
            return true;
        }
        return isBlackScreen(*image, kBlackThreshold);
    };
    while (isBlack()) {
        ++attempt;
        PLOGV(log, "Black screen detected, attempt {}/{}", attempt, kBlackCheckAttempts);
        if (!interruptibleSleep(0.5)) {
            PLOGE(log, "Error during black screen check: {}", "the export was cancelled");
            m_videoRecorder.reset();
            failExport(rendererError(RendererError::checkInterrupted, "The black screen check was interrupted"));
            return;
        }
        if (attempt > kBlackCheckAttempts - 1) {
            PLOGE(log, "Black screen check timed out after {} attempts", kBlackCheckAttempts);
            startEncoder(nullptr);
            return;
        }
    }
    PLOGV(log, "Non-black screen detected, proceeding with processing");
    base::runOnMain([self = shared_from_this(), callback = std::move(callback)] { self->startEncoder(callback); });
}

bool Renderer::isBlackScreen(const QImage& source, double threshold)
{
    const auto& log = m_currentLogger;
    if (source.isNull()) {
        PLOGE(log, "Failed to get CGImage from NSImage");
        return true;
    }
    if (m_options.debugPictures)
        saveDebugPicture(source);
    const QImage image = source.convertToFormat(QImage::Format_RGBA8888);
    if (image.isNull()) {
        PLOGE(log, "Failed to create CGContext");
        return true;
    }
    static thread_local std::mt19937 engine{std::random_device{}()};
    const auto random = [&](int bound) {
        if (m_options.random)
            return std::clamp(m_options.random(bound), 0, bound - 1);
        return std::uniform_int_distribution<int>(0, bound - 1)(engine);
    };
    int black = 0;
    for (int i = 0; i < 100; ++i) {
        const int x = random(image.width());
        const int y = random(image.height());
        const uint8_t* px = image.constScanLine(y) + std::size_t(x) * 4;
        const double luminance = 0.299 * px[0] / 255.0 + 0.587 * px[1] / 255.0 + 0.114 * px[2] / 255.0;
        if (luminance < threshold)
            ++black;
    }
    const double ratio = black / 100.0;
    if (black > 80) {
        PLOGV(log, "Screen appears to be black (black pixel ratio: {:.2f})", ratio);
        return true;
    }
    PLOGV(log, "Screen appears to be non-black (black pixel ratio: {:.2f})", ratio);
    return false;
}

void Renderer::saveDebugPicture(const QImage& image)
{
    const auto& log = m_currentLogger;
    std::filesystem::path folder;
    {
        std::lock_guard lock(m_debugMutex);
        if (!m_debugFolder) {
            // Pictures of the user's screen go only into a private folder.
            const QString parent = base::paths::cacheDir();
            if (!base::paths::makePrivateDir(parent)) {
                PLOGE(log, "Failed to save screen capture: cannot make {}", parent.toStdString());
                return;
            }
            std::string pattern = parent.toStdString() + "/export-check-XXXXXX";
            if (!::mkdtemp(pattern.data())) {
                PLOGE(log, "Failed to save screen capture: cannot make a private folder");
                return;
            }
            m_debugFolder = pattern;
        }
        folder = *m_debugFolder;
    }
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    const std::string name = fmt::format("screen_capture_{}_{:03d}_frame{}.png", ms / 1000, int(ms % 1000),
                                         m_processedFrameCount.load());
    const std::filesystem::path file = folder / name;
    if (image.save(QString::fromStdString(file.string()), "PNG"))
        PLOGI(log, "Screen capture saved to: {}", file.string());
    else
        PLOGE(log, "Failed to save screen capture: {}", "the PNG file could not be written");
}

void Renderer::startEncoder(const std::function<void()>& callback)
{
    if (!m_videoRecorder || m_cancelled.load()) {
        failExport(rendererError(RendererError::cancelled, "The export was cancelled"));
        return;
    }
    auto& p = *m_pipeline;
    p.running = true;
    // Decoding: the screen and camera pictures of frame 0, 1, 2 ... in order.
    p.decodeQueue->async([this, &p] {
        for (int64_t index = 0;; ++index) {
            RendererPipeline::Decoded item;
            item.index = index;
            const double start = m_clock.now();
            // The recording covers [0, D): a frame standing at D or later is
            // past its end (a 10 s movie at 30 fps gives frames 0 to 299).
            const double duration = p.readers.frameProcessor->videoDuration();
            const bool pastEnd = std::isfinite(duration) && duration > 0 &&
                                 double(index) / double(m_targetFrameRate) >= duration - 1e-9;
            auto screen = pastEnd ? base::Result<std::optional<platform::VideoFrame>>(std::nullopt)
                                  : p.readers.frameProcessor->nextFrame();
            if (!screen) {
                PLOGE(m_currentLogger, "Failed to get nsb");
                item.error = screen.error();
            } else if (!*screen) {
                PLOGE(m_currentLogger, "Failed to get nsb");
            } else {
                item.screen = std::move(**screen);
                if (p.readers.cameraFrameProcessor) {
                    if (auto camera = p.readers.cameraFrameProcessor->nextFrame(); camera && *camera)
                        item.camera = std::move(**camera);
                }
            }
            m_performanceMonitor.addFrameExtractTime(m_clock.now() - start);
            const bool last = !item.screen;
            if (p.decoded.push(std::move(item)) != base::PushOutcome::queued || last)
                return;
        }
    });
    // Drawing and read-back, on the thread with the GL context.
    p.glQueue->async([this, &p] {
        const Viewport viewport{0, 0, p.target->width(), p.target->height()};
        // With a second picture in the target, a drawn picture is read back
        // only once the next one has been drawn and sent off to the
        // rasteriser's threads: the copy then runs beside the drawing instead
        // of after it.
        const bool overlapped = p.target->hasSecondPicture();
        bool handedOver = false; // a picture was read back or waits to be (later ones may repeat it)
        std::optional<RendererPipeline::Drawn> waiting; // drawn into the picture not attached now
        // Takes a free buffer and reads `out`'s picture into it; false when
        // the export ended meanwhile.
        const auto readBack = [&](RendererPipeline::Drawn& out, bool previous) {
            std::optional<int> buffer = p.freeBuffers.pop();
            if (!buffer)
                return false;
            out.buffer = *buffer;
            uint8_t* pixels = p.buffers[std::size_t(*buffer)].get();
            auto read = previous ? p.target->readPreviousPixels(pixels, p.bytesPerRow)
                                 : p.target->readPixels(pixels, p.bytesPerRow);
            if (!read)
                out.error = rendererError(RendererError::drawingFailed, "Read-back failed: " + read.error().message);
            return true;
        };
        for (;;) {
            std::optional<RendererPipeline::Decoded> item = p.decoded.pop();
            if (!item)
                return;
            RendererPipeline::Drawn out;
            out.error = item->error;
            const double start = m_clock.now();
            bool kept = false;
            if (item->screen && !out.error) {
                p.delegate->videoTexture = std::move(item->screen);
                if (item->camera)
                    p.delegate->cameraVideoTexture = std::move(item->camera);
                const double time = double(item->index) / double(m_targetFrameRate);
                if (auto drawn = p.glRenderer->render(time, viewport, *p.target); !drawn) {
                    PLOGE(m_currentLogger, "Failed to get required resources for rendering");
                    out.error = rendererError(RendererError::drawingFailed, "Drawing failed: " + drawn.error().message);
                } else {
                    out.fetched = true;
                    kept = handedOver && p.glRenderer->keptPicture();
                }
            } else {
                // Without a new frame the target still holds the previous
                // picture: the last call hands it over once more.
                kept = handedOver && !out.error;
            }
            const bool drewNew = overlapped && out.fetched && !out.error && !kept;
            if (drewNew)
                glFlush(); // the rasteriser's threads start on it now
            // Pictures go on in order: the one waiting first.
            if (waiting) {
                RendererPipeline::Drawn before = std::move(*waiting);
                waiting.reset();
                if (!readBack(before, true) || p.drawn.push(std::move(before)) != base::PushOutcome::queued)
                    return;
            }
            if (drewNew) {
                p.target->swapPictures();
                waiting = std::move(out);
                handedOver = true;
                m_performanceMonitor.addMetalRenderTime(m_clock.now() - start);
                continue;
            }
            if (!out.error && !kept) {
                if (!readBack(out, false))
                    return;
                if (!out.error)
                    handedOver = true;
            }
            m_performanceMonitor.addMetalRenderTime(m_clock.now() - start);
            const bool last = !out.fetched;
            if (p.drawn.push(std::move(out)) != base::PushOutcome::queued || last)
                return;
        }
    });
    if (auto started = m_videoRecorder->startRecording(); !started) {
        failExport(started.error());
        return;
    }
    if (callback)
        callback();
}

bool Renderer::preRender()
{
    auto& p = *m_pipeline;
    std::optional<RendererPipeline::Drawn> item = p.drawn.pop();
    auto recorder = m_videoRecorder;
    if (!item) {
        if (recorder)
            recorder->failExport(rendererError(RendererError::cancelled, "The export was cancelled"));
        return false;
    }
    const uint64_t count = ++m_processedFrameCount;
    if (!item->fetched)
        PLOGE(m_currentLogger, "Failed to get metalTexture");
    if (count % kProgressInterval == 0) {
        const double expected = double(m_targetFrameRate) * m_videoConfig->duration();
        QVariantMap info;
        // Never a division by zero: no known duration reports no progress value.
        info.insert(QStringLiteral("progress"), expected > 0 ? double(count) / expected : 0.0);
        info.insert(base::notifications::kIdentifierKey, QString::fromStdString(m_identifier));
        base::NotificationCenter::defaultCenter().post(base::notifications::kVideoProcessingProgress, info);
    }
    const auto giveBack = [&] {
        if (item->buffer >= 0)
            p.freeBuffers.push(item->buffer);
    };
    if (item->error) {
        PLOGE(m_currentLogger, "The export failed: {}", item->error->message);
        if (recorder)
            recorder->failExport(*item->error);
        giveBack();
        return false;
    }
    const double start = m_clock.now();
    if (!recorder) {
        PLOGE(m_currentLogger, "Failed to write frame");
    } else {
        base::VoidResult written;
        if (item->buffer < 0) {
            ++m_repeatedFrameCount;
            written = recorder->writeRepeatedFrame();
        } else {
            platform::RgbaPicture picture{platform::PictureFormat::rgba, p.target->width(), p.target->height(),
                                          p.buffers[std::size_t(item->buffer)].get(), p.bytesPerRow};
            written = recorder->writeFrame(picture);
        }
        if (!written)
            PLOGE(m_currentLogger, "Failed to write frame");
    }
    m_performanceMonitor.addVideoWriteTime(m_clock.now() - start);
    m_performanceMonitor.countFrame();
    giveBack();
    return item->fetched;
}

void Renderer::cancel()
{
    {
        std::lock_guard lock(m_sleepMutex);
        m_cancelled.store(true);
    }
    m_sleepWake.notify_all();
    if (m_pipeline)
        m_pipeline->closeQueues(); // the pull loop then fails the export
}

base::Error Renderer::namingTheTarget(base::Error error) const
{
    // The hidden temporary is ours; the user knows the movie by the name chosen.
    const std::string temporary = m_temporaryURL.string();
    if (temporary.empty())
        return error;
    for (size_t at = error.message.find(temporary); at != std::string::npos;
         at = error.message.find(temporary, at + m_outputURL.string().size()))
        error.message.replace(at, temporary.size(), m_outputURL.string());
    return error;
}

void Renderer::failExport(const base::Error& failure)
{
    if (m_ended.exchange(true))
        return;
    PLOGE(m_currentLogger, "The export failed: {}", failure.message);
    const base::Error error = namingTheTarget(failure);
    QVariantMap info;
    info.insert(base::notifications::kIdentifierKey, QString::fromStdString(m_identifier));
    info.insert(QStringLiteral("error"), QString::fromStdString(error.message));
    base::NotificationCenter::defaultCenter().post(base::notifications::kVideoProcessingComplete, info);
    base::runOnMain([self = shared_from_this(), error] {
        self->releaseResources();
        if (self->m_finished)
            self->m_finished(std::unexpected(error));
    });
}

void Renderer::finishProcessing(const base::VoidResult& outcome)
{
    m_performanceMonitor.generateFinalReport();
    const auto& log = m_currentLogger;
    releaseResources();
    m_videoRecorder.reset();
    PLOGV(log, "Frames repeated without drawing: {} of {}", m_repeatedFrameCount, m_processedFrameCount.load());
    m_processedFrameCount.store(0);
    PLOGV(log, "Starting video finalization...");
    const double a = m_clock.now();
    const double finalization = m_clock.now() - a;
    const double total = m_clock.now() - m_performanceMonitor.startTime();
    PLOGV(log, "\nFinal Statistics:");
    PLOGV(log, "------------------------");
    PLOGV(log, "Video recording completed");
    PLOGV(log, "Total time (including finalization): {:.2f}s", total);
    PLOGV(log, "Video finalization time: {:.2f}s", finalization);
    PLOGV(log, "------------------------");
    if (m_finished)
        m_finished(outcome ? outcome : base::VoidResult(std::unexpected(namingTheTarget(outcome.error()))));
}

} // namespace daderuz::render
