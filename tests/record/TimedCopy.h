// A copy of a source that knows when its sound was made (TimedCopy), and
// where a recorded track's sound stands against it (msAgainstMade): the
// truth for where sound after a gap stands against sound before it.
#pragma once

#include "base/Clock.h"
#include "support/ToneCheck.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace daderuz::test {

// A copy of a source that knows when its sound was made, on the process
// clock: a parec reading it, each of its reads timed as it reaches us. The
// samples of a copy run on the sink's own clock, which is not ours: the null
// sinks here make 40-45 ppm more sound than CLOCK_MONOTONIC says while the
// tone's player keeps its deep buffer (a 100 ms buffer: none), which over a
// reader held 27-30 s moved the copy 1.1-1.6 ms against any sound placed by
// the clock. So a place in the recording is held against when the copy's
// same sound was made, not against the copy's own time line.
class TimedCopy {
public:
    TimedCopy() = default;
    TimedCopy(const TimedCopy&) = delete;
    TimedCopy& operator=(const TimedCopy&) = delete;
    ~TimedCopy() { stop(); }

    bool start(const std::string& source, int rate)
    {
        m_rate = rate;
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        const std::string rateArg = "--rate=" + std::to_string(rate);
        const char* argv[] = {"parec", "-d", source.c_str(), "--format=s16le", rateArg.c_str(), "--channels=1",
                              "--raw", "--latency-msec=10", nullptr};
        const int spawned =
            posix_spawnp(&m_pid, "parec", &actions, nullptr, const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (spawned != 0) {
            ::close(fds[0]);
            m_pid = -1;
            return false;
        }
        m_thread = std::thread([this, fd = fds[0]] {
            std::vector<char> buffer(1 << 16);
            for (;;) {
                const ssize_t n = ::read(fd, buffer.data(), buffer.size());
                if (n <= 0)
                    break;
                const int64_t now = base::nowNs();
                const std::lock_guard lock(m_mutex);
                m_bytes.insert(m_bytes.end(), buffer.begin(), buffer.begin() + n);
                m_reads.push_back({now, static_cast<int64_t>(m_bytes.size() / 2)});
            }
            ::close(fd);
        });
        return true;
    }

    void stop()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
        if (m_thread.joinable())
            m_thread.join();
    }

    // The copy (once stopped).
    [[nodiscard]] std::vector<float> samples() const
    {
        std::vector<float> out(m_bytes.size() / 2);
        for (size_t n = 0; n < out.size(); ++n) {
            int16_t v = 0;
            std::memcpy(&v, m_bytes.data() + 2 * n, 2);
            out[n] = static_cast<float>(v) / 32768.0f;
        }
        return out;
    }

    // When the copy's sample `at` was made, on the process clock (once
    // stopped): no later than any read within a second of it, less the
    // sound that read brought after it (or plus the sound between the
    // read's last sample and it), in the stretch where the sound came
    // without a stop (a read more than 50 ms later than the sound before
    // it says: a suspended sink). The least of those bounds; none where no
    // read places it.
    [[nodiscard]] std::optional<int64_t> madeNs(int64_t at) const
    {
        const auto soundNs = [&](int64_t frames) { return frames * 1'000'000'000 / m_rate; };
        const auto lag = [&](size_t k) { return m_reads[k].ns - soundNs(m_reads[k].frames); };
        size_t first = 0;
        while (first < m_reads.size() && m_reads[first].frames <= at)
            ++first;
        if (first == m_reads.size())
            return std::nullopt;
        std::optional<int64_t> least;
        const auto bound = [&](size_t k) {
            const int64_t ns = m_reads[k].ns - soundNs(m_reads[k].frames - at);
            least = least ? std::min(*least, ns) : ns;
        };
        for (size_t k = first; k < m_reads.size() && m_reads[k].frames - at <= m_rate; ++k) {
            if (k > first && lag(k) - lag(k - 1) > 50'000'000)
                break;
            bound(k);
        }
        for (size_t k = first; k > 0 && at - m_reads[k - 1].frames <= m_rate; --k) {
            if (lag(k) - lag(k - 1) > 50'000'000)
                break;
            bound(k - 1);
        }
        return least;
    }

private:
    struct Read {
        int64_t ns;
        int64_t frames; // of the copy, after it
    };
    int m_rate = 48000;
    pid_t m_pid = -1;
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<char> m_bytes;
    std::vector<Read> m_reads;
};

// Where the track's sound at `atSec` (track time) stands against when the
// copy's same sound was made, in ms: its place in the movie, on the process
// clock, less that. A recording stamps its sound at the time it was made
// less a steady delay; where it stands after a gap, less where it stood
// before it, is what the gap moved it (the sink's clock left out). Empty
// where the tone cannot be placed.
inline std::optional<double> msAgainstMade(const std::vector<float>& track, const std::vector<float>& copy,
                                    const TimedCopy& timed, int rate, double atSec, int64_t movieStartNs)
{
    constexpr double kSpanSec = 0.2;
    const test::TestTone tone;
    const auto inTrack = test::toneOffsetAt(track, rate, atSec, kSpanSec);
    if (!inTrack)
        return std::nullopt;
    const double toneSec = atSec + *inTrack;
    const int64_t wallNs = movieStartNs + static_cast<int64_t>(atSec * 1e9);
    // The copy's sound of that moment on the clock, then the same tone near
    // it (within half a lap).
    int64_t lo = 0;
    int64_t hi = static_cast<int64_t>(copy.size()) - 1;
    while (hi - lo > 1) {
        const int64_t mid = (lo + hi) / 2;
        const auto made = timed.madeNs(mid);
        if (!made)
            return std::nullopt;
        (*made < wallNs ? lo : hi) = mid;
    }
    const int64_t guess = lo;
    double copySec = static_cast<double>(guess) / rate;
    for (int refine = 0; refine < 2; ++refine) {
        const auto inCopy = test::toneOffsetAt(copy, rate, copySec, kSpanSec);
        if (!inCopy)
            return std::nullopt;
        double apart = std::fmod(toneSec - (copySec + *inCopy), tone.sweepLapSec);
        if (apart > tone.sweepLapSec / 2)
            apart -= tone.sweepLapSec;
        if (apart < -tone.sweepLapSec / 2)
            apart += tone.sweepLapSec;
        copySec += apart;
    }
    const auto made = timed.madeNs(static_cast<int64_t>(std::llround(copySec * rate)));
    if (!made)
        return std::nullopt;
    return static_cast<double>(wallNs - *made) / 1e6;
}

} // namespace daderuz::test
