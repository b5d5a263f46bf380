// Boxes and progress dialogs made through the standard library's helpers:
// the dialogs check must refuse each.
#include <QMessageBox>
#include <QProgressDialog>

#include <memory>

void warn(QWidget* parent)
{
    auto box = std::make_unique<QMessageBox>(QMessageBox::Warning, QString(), QString(), QMessageBox::Ok, parent);
    box->show();
    auto progress = std::make_shared< QProgressDialog >(parent);
    progress->show();
}
