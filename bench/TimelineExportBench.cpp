// The export as the editor starts it: a project folder opened as after a
// recording, its timeline band, and one export through the band's render
// request (what the export button calls once the dialog and the file panel
// are answered): a fresh export copy of the editor's scene, the renderer,
// the progress and the end. Prints the wall time from the request to the
// end, to be set against bench_export's on the same project and settings.
//
//   bench_timeline_export --project FOLDER [--height H] [--fps F] [--quality Q]
//   bench_timeline_export --make-fixture FOLDER [--fixture-seconds S]
//
// Prints lines "key value" (result, seconds, until_started: from the request
// to the encoder's start, the export copy of the scene included; copy_seconds:
// the time one such copy takes, measured apart).
#include "BenchFixture.h"
#include "BenchTimes.h"
#include "scene/Scene3D.h"
#include "ui/editor/EditorDocument.h"
#include "ui/editor/ExportRenderRequest.h"
#include "ui/timeline/TimelineView.h"
#include "ui/timeline/TimelineViewModel.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace daderuz;

[[noreturn]] void die(const std::string& what)
{
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(2);
}

} // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    std::optional<fs::path> project, fixture;
    double height = 1080, fps = 30, quality = 0.7, fixtureSeconds = 10;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            die("missing value after " + arg);
        const std::string value = argv[++i];
        if (arg == "--project")
            project = fs::absolute(value);
        else if (arg == "--make-fixture")
            fixture = fs::absolute(value);
        else if (arg == "--fixture-seconds")
            fixtureSeconds = std::stod(value);
        else if (arg == "--height")
            height = std::stod(value);
        else if (arg == "--fps")
            fps = std::stod(value);
        else if (arg == "--quality")
            quality = std::stod(value);
        else
            die("unknown argument " + arg);
    }
    if (fixture) {
        if (auto made = bench::makeExportFixture(*fixture, fixtureSeconds); !made)
            die(made.error().message);
        return 0;
    }
    if (!project)
        die("usage: bench_timeline_export --project FOLDER | --make-fixture FOLDER");

    // The editor of a project just recorded: its scene, its model, its band.
    scene::Scene3D scene(*project);
    ui::EditorDocument document(scene);
    ui::timeline::TimelineViewModel model(QStringLiteral("bench"), *project, document, scene.videoConfig()->duration());
    ui::timeline::TimelineViewServices services;
    services.exportButton = ui::ExportButtonServices::shared();
    ui::timeline::TimelineView band(model, services);
    band.resize(1020, 200);
    band.show();
    QApplication::processEvents();

    // What the band's start spends on the export copy of the scene, measured
    // alone beforehand on the same settings (the copy is part of the
    // editor's export; bench_export makes its copy before its clock starts).
    const double copyStart = bench::now();
    { scene::Scene3D copy(scene.snapshot(), scene.videoConfig(), *project); }
    const double copySeconds = bench::now() - copyStart;

    const fs::path out = *project / "editor-export.mp4";
    std::optional<std::string> failure;
    double started = 0;
    const auto& config = *scene.videoConfig();
    auto settings = render::ExportSettings::make(out, {height * 16 / 9, height},
                                                 {config.inputWidth(), config.inputHeight()}, int(fps), quality);
    if (!settings) {
        std::fprintf(stderr, "%s\n", settings.error().message.c_str());
        return 2;
    }
    ui::ExportRequest request{.settings = std::move(*settings)};
    request.started = [&] { started = bench::now(); };
    request.finished = [] { QCoreApplication::quit(); };
    request.failed = [&](const QString& why) {
        failure = why.toStdString();
        QCoreApplication::quit();
    };
    const double start = bench::now();
    band.render(request);
    QApplication::exec();
    const double seconds = bench::now() - start;
    std::printf("result %s\n", failure ? ("failed: " + *failure).c_str() : "finished");
    std::printf("seconds %.3f\n", seconds);
    std::printf("until_started %.3f\n", started > 0 ? started - start : 0.0);
    std::printf("copy_seconds %.3f\n", copySeconds);
    std::error_code ec;
    fs::remove(out, ec);
    return failure ? 1 : 0;
}
