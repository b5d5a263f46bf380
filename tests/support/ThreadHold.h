// Holds threads of this process, found by their names, as a starved or
// descheduled thread is held: a child process (dz_thread_holder, started
// without a copy of this one) seizes each with ptrace and keeps it stopped
// wherever it was (waiting for a server's answer, inside a callback, holding
// a lock) until release(), or until the time given to the hold is up. A
// signal of the test's own would not do for every thread: PulseAudio's loop
// threads block every signal. When the test program ends, however it ends,
// the child sees its pipe close and lets go; when the child ends, the kernel
// lets go. Nothing in the product knows of the test.
//
// One hold at a time; from one thread (the test's).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace daderuz::test {

class ThreadHold {
public:
    ThreadHold() = default;
    ~ThreadHold() { release(); }
    ThreadHold(const ThreadHold&) = delete;
    ThreadHold& operator=(const ThreadHold&) = delete;

    // Holds every thread named by `names` (a hold still on ends first), until
    // release() or, given `limit`, for that long at most: the child then lets
    // go by itself while the caller goes on. How many threads, once each is
    // stopped; 0 when none is found or one cannot be stopped (failure() says
    // why).
    int hold(const std::vector<std::string>& names, std::optional<std::chrono::milliseconds> limit = std::nullopt);

    // Why the last hold() stopped nothing.
    [[nodiscard]] const std::string& failure() const { return m_failure; }

    // Lets the held threads go on (now, or at once if the hold's time is up).
    void release();

private:
    pid_t m_child = -1;
    int m_letGo = -1;
    std::string m_failure;
};

} // namespace daderuz::test
