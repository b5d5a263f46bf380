// Messages for the user that belong to no window of ours: the recording's
// warnings (no picture, a write failure, a full disk, a stopped stream, a
// refused start), the notice of a recovered recording, and the reason an
// archive did not open.
//
// tellUser() shows a warning or notice as the status item's balloon where the
// desktop has a system tray and the item is in it. Where there is none (no
// tray host runs, or a launch from an archive made no item), a balloon would
// reach nobody: the message is then a window of its own, so that the user is
// told either way.
//
// Every text here is shown as plain text, never as rich text: a file name or
// a reason from outside (a file system's, a server's) may hold markup that
// must not restyle the message.
//
// A message window is shown without a nested event loop, comes up above
// every window of ours (also one shown after it) and takes the focus, and is
// deleted when dismissed or when the application quits; one window per
// message.
//
// Main thread only.
#pragma once

#include <QString>

class QMessageBox;

namespace daderuz::app {

enum class MessageKind { information, warning };

// A balloon where a tray shows the status item, else a message window. The
// window when one was made, null when a balloon told the user.
QMessageBox* tellUser(MessageKind kind, const QString& title, const QString& text);

// A message window: the title, the text, and the details below it.
QMessageBox* showMessageWindow(MessageKind kind, const QString& title, const QString& text,
                               const QString& details = {});

// The notice of a recording left without a choice and packed into the
// archive `where`.
QMessageBox* tellRecovered(const QString& where);

} // namespace daderuz::app
