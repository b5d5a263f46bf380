// A box and a panel made on the stack, one run in a nested event loop, one
// made as a temporary: the dialogs check must refuse each.
#include <QFileDialog>
#include <QMessageBox>

int ask()
{
    QMessageBox box;
    box.setText(QStringLiteral("Sure?"));
    box.exec();
    static QFileDialog panel{nullptr};
    panel.show();
    return QMessageBox(QMessageBox::Question, QString(), QString()).result();
}
