// Dialogs made with "new" on one line and the type on the next: the dialogs
// check must refuse both.
#include <QColorDialog>
#include <QProgressDialog>

void progress(QWidget* parent)
{
    auto* dialog = new
        QProgressDialog(parent);
    dialog->show();
    auto* colours = new QColorDialog
        (parent);
    colours->show();
}
