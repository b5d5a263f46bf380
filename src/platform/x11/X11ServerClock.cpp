#include "platform/x11/X11ServerClock.h"

#include <algorithm>

namespace daderuz::platform::x11 {

namespace {

constexpr int64_t kNsPerMs = 1'000'000;

} // namespace

int64_t X11ServerClock::unwrap(uint32_t serverMs, int64_t nearNs) const
{
    if (!m_tie)
        return static_cast<int64_t>(serverMs) * kNsPerMs;
    // The server time expected at `nearNs`, and the 32-bit count's nearest
    // value to it: a wrap between the two is taken in stride.
    const int64_t expectedMs = (m_lastServerNs + (nearNs - m_lastAtNs)) / kNsPerMs;
    const auto step = static_cast<int32_t>(serverMs - static_cast<uint32_t>(expectedMs));
    return (expectedMs + step) * kNsPerMs;
}

X11ServerClock::Tie X11ServerClock::aged(int64_t nowNs) const
{
    Tie t = *m_tie;
    const int64_t drift = std::max<int64_t>(0, nowNs - t.atNs) / 1'000'000 * kDriftPpm;
    t.lowNs -= drift;
    t.highNs += drift;
    return t;
}

void X11ServerClock::addRoundTrip(int64_t sentNs, int64_t answeredNs, uint32_t serverMs)
{
    if (answeredNs < sentNs)
        return;
    const int64_t serverNs = unwrap(serverMs, answeredNs);
    const Tie fresh{sentNs - serverNs - kGrainNs, answeredNs - serverNs, answeredNs};
    m_lastServerNs = serverNs;
    m_lastAtNs = answeredNs;
    if (!m_tie) {
        m_tie = fresh;
        return;
    }
    const Tie kept = aged(answeredNs);
    if (fresh.highNs < kept.lowNs || fresh.lowNs > kept.highNs) {
        // The server's clock was set, or jumped: the old tie says nothing.
        ++m_jumps;
        m_tie = fresh;
        return;
    }
    if (fresh.highNs - fresh.lowNs <= kept.highNs - kept.lowNs)
        m_tie = fresh;
}

std::optional<int64_t> X11ServerClock::toProcessTime(uint32_t serverMs, int64_t sentNs, int64_t answeredNs)
{
    if (!m_tie)
        return std::nullopt;
    const Tie t = aged(answeredNs);
    // The server read its clock at most a grain after it carried the
    // request out, and the offset is at most the window's top.
    const int64_t latest = unwrap(serverMs, answeredNs) + kGrainNs + t.highNs;
    // Sound ties never leave the request's own span except by the
    // stamp's lean to the late side.
    if (latest < sentNs || latest > answeredNs + (t.highNs - t.lowNs) + kGrainNs)
        ++m_outside;
    return std::clamp(latest, sentNs, answeredNs);
}

std::optional<int64_t> X11ServerClock::widthNs(int64_t nowNs) const
{
    if (!m_tie)
        return std::nullopt;
    const Tie t = aged(nowNs);
    return t.highNs - t.lowNs;
}

} // namespace daderuz::platform::x11
