/*
 * Builds the microphone permission alert from the engine's MicrophoneAlert and opens it. It is a
 * warning that blocks the whole application. It gets an accept button that runs the settings
 * command when there is one, and a reject button when the alert has a cancel label. The box is
 * returned already open.
 */
#include "app/MicrophoneAlert.h"

#include "ui/common/Dialogs.h"

#include <QMessageBox>
#include <QPushButton>

namespace daderuz::app {

QMessageBox* showMicrophoneAlert(const record::SCContext::MicrophoneAlert& alert)
{
    ui::dialogs::Message m{.icon = QMessageBox::Warning, .text = alert.text, .details = alert.informativeText};
    const bool settings = !alert.settingsCommand.empty();
    if (settings)
        m.buttons.push_back({alert.openSettings, QMessageBox::AcceptRole, QStringLiteral("openSettings")});
    if (!alert.cancel.isEmpty())
        m.buttons.push_back({alert.cancel, QMessageBox::RejectRole, QStringLiteral("cancel")});
    m.objectName = QStringLiteral("microphonePermissionAlert");
    QMessageBox* box = ui::dialogs::message(nullptr, m, ui::dialogs::Blocking::application);
    // The settings button is pushed first, so it is looked up at index 0, and only when a command
    // exists. The command is copied into the lambda so that it outlives `alert`.
    if (QPushButton* open = settings ? ui::dialogs::button(box, 0) : nullptr)
        QObject::connect(open, &QPushButton::clicked, box,
                         [command = alert.settingsCommand] { record::SCContext::openSoundSettings(command); });
    ui::dialogs::open(box);
    return box;
}

} // namespace daderuz::app
