/*
 * Delays a callback until requests stop. schedule() pushes a deadline forward and starts a polling
 * timer, check() runs the call once the clock reaches the deadline, and cancel() clears both.
 */
#include "scene/DebouncedCall.h"

#include <cmath>

namespace daderuz::scene {

namespace {
// How often the clock is read while a call waits: well below the delays used.
constexpr int kCheckIntervalMs = 5;
} // namespace

DebouncedCall::DebouncedCall(const base::Clock& clock, double delaySec, std::function<void()> call)
    : m_clock(&clock)
    , m_delayNs(std::llround(delaySec * 1e9))
    , m_call(std::move(call))
{
}

DebouncedCall::~DebouncedCall() = default;

void DebouncedCall::schedule()
{
    m_deadlineNs = m_clock->nowNs() + m_delayNs;
    m_pending = true;
    if (!m_timer) {
        m_timer = std::make_unique<QTimer>();
        m_timer->setTimerType(Qt::PreciseTimer);
        m_timer->setInterval(kCheckIntervalMs);
        QObject::connect(m_timer.get(), &QTimer::timeout, [this] { check(); });
    }
    if (!m_timer->isActive())
        m_timer->start();
}

void DebouncedCall::cancel()
{
    m_pending = false;
    if (m_timer)
        m_timer->stop();
}

void DebouncedCall::check()
{
    if (!m_pending || m_clock->nowNs() < m_deadlineNs)
        return;
    // Cleared before the call, so a schedule() made from inside the call stays pending and
    // restarts the timer.
    cancel();
    m_call();
}

} // namespace daderuz::scene
