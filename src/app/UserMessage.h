// Messages for the user that belong to no window of ours: the recording's
// warnings (no picture, a write failure, a full disk, a stopped stream, a
// sound track missing, a refused start), the notice of a recovered
// recording, and the reason an archive did not open.
//
// tellUser() tells a warning or notice the desktop's way, every one of them
// seen and none taking the keyboard from the window the user works in while
// a recording runs:
// - where the desktop has a notification service
//   (platform/DesktopNotifications.h), as its notice. Messages of one title
//   that come within kTogetherMs are one notice, and one that comes while
//   that notice still stands (the service has not taken it down) takes its
//   place with every message in it. Where the service refuses or does not
//   answer, the messages it did not show take the next way;
// - else as the status item's balloon, where a tray shows the item: the
//   balloon names every message still pending (MenuManager);
// - else in a window of its own: one window per title lists the messages
//   that came while it is open. Opened during a recording it comes up above
//   our windows without taking the keyboard (the user may be typing in a
//   window the recording shows); else it takes it, so that Return dismisses
//   it.
//
// Every text here is shown as plain text, never as rich text: a file name or
// a reason from outside (a file system's, a server's) may hold markup that
// must not restyle the message.
//
// A message window is shown without a nested event loop, comes up above
// every window of ours (also one shown after it), and is deleted when
// dismissed or when the application quits.
//
// Main thread only.
#pragma once

#include <QString>

class QMessageBox;

namespace daderuz::app {

enum class MessageKind { information, warning };

// Messages of one title this close together are one notice of the service.
inline constexpr int kTogetherMs = 250;

// The message told the desktop's way (above). The window that holds it when
// one does, null when the notification service or a balloon tells it.
QMessageBox* tellUser(MessageKind kind, const QString& title, const QString& text);

// A message window of its own: the title, the text, and the details below
// it. It takes the keyboard.
QMessageBox* showMessageWindow(MessageKind kind, const QString& title, const QString& text,
                               const QString& details = {});

// The notice of a recording left without a choice and packed into the
// archive `where`.
QMessageBox* tellRecovered(const QString& where);

} // namespace daderuz::app
