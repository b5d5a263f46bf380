// The export from the command line: exports a project folder through the same
// renderer, mix and encoder the editor uses, prints the result and the
// timings, and exits non-zero when the export failed. Run by bench/export and
// by the export tests.
//
//   bench_export [--project FOLDER_OR_VORX] [--height H|original] [--fps F] [--quality Q]
//                [--out FILE] [--threads N] [--stages] [--fixture-seconds S]
//   bench_export --make-fixture FOLDER [--fixture-seconds S]
//
// A project folder is taken as just recorded (the scene's own settings, as
// the editor opens it after a recording); a ".vorx" archive is unpacked into
// a temporary folder first and keeps the settings it was saved with. Without
// --project it makes its fixture in a temporary folder: a 1920x1080
// 60 fps screen movie with a moving pattern, a 640x360 30 fps camera movie,
// microphone and system-audio tones and a pointer path with two clicks (10 s
// unless --fixture-seconds); --make-fixture only writes it into FOLDER, which
// --project then opens as just recorded (the default look, with the two
// automatic zoom blocks of the clicks).
// With --stages it also times, in the same run, the two stages no export can
// avoid: the same frames decoded, drawn and read back without encoding, and
// the same pictures (the first 60 drawn, looped) encoded without drawing.
// Prints lines "key value" (result, size, frames, zoom_blocks, seconds, realtime, draw_fps,
// encode_fps, export_fps, ratio; setup_seconds: the export copy of the scene
// and the renderer made before `seconds` starts). The movie is kept under
// $DADERUZ_KEEP_TEST_OUTPUT when that is set.
#include "BenchFixture.h"
#include "BenchTimes.h"
#include "platform/egl/GlContext.h"
#include "project/ProjectManager.h"
#include "render/ExportFrameReaders.h"
#include "render/GlRenderer.h"
#include "render/MetalSetup.h"
#include "render/MetalVideoRecorder.h"
#include "render/Renderer.h"
#include "render/SceneRendererDelegate.h"
#include "scene/Scene3D.h"

#include <QGuiApplication>

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace daderuz;

[[noreturn]] void die(const std::string& what)
{
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(2);
}

struct Args {
    std::optional<fs::path> project;
    std::optional<double> height = 1080; // none: original
    double fps = 30;
    double quality = 0.7;
    std::optional<fs::path> out;
    int threads = 0;
    bool stages = false;
    double fixtureSeconds = 10;
    std::optional<fs::path> makeFixture;
};

Args parse(int argc, char** argv)
{
    Args a;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                die("missing value after " + arg);
            return argv[++i];
        };
        if (arg == "--project")
            a.project = value();
        else if (arg == "--height") {
            const std::string v = value();
            a.height = v == "original" ? std::nullopt : std::optional<double>(std::stod(v));
        } else if (arg == "--fps")
            a.fps = std::stod(value());
        else if (arg == "--quality")
            a.quality = std::stod(value());
        else if (arg == "--out")
            a.out = value();
        else if (arg == "--threads")
            a.threads = std::stoi(value());
        else if (arg == "--stages")
            a.stages = true;
        else if (arg == "--make-fixture")
            a.makeFixture = value();
        else if (arg == "--fixture-seconds")
            a.fixtureSeconds = std::stod(value());
        else
            die("unknown argument " + arg);
    }
    return a;
}

// The export copy of the scene the editor would show: a folder just recorded
// opens with the scene's own defaults, as the editor opens it after a
// recording; an archive (and the fixture, whose description holds its
// settings) opens with the settings its description holds.
// `copySeconds`, when given, receives the time the copy alone took (the
// editor's scene exists before an export is asked for).
std::unique_ptr<scene::Scene3D> exportCopy(const fs::path& folder, bool freshRecording, double* copySeconds = nullptr)
{
    const auto editor = freshRecording ? std::make_unique<scene::Scene3D>(folder)
                                       : std::make_unique<scene::Scene3D>(folder, std::optional<fs::path>{});
    const double start = bench::now();
    auto copy = std::make_unique<scene::Scene3D>(editor->snapshot(), editor->videoConfig(), folder);
    if (copySeconds)
        *copySeconds = bench::now() - start;
    return copy;
}

