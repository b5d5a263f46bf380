// Runs the main thread's event loop in tests until a condition holds.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include <functional>

namespace daderuz::test {

// Processes events until `done` returns true; false after `limitMs`.
inline bool pumpUntil(const std::function<bool()>& done, int limitMs = 5000)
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
