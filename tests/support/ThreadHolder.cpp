// The child that holds threads for ThreadHold (ThreadHold.h), a program of
// its own so that starting it copies nothing of the test's process (a fork
// of a large test program cost tens of milliseconds and slowed its threads
// for longer). Arguments: how long to hold, in milliseconds (-1: until let
// go), then the ids of the threads. File 3 is the pipe whose closing lets
// them go; on file 4 it writes how the stopping went: an int, 0 or the
// errno of the first thread it could not stop.
#include <poll.h>
#include <sys/ptrace.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kLetGoFile = 3;
constexpr int kStoppedFile = 4;

int64_t monotonicMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const int64_t limitMs = std::atoll(argv[1]);
    std::vector<pid_t> tids;
    for (int i = 2; i < argc; ++i)
        tids.push_back(static_cast<pid_t>(std::atol(argv[i])));
    int failed = 0;
    for (const pid_t tid : tids) {
        int status = 0;
        errno = 0;
        if (::ptrace(PTRACE_SEIZE, tid, nullptr, nullptr) != 0 || ::ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr) != 0 ||
            ::waitpid(tid, &status, __WALL) != tid) {
            failed = errno != 0 ? errno : EINVAL;
            break;
        }
    }
    (void)!::write(kStoppedFile, &failed, sizeof failed);
    ::close(kStoppedFile);
    if (failed == 0) {
        // Closed (the test let go or ended), failed, or the time up.
        const int64_t until = limitMs >= 0 ? monotonicMs() + limitMs : -1;
        pollfd letGo{kLetGoFile, POLLIN, 0};
        while (::poll(&letGo, 1, until < 0 ? -1 : static_cast<int>(std::max<int64_t>(0, until - monotonicMs()))) < 0 &&
               errno == EINTR) {
        }
    }
    for (const pid_t tid : tids)
        ::ptrace(PTRACE_DETACH, tid, nullptr, nullptr);
    return 0;
}
