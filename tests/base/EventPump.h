// Runs the main thread's event loop in tests until a condition holds.
#pragma once

#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include <functional>

namespace daderuz::test {

// Processes events until `done` returns true; false after `limitMs`. The
// default is a limit for what never happens, not a measure of speed: on two
// loaded cores a window, a process or a reply can take many seconds.
inline bool pumpUntil(const std::function<bool()>& done, int limitMs = kRigReadyLimitMs)
{
    QTimer tick; // wakes the wait below so `done` is checked again
    tick.start(5);
    const QDeadlineTimer deadline(limitMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Processes the events already queued.
inline void drainEvents() { QCoreApplication::processEvents(); }

} // namespace daderuz::test
