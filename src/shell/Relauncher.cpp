#include "shell/Relauncher.h"

#include "base/Log.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace daderuz::shell {

namespace {

// Runs in the forked child: only async-signal-safe calls from here on.
[[noreturn]] void waitAndExec(int parentFd, const char* path, char* const argv[])
{
    // Out of the application's session, so closing its terminal or process
    // group does not take the waiter along.
    setsid();
    pollfd waiting{parentFd, POLLIN, 0};
    int rc = 0;
    do {
        rc = poll(&waiting, 1, kWaitLimitSec * 1000);
    } while (rc < 0 && errno == EINTR);
    if (rc <= 0)
        _exit(1); // the application did not exit in time: start nothing
    close(parentFd);
    // Nothing of the old process but the standard streams reaches the new one.
    close_range(3, ~0U, 0);
    execv(path, argv);
    _exit(127);
}

} // namespace

bool relaunch(const QString& executable, const QStringList& arguments)
{
    const QFileInfo info(executable);
    if (!info.isFile() || !info.isExecutable()) {
        LOGE("Cannot restart: {} is not an executable file", executable.toStdString());
        return false;
    }

    // Everything the child needs is built before the fork.
    std::vector<std::string> strings;
    strings.reserve(static_cast<size_t>(arguments.size()) + 1);
    strings.push_back(info.absoluteFilePath().toStdString());
    for (const QString& argument : arguments)
        strings.push_back(argument.toStdString());
    std::vector<char*> argv;
    argv.reserve(strings.size() + 1);
    for (std::string& s : strings)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    const int parentFd = static_cast<int>(syscall(SYS_pidfd_open, getpid(), 0));
    if (parentFd < 0) {
        LOGE("Cannot restart: no process descriptor ({})", std::strerror(errno));
        return false;
    }
    const pid_t child = fork();
    if (child < 0) {
        const int error = errno;
        close(parentFd);
        LOGE("Cannot restart: fork failed ({})", std::strerror(error));
        return false;
    }
    if (child == 0)
        waitAndExec(parentFd, argv.front(), argv.data());
    close(parentFd);
    LOGI("Restart prepared: {} starts once this process has exited", strings.front());
    return true;
}

QString currentExecutable()
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
}

} // namespace daderuz::shell
