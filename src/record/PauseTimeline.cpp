/*
 * Keeps the closed pauses as [start, end) pairs plus at most one open start, all behind one mutex.
 * pause() and resume() add to them, and map(), endTime() and pausedNs() read them.
 */
#include "record/PauseTimeline.h"

namespace daderuz::record {

void PauseTimeline::reset(int64_t stepNs)
{
    std::lock_guard lock(m_mutex);
    m_closed.clear();
    m_openSince.reset();
    m_stepNs = stepNs;
}

void PauseTimeline::pause(int64_t ns)
{
    std::lock_guard lock(m_mutex);
    if (!m_openSince)
        m_openSince = ns;
}

void PauseTimeline::resume(int64_t ns)
{
    std::lock_guard lock(m_mutex);
    if (!m_openSince)
        return;
    if (m_stepNs > 0 && ns > *m_openSince)
        ns = *m_openSince + (ns - *m_openSince) / m_stepNs * m_stepNs;
    // A pause shorter than one step rounds to zero and is not kept, so every stored range is
    // non-empty.
    if (ns > *m_openSince)
        m_closed.emplace_back(*m_openSince, ns);
    m_openSince.reset();
}

bool PauseTimeline::isPaused() const
{
    std::lock_guard lock(m_mutex);
    return m_openSince.has_value();
}

std::optional<int64_t> PauseTimeline::mapLocked(int64_t ns) const
{
    int64_t shift = 0;
    for (const auto& [start, end] : m_closed) {
        // Example: with closed [10, 20), a capture at 25 maps to 15 and one at 15 maps to nothing.
        if (ns >= end)
            shift += end - start;
        else if (ns >= start)
            return std::nullopt;
    }
    if (m_openSince && ns >= *m_openSince)
        return std::nullopt;
    return ns - shift;
}

std::optional<int64_t> PauseTimeline::map(int64_t ns) const
{
    std::lock_guard lock(m_mutex);
    return mapLocked(ns);
}

int64_t PauseTimeline::endTime(int64_t ns) const
{
    std::lock_guard lock(m_mutex);
    // A stop inside the open pause ends at that pause's start.
    if (m_openSince && ns > *m_openSince)
        ns = *m_openSince;
    // A stop at the instant a pause ended maps like the first sample after it.
    for (const auto& [start, end] : m_closed)
        if (ns >= start && ns < end)
            ns = start;
    int64_t shift = 0;
    for (const auto& [start, end] : m_closed)
        if (ns >= end)
            shift += end - start;
    return ns - shift;
}

int64_t PauseTimeline::pausedNs() const
{
    std::lock_guard lock(m_mutex);
    int64_t total = 0;
    // The open pause is not counted until resume() closes it.
    for (const auto& [start, end] : m_closed)
        total += end - start;
    return total;
}

} // namespace daderuz::record
