#include "ui/common/Dialogs.h"

#include "platform/WindowSystem.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>

namespace daderuz::ui {

namespace {

constexpr const char* kBlockingProperty = "daderuzDialogBlocking";
constexpr const char* kButtonsProperty = "daderuzDialogButtons";

QWidget* windowOf(QWidget* owner) { return owner ? owner->window() : nullptr; }

// Deleted when it closes and at a quit while it is open, owned or not (an
// owned one also goes with its owner).
void deleteWhenDone(QDialog* dialog)
{
    if (dialog->testAttribute(Qt::WA_DeleteOnClose))
        return;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, dialog, &QObject::deleteLater);
}

// What every dialog of ours gets, whoever made it.
void adopt(QDialog* dialog, QWidget* owner, dialogs::Blocking blocking, bool deleting = true)
{
    if (deleting)
        deleteWhenDone(dialog);
    dialog->setProperty(kBlockingProperty, static_cast<int>(blocking));
    platform::WindowSystem::shared().setAsksUser(dialog, owner);
}

bool throwsAway(const QMessageBox* box, const QAbstractButton* b)
{
    return b && box->buttonRole(const_cast<QAbstractButton*>(b)) == QMessageBox::DestructiveRole;
}

// The escape button: the one of RejectRole, else the only one.
QAbstractButton* escapeOf(QMessageBox* box)
{
    const QList<QAbstractButton*> all = box->buttons();
    for (QAbstractButton* b : all)
        if (box->buttonRole(b) == QMessageBox::RejectRole)
            return b;
    return all.size() == 1 ? all.front() : nullptr;
}

// The default and the escape buttons by role; a button that throws work
// away is never the default.
void nameButtons(QMessageBox* box, QPushButton* wanted)
{
    QAbstractButton* escape = box->escapeButton() ? box->escapeButton() : escapeOf(box);
    if (escape)
        box->setEscapeButton(escape);
    QPushButton* chosen = wanted && !throwsAway(box, wanted) ? wanted : nullptr;
    if (!chosen && !wanted) {
        for (QAbstractButton* b : box->buttons()) {
            const QMessageBox::ButtonRole role = box->buttonRole(b);
            if (role == QMessageBox::AcceptRole || role == QMessageBox::YesRole) {
                chosen = qobject_cast<QPushButton*>(b);
                break;
            }
        }
    }
    if (!chosen)
        chosen = qobject_cast<QPushButton*>(escape);
    if (!chosen)
        for (QAbstractButton* b : box->buttons())
            if (!throwsAway(box, b) && (chosen = qobject_cast<QPushButton*>(b)))
                break;
    // Only the default takes Return by being the default; the others when
    // the user moves the focus onto them.
    for (QAbstractButton* b : box->buttons())
        if (auto* push = qobject_cast<QPushButton*>(b); push && push != chosen)
            push->setDefault(false);
    if (chosen)
        box->setDefaultButton(chosen); // and the focus as it opens
}

} // namespace

Dialog::Dialog(QWidget* owner, Qt::WindowFlags flags, Made made) : QDialog(windowOf(owner), flags)
{
    adopt(this, windowOf(owner), dialogs::Blocking::owner, made == Made::onTheHeap);
}

namespace dialogs {

QMessageBox* message(QWidget* owner, const Message& m, Blocking blocking)
{
    QWidget* window = windowOf(owner);
    auto* box = new QMessageBox(m.icon, m.title, m.text, QMessageBox::NoButton, window);
    if (!m.objectName.isEmpty())
        box->setObjectName(m.objectName);
    box->setTextFormat(Qt::PlainText);
    if (!m.details.isEmpty())
        box->setInformativeText(m.details);
    QList<QPushButton*> made;
    if (m.buttons.empty())
        made << box->addButton(QMessageBox::Ok);
    for (const Button& b : m.buttons) {
        QPushButton* push = box->addButton(b.text, b.role);
        if (!b.objectName.isEmpty())
            push->setObjectName(b.objectName);
        made << push;
    }
    box->setProperty(kButtonsProperty, QVariant::fromValue(QList<QObject*>(made.begin(), made.end())));
    nameButtons(box, m.defaultButton >= 0 && m.defaultButton < made.size() ? made[m.defaultButton] : nullptr);
    adopt(box, window, window ? Blocking::owner : blocking);
    return box;
}

QPushButton* button(QMessageBox* box, int index)
{
    const auto made = box->property(kButtonsProperty).value<QList<QObject*>>();
    return index >= 0 && index < made.size() ? qobject_cast<QPushButton*>(made[index]) : nullptr;
}

QFileDialog* filePanel(QWidget* owner, const QString& title, QFileDialog::AcceptMode mode)
{
    QWidget* window = windowOf(owner);
    auto* panel = new QFileDialog(window, title);
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setAcceptMode(mode);
    panel->setFileMode(mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    adopt(panel, window, window ? Blocking::owner : Blocking::nothing);
    return panel;
}

void open(QDialog* dialog)
{
    if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
        // Every label, also one added after the box was made.
        for (QLabel* label : box->findChildren<QLabel*>())
            label->setTextFormat(Qt::PlainText);
        if (!box->defaultButton() || throwsAway(box, box->defaultButton()))
            nameButtons(box, nullptr);
    }
    deleteWhenDone(dialog);
    const auto blocking = static_cast<Blocking>(dialog->property(kBlockingProperty).toInt());
    if (dialog->parentWidget() || blocking == Blocking::application) {
        // Window-modal: on its owner, or without one on every window.
        dialog->open();
        return;
    }
    dialog->setWindowModality(Qt::NonModal);
    dialog->show();
}

} // namespace dialogs

} // namespace daderuz::ui
