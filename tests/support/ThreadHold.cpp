/*
 * Holds threads of this process, found by name in /proc/self/task, by spawning the holder program
 * with their ids and two pipes as its files 3 and 4. hold() blocks until the holder reports on the
 * stopped pipe whether every thread was stopped. It then keeps the child's pid and the write end
 * of the let-go pipe, which release() closes before reaping the child. hold() releases any earlier
 * hold first.
 */
#include "support/ThreadHold.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

extern char** environ;

namespace daderuz::test {

int ThreadHold::hold(const std::vector<std::string>& names, std::optional<std::chrono::milliseconds> limit)
{
    release();
    std::vector<std::string> arguments{DZ_THREAD_HOLDER, std::to_string(limit ? limit->count() : -1)};
    std::error_code ec;
    // With the error code, an unreadable /proc yields no threads instead of throwing, and hold()
    // then reports none found.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && std::ranges::find(names, name) != names.end())
            arguments.push_back(task.path().filename().string());
    }
    // The holder's path and the limit (-1 for none) take the first two arguments; the rest are
    // thread ids.
    const int found = static_cast<int>(arguments.size()) - 2;
    m_failure = found == 0 ? "no thread of those names" : "";
    if (found == 0)
        return 0;
    int letGo[2];
    int stopped[2];
    if (::pipe2(letGo, O_CLOEXEC) != 0) {
        m_failure = std::string("pipe: ") + std::strerror(errno);
        return 0;
    }
    if (::pipe2(stopped, O_CLOEXEC) != 0) {
        m_failure = std::string("pipe: ") + std::strerror(errno);
        ::close(letGo[0]);
        ::close(letGo[1]);
        return 0;
    }
    // Where the kernel lets a process trace only its descendants (Yama), the
    // holder needs this process's leave.
    ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
    // The holder's files 3 and 4 (ThreadHolder.cpp); nothing else of ours.
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // Both pipes are close-on-exec, but copies made by dup2 are not, so only these two ends reach
    // the holder, as its files 3 and 4.
    posix_spawn_file_actions_adddup2(&files, letGo[0], 3);
    posix_spawn_file_actions_adddup2(&files, stopped[1], 4);
    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = -1;
    const int spawned = ::posix_spawn(&child, DZ_THREAD_HOLDER, &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    ::close(letGo[0]);
    ::close(stopped[1]);
    if (spawned != 0) {
        m_failure = std::string("the holder did not start: ") + std::strerror(spawned);
        ::close(letGo[1]);
        ::close(stopped[0]);
        return 0;
    }
    m_child = child;
    m_letGo = letGo[1];
    int failed = 0;
    ssize_t got = -1;
    // Our write end of the stopped pipe is already closed, so a holder that dies before writing
    // gives end of file here (got 0) instead of a block.
    while ((got = ::read(stopped[0], &failed, sizeof failed)) < 0 && errno == EINTR) {
    }
    ::close(stopped[0]);
    if (got != static_cast<ssize_t>(sizeof failed))
        m_failure = "the holder ended before it told how the stopping went";
    else if (failed != 0)
        m_failure = std::string("ptrace: ") + std::strerror(failed);
    if (!m_failure.empty()) {
        release();
        return 0;
    }
    return found;
}

void ThreadHold::release()
{
    if (m_child <= 0)
        return;
    ::close(m_letGo);
    int status = 0;
    // Closing m_letGo ends the holder's wait, and it detaches the threads before exiting. The wait
    // is retried on EINTR so that the child is always reaped.
    while (::waitpid(m_child, &status, 0) < 0 && errno == EINTR) {
    }
    m_child = -1;
    m_letGo = -1;
}

} // namespace daderuz::test
