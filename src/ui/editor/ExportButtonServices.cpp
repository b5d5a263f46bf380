/*
 * Fills an ExportButtonServices with the application's process-wide services and small lambdas for
 * the clocks, the login window and the file-manager check. The only logic of its own is the probe
 * of the session bus for a FileManager1 service, either running or startable on demand.
 */
#include "ui/editor/ExportButtonServices.h"

#include "account/AuthService.h"
#include "account/AuthViewModel.h"
#include "base/Clock.h"
#include "base/NotificationCenter.h"
#include "base/UserDefaults.h"
#include "shell/WindowManager.h"
#include "ui/editor/FileSavePanel.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>

namespace daderuz::ui {

namespace {

// A file manager on the session bus, running or started on demand: the one
// that shows a finished movie selected (ui/timeline/FileBrowserReveal.h).
bool fileManagerOnSessionBus()
{
    // Each bus call blocks for at most this long, and there can be two, so a single probe can hold
    // up its caller for up to about four seconds.
    constexpr int kTimeoutMs = 2000;
    const QString name = QStringLiteral("org.freedesktop.FileManager1");
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    const auto ask = [&](const char* method, const QVariantList& arguments) {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                           QStringLiteral("/org/freedesktop/DBus"),
                                                           QStringLiteral("org.freedesktop.DBus"),
                                                           QString::fromLatin1(method));
        call.setArguments(arguments);
        return bus.call(call, QDBus::Block, kTimeoutMs);
    };
    // A running owner of the name settles the question at once. Otherwise the bus is asked whether
    // it could start one. An invalid or timed-out reply counts as no.
    const QDBusReply<bool> owned = ask("NameHasOwner", {name});
    if (owned.isValid() && owned.value())
        return true;
    const QDBusReply<QStringList> activatable = ask("ListActivatableNames", {});
    return activatable.isValid() && activatable.value().contains(name);
}

} // namespace

ExportButtonServices ExportButtonServices::shared()
{
    ExportButtonServices s;
    s.authService = &account::AuthService::shared();
    s.authViewModel = &account::AuthViewModel::shared();
    s.openLoginWindow = [] { shell::WindowManager::shared().openLoginWindow(); };
    s.saveDialog = &SaveFileDialog::platform();
    s.defaults = &base::UserDefaults::standard();
    s.notifications = &base::NotificationCenter::defaultCenter();
    s.clock = &base::processClock();
    // This is the calendar clock, kept apart from the process clock that measures the export, and
    // used only for dating the proposed file name.
    s.wallClock = [] { return std::chrono::system_clock::now(); };
    // It is stored as a function, so the bus is asked each time the button calls it rather than
    // once here.
    s.fileBrowserAvailable = fileManagerOnSessionBus;
    return s;
}

} // namespace daderuz::ui
