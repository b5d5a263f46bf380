/*
 * Runs the preview clock. start hands a new generation number to a loop on the clock's queue, and
 * that loop ticks at a fixed steady-clock period for as long as m_timer equals its generation.
 * stop and the destructor clear m_timer under the mutex and wake the loop, which then exits.
 * Because every start takes a fresh number, an old loop cannot mistake a later timer for its own.
 */
#include "shell/TimeUpdater.h"

#include "base/MainThread.h"
#include "base/SettingsKeys.h"

#include <fmt/format.h>

#include <QString>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <pthread.h>

namespace daderuz::shell {

namespace {

std::string timerText(uint64_t generation)
{
    return generation == 0 ? std::string("nil") : "timer #" + std::to_string(generation);
}

std::string currentThreadText()
{
    // Thread names hold at most 15 characters plus the terminator. The buffer is zeroed, so a
    // failed call prints an empty name.
    char name[16] = {};
    ::pthread_getname_np(::pthread_self(), name, sizeof name);
    return fmt::format("{} ({})", name, base::isMainThread() ? "main" : "not main");
}

} // namespace

TimeUpdater& TimeUpdater::shared()
{
    static TimeUpdater* clock = new TimeUpdater(); // kept for the life of the process
    return *clock;
}

TimeUpdater::TimeUpdater(const base::UserDefaults& defaults, base::NotificationCenter& center) : m_center(center)
{
    m_interval.store(1.0 / static_cast<double>(base::Defaults::pfps(defaults)));
}

TimeUpdater::~TimeUpdater()
{
    {
        std::lock_guard lock(m_mutex);
        m_timer = 0;
    }
    m_wake.notify_all();
    m_queue.stop();
}

void TimeUpdater::start()
{
    uint64_t generation = 0;
    {
        std::lock_guard lock(m_mutex);
        if (m_timer != 0)
            return;
        // Generations only grow, so 0 never names a running timer and each loop has its own
        // number.
        generation = ++m_lastGeneration;
        m_timer = generation;
    }
    reportTimerChange(0, generation);
    m_queue.async([this, generation] { runTimer(generation); });
}

void TimeUpdater::stop()
{
    uint64_t old = 0;
    {
        std::lock_guard lock(m_mutex);
        old = m_timer;
        m_timer = 0;
    }
    if (old == 0) {
        std::printf("Timer is nil\n");
        std::fflush(stdout);
        return;
    }
    m_wake.notify_all();
    reportTimerChange(old, 0);
}

bool TimeUpdater::isRunning() const
{
    std::lock_guard lock(m_mutex);
    return m_timer != 0;
}

void TimeUpdater::tick()
{
    // At the default interval of 1/40 s the ratio is 3, so posts fall on counts 3, 6, …, 120.
    // After reaching kTicksPerCycle the counter is stored as 0.
    const int count = m_currentCount.load() + 1;
    const double ratio = m_interval.load() / kVInterval;
    // An interval under one tick, or not a number, posts on every tick.
    const long ticksPerPost = std::isfinite(ratio) && ratio >= 1.0 ? static_cast<long>(ratio) : 1;
    if (count % ticksPerPost == 0)
        m_center.post(QStringLiteral("TimeUpdate"));
    m_currentCount.store(count >= kTicksPerCycle ? 0 : count);
}

void TimeUpdater::runTimer(uint64_t generation)
{
    using Steady = std::chrono::steady_clock;
    const auto period = std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(kVInterval));
    auto next = Steady::now() + period;
    std::unique_lock lock(m_mutex);
    while (true) {
        if (m_wake.wait_until(lock, next, [&] { return m_timer != generation; }))
            return;
        // The mutex is released around tick, so stop and isRunning are not held up while a post is
        // delivered.
        lock.unlock();
        tick();
        const auto now = Steady::now();
        next += period;
        // After a stall such as a suspend, next moves past now in whole periods, so missed ticks
        // are dropped instead of firing in a burst.
        while (next <= now)
            next += period;
        lock.lock();
    }
}

void TimeUpdater::reportTimerChange(uint64_t from, uint64_t to) const
{
    std::printf("Timer value changed from: %s to: %s\n", timerText(from).c_str(), timerText(to).c_str());
    std::printf("Memory address: %p\n", static_cast<const void*>(this));
    std::printf("Current thread: %s\n", currentThreadText().c_str());
    std::fflush(stdout);
}

} // namespace daderuz::shell
