// dz_restart_probe: the permission window's restart, run for real by the ui
// tests. The file named by DZ_RESTART_MARKER tells the two runs apart:
//  - absent: the first run writes "first" into it, shows the permission view
//    and presses its restart button; the application then quits;
//  - present: the restarted run appends "restarted <its executable>
//    <number of arguments>" and exits.
#include "project/LanguageManager.h"
#include "record/PermissionManager.h"
#include "shell/Relauncher.h"
#include "ui/recording/PermissionView.h"

#include <QApplication>
#include <QFile>
#include <QTimer>

using namespace daderuz;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QFile marker(qEnvironmentVariable("DZ_RESTART_MARKER"));
    if (marker.exists()) {
        if (!marker.open(QIODevice::Append))
            return 2;
        marker.write(QStringLiteral("restarted %1 %2\n").arg(shell::currentExecutable()).arg(argc - 1).toUtf8());
        return 0;
    }
    if (!marker.open(QIODevice::WriteOnly))
        return 2;
    marker.write("first\n");
    marker.close();

    ui::PermissionView view(record::PermissionManager::shared(), project::LanguageManager::shared());
    view.show();
    QTimer::singleShot(0, view.restartButton(), &QAbstractButton::click);
    return QApplication::exec();
}
