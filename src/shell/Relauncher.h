// Restarts the application, or starts another program in its place, once this
// process has gone.
//
// Used by every restart the application offers (installing an update, the
// developer switch of the about page, the permission window). The program is
// started directly with an argument list, never through a shell, so a path or
// argument holding blanks, quotes, "$" or backquotes reaches it unchanged.
//
// The new process is started only after this one has exited: a restart that
// began while this instance still ran would hand itself over to it (a second
// launch of the same program hands over to the running instance) and vanish.
// A small waiter forked off now holds a process descriptor of this process,
// waits until it has exited (at most `kWaitLimitSec`; if this process is still
// alive then, nothing is started) and executes the program. The caller quits
// the application the normal way right after a successful call.
//
// Threading: main thread; the waiter calls only async-signal-safe functions.
#pragma once

#include <QString>
#include <QStringList>

namespace daderuz::shell {

inline constexpr int kWaitLimitSec = 60;

// Forks the waiter. False (and an ERROR line) when it could not be started;
// true does not mean the program will run, only that it will be started once
// this process has exited.
[[nodiscard]] bool relaunch(const QString& executable, const QStringList& arguments);

// This application's own executable (/proc/self/exe), for restarting itself.
[[nodiscard]] QString currentExecutable();

} // namespace daderuz::shell
