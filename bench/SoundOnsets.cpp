// bench_sound_onsets <rate>: where the test tone's bursts begin in a sound,
// for bench/record to judge the recorder's sound against a copy taken beside
// it (parec) on the process clock.
//
// Reads mono 32-bit float samples at <rate> from standard input until it
// ends and prints, at the end:
//   origin <ns>   the process clock (CLOCK_MONOTONIC) of sample 0, had the
//                 samples come as they were made: the earliest of "the time a
//                 read returned, less the time of the samples read so far"
//                 (each read bounds how late the samples came; the least
//                 delayed read tells the most), for a live copy;
//   onset <n>     for each burst: the first sample whose magnitude reaches
//                 half the tone's (0.25) after at least 30 ms below it.
// Both the live copy and a decoded recording go through the same rule, so
// how a burst's first period lies against the threshold cancels out.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>
#include <vector>

namespace {

int64_t monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

constexpr float kThreshold = 0.25f;

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || std::atoi(argv[1]) <= 0) {
        std::fprintf(stderr, "usage: bench_sound_onsets <rate> <raw mono float samples\n");
        return 2;
    }
    const double rate = std::atoi(argv[1]);
    const auto quietRun = static_cast<int64_t>(rate * 0.030);
    std::vector<float> buffer(4096);
    std::vector<int64_t> onsets;
    int64_t total = 0;
    int64_t quiet = quietRun; // the sound begins as after silence
    double origin = 1e300;
    size_t carried = 0; // bytes of a sample split between two reads
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, reinterpret_cast<char*>(buffer.data()) + carried,
                                 buffer.size() * sizeof(float) - carried);
        if (n <= 0)
            break;
        const int64_t readNs = monotonicNs();
        const size_t bytes = carried + static_cast<size_t>(n);
        const size_t samples = bytes / sizeof(float);
        for (size_t i = 0; i < samples; ++i, ++total) {
            if (std::fabs(buffer[i]) >= kThreshold) {
                if (quiet >= quietRun)
                    onsets.push_back(total);
                quiet = 0;
            } else {
                ++quiet;
            }
        }
        origin = std::min(origin, static_cast<double>(readNs) - static_cast<double>(total) * 1e9 / rate);
        carried = bytes - samples * sizeof(float);
        if (carried > 0)
            std::copy_n(reinterpret_cast<char*>(buffer.data()) + samples * sizeof(float), carried,
                        reinterpret_cast<char*>(buffer.data()));
    }
    std::printf("origin %.0f\n", origin < 1e299 ? origin : 0.0);
    for (const int64_t onset : onsets)
        std::printf("onset %lld\n", static_cast<long long>(onset));
    return 0;
}
