/*
 * Shows a warning window titled in the interface language. Its text is the localized failure line.
 * Its details are the archive's file name, decoded from the local 8-bit form, then a blank line,
 * then the reason. The object name lets the window be found by name.
 */
#include "app/OpenFailureMessage.h"

#include "app/UserMessage.h"
#include "project/LanguageManager.h"

#include <QFile>
#include <QMessageBox>

namespace daderuz::app {

QMessageBox* showOpenFailure(const std::filesystem::path& archive, const std::string& reason)
{
    // The name and the reason come from outside: plain text (UserMessage.h).
    QMessageBox* message = showMessageWindow(
        MessageKind::warning, project::localized(QStringLiteral("open_file")),
        project::localized(QStringLiteral("project_open_failed")),
        QFile::decodeName(QByteArray::fromStdString(archive.filename().string())) + QStringLiteral("\n\n") +
            QString::fromStdString(reason));
    message->setObjectName(QStringLiteral("openFailedMessage"));
    return message;
}

} // namespace daderuz::app
