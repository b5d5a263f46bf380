// What happens when the display server goes away under us.
//
// On X11, Qt ends the program the moment it sees its connection broken:
// exit(1) from the main thread's event processing, and Xlib's fatal I/O path
// (exit(1) again) from whichever thread touches the display next. Exit
// handlers and static destructors then run while the recording's threads are
// still writing, and the files are left unfinished.
//
// `finishOnDisplayLoss(lastRites)` arms one guard for the life of the
// application object: when the connection breaks, `lastRites` runs once, on
// the main thread (the first exit path to get there; any other thread that
// meets the broken display waits), and the process then ends at once with
// status 1, running no exit handler or static destructor behind it.
// `lastRites` must not need the main thread's event loop: it is not served
// any more.
//
// `disarmDisplayLoss()` is called before the application object goes (the
// normal end of main()); nothing is watched after it.
//
// Main thread only; once, after the QGuiApplication exists. Without an X11
// connection (another platform plugin) nothing is armed.
#pragma once

#include <functional>

namespace daderuz::platform {

void finishOnDisplayLoss(std::function<void()> lastRites);

void disarmDisplayLoss();

} // namespace daderuz::platform
