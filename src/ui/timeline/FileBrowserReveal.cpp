/*
 * Reveals a file by asking the session bus's FileManager1 service to show it. It falls back to
 * opening the parent folder through a replaceable callback when there is no bus or when the call
 * ends in an error. The call is asynchronous: a watcher parented to the application waits for the
 * reply on the event loop and deletes itself once the reply has been handled.
 */
#include "ui/timeline/FileBrowserReveal.h"

#include "base/Log.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QProcess>
#include <QUrl>

namespace daderuz::ui::timeline {

namespace {
constexpr const char* kService = "org.freedesktop.FileManager1";
constexpr const char* kPath = "/org/freedesktop/FileManager1";
constexpr const char* kInterface = "org.freedesktop.FileManager1";
// If no answer comes within five seconds, the pending call finishes as an error, which also takes
// the fallback.
constexpr int kReplyTimeoutMs = 5000;
} // namespace

void openFolderWithXdgOpen(const std::filesystem::path& folder)
{
    // The URL is fully encoded, so spaces and non-ASCII names reach xdg-open as one escaped
    // argument.
    const QString url = QUrl::fromLocalFile(QString::fromStdString(folder.string())).toString(QUrl::FullyEncoded);
    if (!QProcess::startDetached(QStringLiteral("xdg-open"), {url}))
        LOGW("The file browser could not be started for {}", folder.string());
}

void revealInFileBrowser(const std::filesystem::path& file) { revealInFileBrowser(file, openFolderWithXdgOpen); }

void revealInFileBrowser(const std::filesystem::path& file, OpenFolder openFolder)
{
    const std::filesystem::path folder = file.parent_path();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        // Without a session bus the fallback runs at once, inside this call, rather than later on
        // the event loop.
        openFolder(folder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                       QString::fromLatin1(kInterface), QStringLiteral("ShowItems"));
    const QString uri = QUrl::fromLocalFile(QString::fromStdString(file.string())).toString(QUrl::FullyEncoded);
    call << QStringList{uri} << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kReplyTimeoutMs), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [watcher, folder, openFolder = std::move(openFolder)] {
                         // deleteLater is used rather than delete because the watcher is still
                         // emitting finished when this runs.
                         watcher->deleteLater();
                         const QDBusPendingReply<> reply = *watcher;
                         // A successful reply ends the work here, so the folder is opened only on
                         // an error.
                         if (!reply.isError())
                             return;
                         LOGI("No file manager showed the movie ({}); opening its folder",
                              reply.error().message().toStdString());
                         openFolder(folder);
                     });
}

} // namespace daderuz::ui::timeline
