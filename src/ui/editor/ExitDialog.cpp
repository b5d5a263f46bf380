/*
 * Shows the exit, save-location and save-failure questions as Qt dialogs, and turns each dialog's
 * finished signal into exactly one typed answer. Each method builds its dialog through the dialogs
 * helpers and keeps it in a QPointer member, so the getters and the destructor can find it and see
 * null once it is gone. It then connects finished to a lambda that maps the clicked button to an
 * enum, and posts the answer as a queued call on this object. Dialogs still open when the object
 * is destroyed are disconnected and deleted, so their answers never arrive.
 */
#include "ui/editor/ExitDialog.h"

#include "project/LanguageManager.h"
#include "ui/common/Dialogs.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>

namespace daderuz::ui {

namespace {

// Looks up the localized text for a Latin-1 key.
QString text(const char* key) { return project::localized(QString::fromLatin1(key)); }

} // namespace

StandardExitDialogs::~StandardExitDialogs()
{
    // Closed without an answer: their handlers hold `this`.
    for (QDialog* open : {static_cast<QDialog*>(m_exit.data()), static_cast<QDialog*>(m_savePanel.data()),
                          static_cast<QDialog*>(m_failure.data())}) {
        // Disconnecting before the delete means no signal sent during the dialog's teardown can
        // run a handler that captures this.
        if (open) {
            open->disconnect(this);
            delete open;
        }
    }
}

void StandardExitDialogs::askExit(QWidget* window, const QString& note, std::function<void(ExitAction)> answer)
{
    // Saving is what Return does; discarding needs its own button.
    QMessageBox* box = dialogs::message(window, {.icon = QMessageBox::Question,
                                                 .title = text("confirm_exit"),
                                                 .text = text("save_project_prompt"),
                                                 .details = note,
                                                 .buttons = {{text("discard_and_exit"), QMessageBox::DestructiveRole,
                                                              QStringLiteral("discard")},
                                                             {text("save_and_exit"), QMessageBox::AcceptRole,
                                                              QStringLiteral("save")},
                                                             {text("cancel"), QMessageBox::RejectRole,
                                                              QStringLiteral("cancel")}},
                                                 .defaultButton = 1});
    // Buttons are fetched by their index in the .buttons list: 0 is discard and 1 is save, which
    // is also the default button.
    QPushButton* discard = dialogs::button(box, 0);
    QPushButton* save = dialogs::button(box, 1);
    m_exit = box;
    // With this as the connection's context, the handler is dropped if this object is destroyed
    // first.
    connect(box, &QDialog::finished, this, [this, box, discard, save, answer = std::move(answer)] {
        const QAbstractButton* clicked = box->clickedButton();
        // A null clickedButton (Escape, closing the window) matches neither button and, like the
        // cancel button, gives cancel.
        const ExitAction action = clicked == discard ? ExitAction::discard
                                  : clicked == save  ? ExitAction::save
                                                     : ExitAction::cancel;
        // The queued call delivers the answer on a later pass of the event loop, after the
        // dialog's signal handling has returned. Qt skips the call if this has been destroyed by
        // then.
        QMetaObject::invokeMethod(this, [answer, action] { answer(action); }, Qt::QueuedConnection);
    });
    dialogs::open(box);
}

void StandardExitDialogs::askArchiveLocation(QWidget* window, const QString& proposedName,
                                             std::function<void(std::optional<std::filesystem::path>)> answer)
{
    QFileDialog* panel = dialogs::filePanel(window, text("save_recording"), QFileDialog::AcceptSave);
    panel->setLabelText(QFileDialog::FileName, text("filename"));
    const QString extension = QString::fromLatin1(kArchiveExtension);
    panel->setNameFilter(QStringLiteral("*.") + extension);
    panel->setDefaultSuffix(extension);
    const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    // The dialog starts in the user's movies folder, or in the home folder when that folder does
    // not exist.
    panel->setDirectory(QDir(videos).exists() ? videos : QDir::homePath());
    // The proposed name gets the archive extension, so the field shows a complete file name.
    panel->selectFile(proposedName + QLatin1Char('.') + extension);
    m_savePanel = panel;
    connect(panel, &QDialog::finished, this, [this, panel, answer = std::move(answer)](int result) {
        std::optional<std::filesystem::path> chosen;
        if (result == QDialog::Accepted)
            chosen = std::filesystem::path(QFile::encodeName(panel->selectedFiles().value(0)).toStdString());
        QMetaObject::invokeMethod(this, [answer, chosen] { answer(chosen); }, Qt::QueuedConnection);
    });
    dialogs::open(panel);
}

void StandardExitDialogs::showSaveFailure(QWidget* window, const QString& reason,
                                          std::function<void(SaveFailureChoice)> answer)
{
    // The reason may quote the archive's path: plain text.
    QMessageBox* box = dialogs::message(
        window, {.icon = QMessageBox::Warning,
                 .title = text("confirm_exit"),
                 .text = text("save_failed").arg(reason),
                 .buttons = {{text("retry"), QMessageBox::AcceptRole, QStringLiteral("retry")},
                             {text("save_elsewhere"), QMessageBox::ActionRole, QStringLiteral("saveElsewhere")},
                             {text("discard_and_exit"), QMessageBox::DestructiveRole, QStringLiteral("discard")},
                             {text("cancel"), QMessageBox::RejectRole, QStringLiteral("cancel")}},
                 .defaultButton = 1});
    // Indices follow the .buttons order: 0 retry, 1 save elsewhere, 2 discard. Save elsewhere is
    // the default button.
    QPushButton* retry = dialogs::button(box, 0);
    QPushButton* elsewhere = dialogs::button(box, 1);
    QPushButton* discard = dialogs::button(box, 2);
    m_failure = box;
    connect(box, &QDialog::finished, this, [this, box, retry, elsewhere, discard, answer = std::move(answer)] {
        const QAbstractButton* clicked = box->clickedButton();
        // Any other way out, including the cancel button or a null clickedButton, maps to cancel.
        const SaveFailureChoice choice = clicked == retry       ? SaveFailureChoice::retry
                                         : clicked == elsewhere ? SaveFailureChoice::saveElsewhere
                                         : clicked == discard   ? SaveFailureChoice::discard
                                                                : SaveFailureChoice::cancel;
        // This uses the same queued delivery as askExit, so the answer comes after the dialog has
        // closed.
        QMetaObject::invokeMethod(this, [answer, choice] { answer(choice); }, Qt::QueuedConnection);
    });
    dialogs::open(box);
}

} // namespace daderuz::ui
