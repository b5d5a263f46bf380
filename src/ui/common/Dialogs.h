// Where every dialog, message box and file panel of the application is made.
//
// A dialog made here belongs to its owner: the window (of the widget handed
// in) it was opened for, or none for a notice that belongs to the
// application. It is
// - window-modal to its owner and opened with open(), never a nested event
//   loop; a notice without an owner opens without blocking any window,
//   unless asked to block the application;
// - deleted when it closes, with its owner, and when the application quits;
// - told to the window system as asking the user, with its owner, so that it
//   comes up above our other windows (which keep their stacking among
//   themselves) and the keyboard goes back to that owner when it closes
//   (platform/WindowSystem.h);
// - for a message box, plain text in every label (a file name or a reason
//   from outside must not restyle it), with its default and escape buttons
//   named by role: the escape button is the one of RejectRole (else the only
//   one), and a button that throws work away (DestructiveRole) is never the
//   default: Return, Space on opening and Escape cancel, and only a click on
//   that button, or a press of it when the user moved the focus there, runs
//   it. The rule holds for the box's whole life: a default or focus its
//   maker gives such a button after the box was made or opened goes back to
//   the safe default before a key can press it, and as the box is painted
//   again;
// - showing the control that has the keyboard focus with the focus frame
//   (ui/common/KeyboardFocus.h), so Space and Return act on what is seen.
// Our own dialog windows (the export options, the developer panel) derive
// from Dialog, which applies the same.
//
// Main thread only.
#pragma once

#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QString>

#include <vector>

class QPushButton;

namespace daderuz::ui {

// A dialog window of ours: owned, window-modal, deleted when closed. One
// that may also be made on the stack (a panel a test shows as it is) is
// deleted when closed once opened with dialogs::open().
class Dialog : public QDialog {
    Q_OBJECT
public:
    enum class Made { onTheHeap, anywhere };
    explicit Dialog(QWidget* owner, Qt::WindowFlags flags = {}, Made made = Made::onTheHeap);
};

namespace dialogs {

struct Button {
    QString text;
    QMessageBox::ButtonRole role;
    QString objectName = {};
};

struct Message {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
    QString details; // the informative text below
    // None: one OK button.
    std::vector<Button> buttons;
    // The button (by index in `buttons`) that Return presses; none: the
    // first of AcceptRole or YesRole that throws nothing away, else the
    // escape button. Never one of DestructiveRole.
    int defaultButton = -1;
    QString objectName = {};
};

enum class Blocking { owner, nothing, application };

// A message box for `owner` (its window), or for the application when none.
[[nodiscard]] QMessageBox* message(QWidget* owner, const Message& m, Blocking blocking = Blocking::owner);
// The button made for `m.buttons[index]`.
[[nodiscard]] QPushButton* button(QMessageBox* box, int index);

// Qt's own file dialog (the same on every desktop, drivable like any window)
// for `owner`'s window, or for the application when none.
[[nodiscard]] QFileDialog* filePanel(QWidget* owner, const QString& title, QFileDialog::AcceptMode mode);

// Opens a dialog made here: window-modal to its owner (or as its blocking
// says), shown above our windows with the keyboard.
void open(QDialog* dialog);

} // namespace dialogs

} // namespace daderuz::ui
