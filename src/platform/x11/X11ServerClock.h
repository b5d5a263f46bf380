// Ties the X server's time to the process clock, so that the screen capture
// can stamp a picture with the moment the server took it rather than the
// moment its thread got the answer (which a starved thread takes late).
//
// The server stamps the events a request makes (a PropertyNotify) with its
// own time in milliseconds, a 32-bit count that wraps every 49.7 days. On
// Xorg and Xvfb that is CLOCK_MONOTONIC (or its coarse form) in
// milliseconds, but nothing here relies on it: each round trip sent at
// `sentNs` and answered at `answeredNs` (process clock) around a request the
// server carried out at server time T tells that the offset between the two
// clocks (process time less server time) lies in
//   [sentNs - (T + grain), answeredNs - T],
// grain being the server time's resolution. The tie kept is that of the
// round trip with the narrowest such window; it widens with its age by a
// drift allowance, so a fresh round trip replaces it as soon as it is
// narrower, and one whose window misses the kept one (the server's clock was
// set or jumped) replaces it at once.
//
// A server time is turned into the latest process time its window allows:
// a picture is never stamped before the server took it, and at most the
// window's width (a round trip, the grain and the drift) after it. Not
// thread-safe: the capture thread alone uses it.
#pragma once

#include <cstdint>
#include <optional>

namespace daderuz::platform::x11 {

class X11ServerClock {
public:
    // The server time's resolution: a millisecond, and as much again for a
    // coarse clock read between its ticks.
    static constexpr int64_t kGrainNs = 2'000'000;
    // How fast the two clocks may drift apart: 500 ppm, as far as NTP slews.
    static constexpr int64_t kDriftPpm = 500;
    // A round trip narrower than this needs no new one just for the tie.
    static constexpr int64_t kGoodWidthNs = kGrainNs + 500'000;

    // A round trip around a request the server carried out at `serverMs`.
    void addRoundTrip(int64_t sentNs, int64_t answeredNs, uint32_t serverMs);

    // The process time of server time `serverMs` of a request sent at
    // `sentNs` and answered at `answeredNs`: the latest the tie allows,
    // within [sentNs, answeredNs]. None before the first round trip.
    [[nodiscard]] std::optional<int64_t> toProcessTime(uint32_t serverMs, int64_t sentNs, int64_t answeredNs);

    // The width of the tie's window now (none before the first round trip):
    // how late a stamp may come at most, beside the request's own span.
    [[nodiscard]] std::optional<int64_t> widthNs(int64_t nowNs) const;
    // Times the kept tie was dropped for a round trip that contradicted it,
    // and times a server time fell outside its request's own span.
    [[nodiscard]] int jumps() const { return m_jumps; }
    [[nodiscard]] int outside() const { return m_outside; }

private:
    // Server time in nanoseconds, unwrapped near the process time `nearNs`.
    [[nodiscard]] int64_t unwrap(uint32_t serverMs, int64_t nearNs) const;

    struct Tie {
        int64_t lowNs = 0;  // the offset's window at `atNs`
        int64_t highNs = 0;
        int64_t atNs = 0;   // process time of the round trip's answer
    };
    // The kept window widened by its age.
    [[nodiscard]] Tie aged(int64_t nowNs) const;

    std::optional<Tie> m_tie;
    // The last server time seen, unwrapped, and the process time it was
    // seen at: the reference for unwrapping the next one.
    int64_t m_lastServerNs = 0;
    int64_t m_lastAtNs = 0;
    int m_jumps = 0;
    int m_outside = 0;
};

} // namespace daderuz::platform::x11
