#include "app/UserMessage.h"

#include "app/MenuManager.h"
#include "project/LanguageManager.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMessageBox>
#include <QSystemTrayIcon>

namespace daderuz::app {

QMessageBox* showMessageWindow(MessageKind kind, const QString& title, const QString& text, const QString& details)
{
    auto* message = new QMessageBox(kind == MessageKind::warning ? QMessageBox::Warning : QMessageBox::Information,
                                    title, text);
    message->setTextFormat(Qt::PlainText);
    if (!details.isEmpty())
        message->setInformativeText(details);
    // The box gives its own format to the main text only on some versions:
    // every label it holds shows plain text.
    for (QLabel* label : message->findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
    message->setAttribute(Qt::WA_DeleteOnClose);
    // No window owns it: a quit while it is open deletes it too.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, message, &QObject::deleteLater);
    message->setWindowModality(Qt::NonModal);
    // Comes up above every window of ours and takes the focus, as every
    // dialog does (platform/WindowSystem.h).
    message->show();
    return message;
}

QMessageBox* tellUser(MessageKind kind, const QString& title, const QString& text)
{
    QSystemTrayIcon* item = MenuManager::shared().statusItem();
    if (item && item->isVisible() && QSystemTrayIcon::isSystemTrayAvailable()) {
        // Balloons show plain text.
        item->showMessage(title, text,
                          kind == MessageKind::warning ? QSystemTrayIcon::Warning : QSystemTrayIcon::Information);
        return nullptr;
    }
    return showMessageWindow(kind, title, text);
}

QMessageBox* tellRecovered(const QString& where)
{
    return tellUser(MessageKind::information, project::localized(QStringLiteral("recording_warning_title")),
                    project::localized(QStringLiteral("recording_recovered")) + QStringLiteral("\n") + where);
}

} // namespace daderuz::app
