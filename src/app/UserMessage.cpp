#include "app/UserMessage.h"

#include "app/MenuManager.h"
#include "project/LanguageManager.h"
#include "ui/common/Dialogs.h"

#include <QMessageBox>
#include <QSystemTrayIcon>

namespace daderuz::app {

QMessageBox* showMessageWindow(MessageKind kind, const QString& title, const QString& text, const QString& details)
{
    // No window owns it; it blocks none (ui/common/Dialogs.h).
    QMessageBox* message = ui::dialogs::message(
        nullptr,
        {.icon = kind == MessageKind::warning ? QMessageBox::Warning : QMessageBox::Information,
         .title = title,
         .text = text,
         .details = details},
        ui::dialogs::Blocking::nothing);
    ui::dialogs::open(message);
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
