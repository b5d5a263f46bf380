#include "ui/editor/ExitDialog.h"

#include "project/LanguageManager.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>

namespace daderuz::ui {

namespace {

QString text(const char* key) { return project::localized(QString::fromLatin1(key)); }

// Window-modal on the editor's window, gone once answered; above every
// window of ours, as every dialog (platform/WindowSystem.h).
void openOn(QDialog* dialog)
{
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
}

} // namespace

StandardExitDialogs::~StandardExitDialogs()
{
    // Closed without an answer: their handlers hold `this`.
    for (QDialog* open : {static_cast<QDialog*>(m_exit.data()), static_cast<QDialog*>(m_savePanel.data()),
                          static_cast<QDialog*>(m_failure.data())}) {
        if (open) {
            open->disconnect(this);
            delete open;
        }
    }
}

void StandardExitDialogs::askExit(QWidget* window, const QString& note, std::function<void(ExitAction)> answer)
{
    auto* box = new QMessageBox(QMessageBox::Question, text("confirm_exit"), text("save_project_prompt"),
                                QMessageBox::NoButton, window);
    if (!note.isEmpty())
        box->setInformativeText(note);
    QPushButton* discard = box->addButton(text("discard_and_exit"), QMessageBox::DestructiveRole);
    QPushButton* save = box->addButton(text("save_and_exit"), QMessageBox::AcceptRole);
    QPushButton* cancel = box->addButton(text("cancel"), QMessageBox::RejectRole);
    discard->setObjectName(QStringLiteral("discard"));
    save->setObjectName(QStringLiteral("save"));
    cancel->setObjectName(QStringLiteral("cancel"));
    box->setDefaultButton(save);
    box->setEscapeButton(cancel);
    m_exit = box;
    connect(box, &QDialog::finished, this, [this, box, discard, save, answer = std::move(answer)] {
        const QAbstractButton* clicked = box->clickedButton();
        const ExitAction action = clicked == discard ? ExitAction::discard
                                  : clicked == save  ? ExitAction::save
                                                     : ExitAction::cancel;
        QMetaObject::invokeMethod(this, [answer, action] { answer(action); }, Qt::QueuedConnection);
    });
    openOn(box);
}

void StandardExitDialogs::askArchiveLocation(QWidget* window, const QString& proposedName,
                                             std::function<void(std::optional<std::filesystem::path>)> answer)
{
    auto* panel = new QFileDialog(window, text("save_recording"));
    // Qt's own dialog: the same everywhere, and drivable like any window.
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setFileMode(QFileDialog::AnyFile);
    panel->setLabelText(QFileDialog::FileName, text("filename"));
    const QString extension = QString::fromLatin1(kArchiveExtension);
    panel->setNameFilter(QStringLiteral("*.") + extension);
    panel->setDefaultSuffix(extension);
    const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    panel->setDirectory(QDir(videos).exists() ? videos : QDir::homePath());
    panel->selectFile(proposedName + QLatin1Char('.') + extension);
    m_savePanel = panel;
    connect(panel, &QDialog::finished, this, [this, panel, answer = std::move(answer)](int result) {
        std::optional<std::filesystem::path> chosen;
        if (result == QDialog::Accepted)
            chosen = std::filesystem::path(QFile::encodeName(panel->selectedFiles().value(0)).toStdString());
        QMetaObject::invokeMethod(this, [answer, chosen] { answer(chosen); }, Qt::QueuedConnection);
    });
    openOn(panel);
}

void StandardExitDialogs::showSaveFailure(QWidget* window, const QString& reason,
                                          std::function<void(SaveFailureChoice)> answer)
{
    auto* box = new QMessageBox(QMessageBox::Warning, text("confirm_exit"), text("save_failed").arg(reason),
                                QMessageBox::NoButton, window);
    box->setTextFormat(Qt::PlainText); // the reason may quote the archive's path
    QPushButton* retry = box->addButton(text("retry"), QMessageBox::AcceptRole);
    QPushButton* elsewhere = box->addButton(text("save_elsewhere"), QMessageBox::ActionRole);
    QPushButton* discard = box->addButton(text("discard_and_exit"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(text("cancel"), QMessageBox::RejectRole);
    retry->setObjectName(QStringLiteral("retry"));
    elsewhere->setObjectName(QStringLiteral("saveElsewhere"));
    discard->setObjectName(QStringLiteral("discard"));
    cancel->setObjectName(QStringLiteral("cancel"));
    box->setDefaultButton(elsewhere);
    box->setEscapeButton(cancel);
    m_failure = box;
    connect(box, &QDialog::finished, this, [this, box, retry, elsewhere, discard, answer = std::move(answer)] {
        const QAbstractButton* clicked = box->clickedButton();
        const SaveFailureChoice choice = clicked == retry       ? SaveFailureChoice::retry
                                         : clicked == elsewhere ? SaveFailureChoice::saveElsewhere
                                         : clicked == discard   ? SaveFailureChoice::discard
                                                                : SaveFailureChoice::cancel;
        QMetaObject::invokeMethod(this, [answer, choice] { answer(choice); }, Qt::QueuedConnection);
    });
    openOn(box);
}

} // namespace daderuz::ui
