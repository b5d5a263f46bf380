#include "app/OpenFailureMessage.h"

#include "platform/WindowSystem.h"
#include "project/LanguageManager.h"

#include <QCoreApplication>
#include <QFile>
#include <QMessageBox>

namespace daderuz::app {

namespace {
constexpr int kFloatingWindowLevel = 3;
}

QMessageBox* showOpenFailure(const std::filesystem::path& archive, const std::string& reason)
{
    auto* message = new QMessageBox(QMessageBox::Warning, project::localized(QStringLiteral("open_file")),
                                    project::localized(QStringLiteral("project_open_failed")));
    message->setObjectName(QStringLiteral("openFailedMessage"));
    message->setInformativeText(QFile::decodeName(QByteArray::fromStdString(archive.filename().string())) +
                                QStringLiteral("\n\n") + QString::fromStdString(reason));
    message->setAttribute(Qt::WA_DeleteOnClose);
    // No window owns it: a quit while it is open deletes it too.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, message, &QObject::deleteLater);
    message->setWindowModality(Qt::NonModal);
    platform::WindowSystem::shared().setLevel(message, kFloatingWindowLevel);
    message->show();
    message->raise();
    message->activateWindow();
    return message;
}

} // namespace daderuz::app
