#include "support/OwnXServer.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace daderuz::test {

namespace {

// Reads a line from `fd` within `timeoutMs`.
bool readLine(int fd, std::string* line, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    line->clear();
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (::poll(&p, 1, static_cast<int>(std::max<long>(1, left.count()))) <= 0)
            continue;
        char c = 0;
        if (::read(fd, &c, 1) != 1)
            return false;
        if (c == '\n')
            return true;
        line->push_back(c);
    }
    return false;
}

// Everything the child needs is made before fork(): only async-signal-safe
// calls run between fork() and exec.
pid_t spawn(const std::vector<std::string>& argv, int stdoutFd)
{
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (stdoutFd >= 0)
            ::dup2(stdoutFd, 1);
        const int devnull = ::open("/dev/null", O_RDWR);
        if (stdoutFd < 0)
            ::dup2(devnull, 1);
        ::dup2(devnull, 2);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    return pid;
}

void endProcess(pid_t pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 50; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

} // namespace

OwnXServer::~OwnXServer()
{
    for (pid_t p : m_processes)
        endProcess(p);
    killServer();
    if (m_hadDisplay)
        ::setenv("DISPLAY", m_oldDisplay.c_str(), 1);
    else
        ::unsetenv("DISPLAY");
}

bool OwnXServer::start(std::string* error)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return false;
    const std::string fd = std::to_string(fds[1]);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const int devnull = ::open("/dev/null", O_RDWR);
        ::dup2(devnull, 1);
        ::dup2(devnull, 2);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
                 "-noreset", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    const bool ok = pid > 0 && readLine(fds[0], &number, 10000) && !number.empty();
    ::close(fds[0]);
    if (!ok) {
        if (pid > 0)
            endProcess(pid);
        if (error)
            *error = "Xvfb did not start";
        return false;
    }
    m_server = pid;
    m_display = ":" + number;
    if (const char* d = std::getenv("DISPLAY")) {
        m_hadDisplay = true;
        m_oldDisplay = d;
    }
    ::setenv("DISPLAY", m_display.c_str(), 1);
    return true;
}

pid_t OwnXServer::startProcess(const std::vector<std::string>& argv, const std::string& waitForPrefix,
                               std::string* seenLine)
{
    int fds[2] = {-1, -1};
    if (!waitForPrefix.empty() && ::pipe(fds) != 0)
        return -1;
    const pid_t pid = spawn(argv, fds[1]);
    if (pid <= 0)
        return -1;
    m_processes.push_back(pid);
    if (waitForPrefix.empty())
        return pid;
    ::close(fds[1]);
    std::string line;
    bool seen = false;
    while (readLine(fds[0], &line, 10000))
        if (line.starts_with(waitForPrefix)) {
            seen = true;
            if (seenLine)
                *seenLine = line;
            break;
        }
    ::close(fds[0]);
    return seen ? pid : -1;
}

void OwnXServer::stopProcess(pid_t pid)
{
    std::erase(m_processes, pid);
    endProcess(pid);
}

void OwnXServer::killServer()
{
    endProcess(m_server);
    m_server = -1;
}

} // namespace daderuz::test
