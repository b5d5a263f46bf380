// The process clock of the capture layer: CLOCK_MONOTONIC in nanoseconds,
// the clock every frame, audio buffer and input event is stamped on.
// std::chrono::steady_clock reads the same clock on Linux, so deadlines can be
// handed to condition variables. Thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>

namespace daderuz::platform {

inline int64_t processClockNowNs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

inline std::chrono::steady_clock::time_point processClockTimePoint(int64_t ns)
{
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(ns));
}

} // namespace daderuz::platform
