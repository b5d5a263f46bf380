// A dialog handed in, run in a nested event loop: the dialogs check must
// refuse it.
#include <QDialog>

int run(QDialog* dialog)
{
    return dialog -> exec();
}
