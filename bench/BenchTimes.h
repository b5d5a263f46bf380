// The clocks of the whole-job timings: the process's CPU seconds (all its
// threads) and the wall clock.
#pragma once

#include <sys/resource.h>

#include <chrono>

namespace daderuz::bench {

inline double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto sec = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return sec(usage.ru_utime) + sec(usage.ru_stime);
}

inline double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace daderuz::bench