// The same frames decoded, drawn and read back, one after the other, without
// encoding; keeps the first `keep` pictures for the encode stage.
double drawStage(const fs::path& folder, bool freshRecording, render::Renderer::Size size, double fps, int threads,
                 std::vector<std::vector<uint8_t>>& kept, int keep, int& frames)
{
    auto scene = exportCopy(folder, freshRecording);
    auto context = platform::GlContext::create();
    if (!context || !(*context)->makeCurrent())
        die("no GL context");
    auto renderer = render::GlRenderer::create();
    auto target = render::MetalSetup::makeOffscreenTarget(size.width, size.height);
    if (!renderer || !target)
        die("no renderer");
    render::SceneRendererDelegate delegate(*scene, "renderer");
    (*renderer)->setScene(&scene->rootNode());
    (*renderer)->setDelegate(&delegate);
    const auto& paths = scene->videoConfig()->filePaths();
    auto readers = render::ExportFrameReaders::setupVideoProcessing(
        paths.videoURL().value_or(folder / "recorded_output.mp4"),
        paths.cameraVideoURL().value_or(folder / "recorded_output_camera.mp4"), float(fps), nullptr, threads);
    if (!readers)
        die("no readers: " + readers.error().message);
    std::vector<uint8_t> buffer(std::size_t(target->width()) * target->height() * 4);
    const double start = bench::now();
    frames = 0;
    for (;;) {
        auto screen = readers->frameProcessor->nextFrame();
        if (!screen || !*screen)
            break;
        delegate.videoTexture = std::move(**screen);
        if (readers->cameraFrameProcessor) {
            if (auto camera = readers->cameraFrameProcessor->nextFrame(); camera && *camera)
                delegate.cameraVideoTexture = std::move(**camera);
        }
        const render::Viewport viewport{0, 0, target->width(), target->height()};
        if (!(*renderer)->render(frames / fps, viewport, *target))
            die("drawing failed");
        if (!target->readPixels(buffer.data(), target->width() * 4))
            die("read-back failed");
        if (int(kept.size()) < keep)
            kept.push_back(buffer);
        ++frames;
    }
    const double seconds = bench::now() - start;
    (*renderer)->setDelegate(nullptr);
    renderer->reset();
    return seconds;
}

