// A call that runs once, `delaySec` after the last of a burst of requests:
// every schedule() within the delay starts the wait again (a drag of a zoom
// block's edge leads to one recomputation after the user stops).
//
// Time comes from the given clock, so tests drive it; while a call is
// pending, a main-loop timer looks at the clock every few milliseconds, and
// none runs otherwise. The call runs on the main thread from the event loop.
//
// Main thread only (owner, schedule, cancel, and the call itself). The
// clock must outlive the object.
#pragma once

#include "base/Clock.h"

#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>

namespace daderuz::scene {

class DebouncedCall {
public:
    DebouncedCall(const base::Clock& clock, double delaySec, std::function<void()> call);
    ~DebouncedCall();
    DebouncedCall(const DebouncedCall&) = delete;
    DebouncedCall& operator=(const DebouncedCall&) = delete;

    // (Re)starts the wait.
    void schedule();
    // Forgets a pending call (one already running is not stopped).
    void cancel();
    [[nodiscard]] bool isPending() const { return m_pending; }

    void setClock(const base::Clock& clock) { m_clock = &clock; }

private:
    void check();

    const base::Clock* m_clock;
    int64_t m_delayNs;
    std::function<void()> m_call;
    std::unique_ptr<QTimer> m_timer;
    int64_t m_deadlineNs = 0;
    bool m_pending = false;
};

} // namespace daderuz::scene
