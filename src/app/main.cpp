// The entry point: the application object, the delegate, the launch, the
// event loop.
#include "app/AppDelegate.h"
#include "app/DaderuzApplication.h"
#include "app/FileHandOver.h"
#include "app/InstanceRegistry.h"
#include "base/Log.h"
#include "shell/Relauncher.h"
#include "shell/UpdateController.h"

#include <QStringList>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) {
        std::fprintf(stderr, "Daderuz needs a graphical session: no DISPLAY is set.\n");
        return 2;
    }
    daderuz::app::DaderuzApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Daderuz"));
    QApplication::setQuitOnLastWindowClosed(false);

    // Qt took its own options out already; what is left are files to open.
    QStringList archives;
    for (const QString& argument : QApplication::arguments().mid(1)) {
        if (argument.endsWith(QStringLiteral(".vorx"), Qt::CaseInsensitive))
            archives << argument;
        else
            LOGW("Ignored the launch argument \"{}\": only project archives (.vorx) are opened", argument.toStdString());
    }
    if (!archives.isEmpty() && daderuz::app::FileHandOver::sendToRunningInstance(archives)) {
        LOGI("Handed {} project archive(s) to the running instance", archives.size());
        return 0;
    }
    // Launching the running program again is reopening it: its instance
    // shows its start window; another copy of the program runs beside it.
    if (archives.isEmpty() && daderuz::app::FileHandOver::askRunningInstanceToReopen())
        return 0;

    // An update left for this launch replaces the installed folder before the
    // old version goes further; the new version then starts in its place.
    if (!daderuz::app::InstanceRegistry().otherInstanceRunning()) {
        if (const auto program = daderuz::shell::UpdateController::installPendingUpdate();
            program && daderuz::shell::relaunch(*program, QApplication::arguments().mid(1))) {
            daderuz::base::log::flush();
            return 0;
        }
    }

    app.quitOnSignals();
    app.finishRecordingOnDisplayLoss();
    daderuz::app::AppDelegate delegate; // the one delegate, for the life of the process
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, [&delegate] { delegate.applicationWillTerminate(); });
    delegate.applicationWillFinishLaunching();
    for (const QString& archive : archives)
        delegate.openFile(archive);
    delegate.applicationDidFinishLaunching();
    const int status = QApplication::exec();
    daderuz::base::log::flush();
    return status;
}
