// Code that names dialogs without making one or running one in a nested
// event loop: the dialogs check must let it pass.
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>

#include <memory>

// A new QMessageBox(...) is made in ui/common/Dialogs only.
/* QMessageBox box; */
QPointer<QMessageBox> shown;
std::unique_ptr<QMessageBox> taken();

bool throwsAway(const QMessageBox& box, QAbstractButton* button)
{
    const QMessageBox::ButtonRole role = box.buttonRole(button);
    QFileDialog::AcceptMode mode = QFileDialog::AcceptSave;
    auto* other = qobject_cast<QMessageBox*>(button->window());
    return role == QMessageBox::DestructiveRole && mode == QFileDialog::AcceptSave && other &&
           static_cast<QDialog*>(other)->result() == QDialog::Accepted;
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    return QApplication::exec();
}
