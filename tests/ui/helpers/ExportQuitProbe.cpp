// dz_export_quit_probe <project folder> <movie>: the application's quit while
// an export runs, run for real by the timeline tests. Made as the program
// makes itself (application object, delegate, its quit routine, the status
// menu), it starts an export of the project from a timeline band and, once
// the encoder runs, chooses "Quit" in the status menu. It prints "started",
// then "failed: <reason>" or "finished" as the export ends, and "exited"
// after the event loop and the quit routine are done.
#include "app/AppDelegate.h"
#include "app/DaderuzApplication.h"
#include "app/MenuManager.h"
#include "scene/Scene3D.h"
#include "ui/editor/EditorDocument.h"
#include "ui/timeline/TimelineView.h"
#include "ui/timeline/TimelineViewModel.h"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>

#include <cstdio>
#include <memory>

using namespace daderuz;

namespace {
void say(const std::string& line)
{
    std::fprintf(stderr, "probe: %s\n", line.c_str());
    std::fflush(stderr);
}
} // namespace

int main(int argc, char** argv)
{
    app::DaderuzApplication application(argc, argv);
    if (argc < 3)
        return 2;
    const std::filesystem::path folder = argv[1];
    const std::filesystem::path movie = argv[2];
    QApplication::setQuitOnLastWindowClosed(false);
    app::AppDelegate delegate;
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &delegate,
                     [&delegate] { delegate.applicationWillTerminate(); });
    app::MenuManager::shared().setupStatusBarIcon();

    auto scene = std::make_unique<scene::Scene3D>(folder);
    auto document = std::make_unique<ui::EditorDocument>(*scene);
    auto model = std::make_unique<ui::timeline::TimelineViewModel>(QStringLiteral("quit probe"), folder, *document,
                                                                   scene->videoConfig()->duration());
    ui::timeline::TimelineViewServices services;
    services.exportButton = ui::ExportButtonServices::shared();
    auto band = std::make_unique<ui::timeline::TimelineView>(*model, services);
    const auto& config = *scene->videoConfig();
    auto settings = render::ExportSettings::make(movie, {640, 360}, {config.inputWidth(), config.inputHeight()}, 30, 0.7);
    if (!settings)
        return 2;
    ui::ExportRequest request{.settings = std::move(*settings)};
    request.started = [] {
        say("started");
        app::MenuManager::shared().statusItem()->contextMenu()->actions().last()->trigger();
    };
    request.finished = [] { say("finished"); };
    request.failed = [](const QString& why) { say("failed: " + why.toStdString()); };
    band->render(request);
    const int status = QApplication::exec();
    say("exited");
    band.reset();
    model.reset();
    document.reset();
    scene.reset();
    return status;
}