// The same number of pictures encoded without drawing, through the export
// encoder's pull loop.
double encodeStage(const fs::path& work, const std::vector<std::vector<uint8_t>>& pictures, int frames,
                   const render::ExportSettings& settings, int threads)
{
    class Source final : public render::MetalVideoRecorderDelegate {
    public:
        bool preRender() override
        {
            platform::RgbaPicture picture{platform::PictureFormat::rgba, width, height,
                                          (*pictures)[std::size_t(index) % pictures->size()].data(), width * 4};
            (void)recorder->writeFrame(picture);
            return ++index < frames;
        }
        const std::vector<std::vector<uint8_t>>* pictures = nullptr;
        render::MetalVideoRecorder* recorder = nullptr;
        int index = 0, frames = 0, width = 0, height = 0;
    };
    auto config = std::make_shared<project::VideoConfig>();
    render::ExportEncoderOptions options;
    options.threads = threads;
    auto recorder = render::MetalVideoRecorder::create(work / "encode-only.m4v", settings, config, std::move(options));
    if (!recorder)
        die("no encoder: " + recorder.error().message);
    auto source = std::make_shared<Source>();
    source->pictures = &pictures;
    source->recorder = recorder->get();
    source->frames = frames;
    source->width = (*recorder)->width();
    source->height = (*recorder)->height();
    std::promise<bool> done;
    (*recorder)->setCompletion([&](const base::VoidResult& r) { done.set_value(r.has_value()); });
    (*recorder)->setDelegate(source);
    const double start = bench::now();
    if (!(*recorder)->startRecording())
        die("encoder did not start");
    if (!done.get_future().get())
        die("encode-only failed");
    const double seconds = bench::now() - start;
    recorder->reset();
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    const Args args = parse(argc, argv);
    if (args.makeFixture) {
        if (auto made = bench::makeExportFixture(fs::absolute(*args.makeFixture), args.fixtureSeconds); !made)
            die(made.error().message);
        return 0;
    }

    char pattern[] = "/tmp/daderuz-export-XXXXXX";
    if (!::mkdtemp(pattern))
        die("no work folder");
    const fs::path work = pattern;
    fs::path folder;
    if (args.project && args.project->extension() == ".vorx") {
        folder = work / "project";
        if (auto opened = project::ProjectManager::shared().openOldProject(fs::absolute(*args.project), folder); !opened)
            die("cannot open " + args.project->string() + ": " + opened.error().message);
    } else if (args.project) {
        folder = fs::absolute(*args.project);
        if (!fs::is_directory(folder))
            die("not a project folder: " + folder.string());
    } else {
        folder = work / "project";
        if (auto made = bench::makeExportFixture(folder, args.fixtureSeconds); !made)
            die(made.error().message);
    }
    const fs::path out = args.out ? fs::absolute(*args.out) : work / "export.m4v";

    const bool freshRecording = args.project && args.project->extension() != ".vorx";
    double copySeconds = 0;
    std::unique_ptr<scene::Scene3D> copy = exportCopy(folder, freshRecording, &copySeconds);
    const auto videoConfig = copy->videoConfig();
    const double duration = videoConfig->duration();
    const size_t zoomBlocks = copy->scenes.get().size();
    render::Renderer::Size requested{0, 0};
    if (args.height)
        requested = {*args.height * 16 / 9, *args.height};
    // The command line's choices are checked here, once, as the export dialog's are.
    const auto settings = render::ExportSettings::make(out, requested, {videoConfig->inputWidth(), videoConfig->inputHeight()},
                                                       args.fps, args.quality);
    if (!settings) {
        std::error_code ec;
        fs::remove_all(work, ec);
        die(settings.error().message);
    }
    render::ExportRendererOptions options;
    options.threads = args.threads;
    options.debugPictures = std::getenv("DADERUZ_EXPORT_DEBUG") != nullptr;
    const double createStart = bench::now();
    auto made = render::Renderer::create(std::move(copy), *settings, options);
    // What an export costs before its renderer starts: the copy of the scene and the renderer.
    const double setupSeconds = copySeconds + (bench::now() - createStart);
    if (!made)
        die("cannot draw: " + made.error().message);
    std::shared_ptr<render::Renderer> renderer = *made;
    const render::Renderer::Size size = renderer->size();

    base::VoidResult result;
    bool ended = false;
    renderer->setFinished([&](const base::VoidResult& r) {
        result = r;
        ended = true;
        QCoreApplication::quit();
    });
    const double start = bench::now();
    (void)renderer->startProcessing([] {});
    renderer.reset(); // the export keeps itself alive, as in the editor
    if (!ended)
        app.exec();
    const double seconds = bench::now() - start;

    std::printf("result %s\n", result ? "finished" : ("failed: " + result.error().message).c_str());
    std::printf("size %dx%d\n", int(size.width), int(size.height));
    std::printf("frames %d\n", int(std::floor(duration * args.fps)));
    std::printf("zoom_blocks %zu\n", zoomBlocks);
    std::printf("seconds %.3f\n", seconds);
    std::printf("setup_seconds %.3f\n", setupSeconds);
    std::printf("realtime %.3f\n", seconds > 0 ? duration / seconds : 0.0);
    const int exportedFrames = int(std::floor(duration * args.fps));
    std::printf("export_fps %.2f\n", seconds > 0 ? exportedFrames / seconds : 0.0);
    if (const char* keep = std::getenv("DADERUZ_KEEP_TEST_OUTPUT"); keep && *keep && result) {
        fs::create_directories(keep);
        std::error_code ec;
        fs::copy_file(out, fs::path(keep) / out.filename(), fs::copy_options::overwrite_existing, ec);
    }

    if (args.stages && result) {
        std::vector<std::vector<uint8_t>> pictures;
        int frames = 0;
        const double draw = drawStage(folder, freshRecording, size, args.fps, args.threads, pictures, 60, frames);
        const double encode = encodeStage(work, pictures, frames, *settings, args.threads);
        const double drawFps = frames / draw, encodeFps = frames / encode;
        const double both = 1.0 / (1.0 / drawFps + 1.0 / encodeFps);
        const double exportFps = exportedFrames / seconds;
        std::printf("draw_fps %.2f\nencode_fps %.2f\nsequential_fps %.2f\nratio %.3f\n", drawFps, encodeFps, both,
                    exportFps / both);
    }
    if (!args.out)
        fs::remove(out);
    std::error_code ec;
    fs::remove_all(work, ec);
    return result ? 0 : 1;
}
