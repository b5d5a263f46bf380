// dz_restart_probe: the permission window's restart (or, with
// DZ_RESTART_FROM=about, the developer panel's), run for real by the ui
// tests. The file named by DZ_RESTART_MARKER tells the two runs apart:
//  - absent: the first run writes "first" into it, shows the permission view
//    and presses its restart button; the application then quits. From the
//    developer panel, a user is signed in first, and after quitting the run
//    writes " signed-out" when the stored record is gone;
//  - present: the restarted run appends "restarted <its executable>
//    <number of arguments>" and exits.
#include "account/SettingsViewModel.h"
#include "account/UserStore.h"
#include "project/LanguageManager.h"
#include "record/PermissionManager.h"
#include "shell/Relauncher.h"
#include "ui/recording/PermissionView.h"
#include "ui/settings/TestPanelView.h"

#include <QApplication>
#include <QFile>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>

#include <optional>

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
    const bool fromAbout = qEnvironmentVariable("DZ_RESTART_FROM") == QLatin1String("about");
    marker.write(fromAbout ? "first" : "first\n");
    marker.close();

    if (fromAbout) {
        project::StoredUserInfo record;
        record.uid = 7;
        record.token = "probe";
        ui::TestPanelView panel(account::SettingsViewModel::shared());
        account::UserStore::shared().write(record, QStringLiteral("https://example.invalid"), [&](bool) {
            panel.show();
            panel.restartButton()->click();
        });
        const int code = QApplication::exec();
        std::optional<bool> stored;
        QEventLoop wait;
        account::UserStore::shared().read([&](const account::UserStore::Entry& e) {
            stored = e.record.has_value();
            wait.quit();
        });
        if (!stored)
            wait.exec();
        if (!marker.open(QIODevice::Append))
            return 2;
        marker.write(*stored ? " still-signed-in\n" : " signed-out\n");
        marker.close();
        return code;
    }

    ui::PermissionView view(record::PermissionManager::shared(), project::LanguageManager::shared());
    view.show();
    QTimer::singleShot(0, view.restartButton(), &QAbstractButton::click);
    return QApplication::exec();
}
