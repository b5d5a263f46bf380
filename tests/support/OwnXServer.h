// An X server of the test's own: Xvfb on a free display number (chosen by
// the server through -displayfd), so tests that move the pointer or change
// the cursor disturb no other test program running at the same time.
//
// start() launches it (1920×1080×24, -noreset) and points DISPLAY of this
// process at it; the destructor ends it and restores DISPLAY. Helper
// processes started with startProcess() get the same environment and are
// ended (by their pid) with the server. Not thread-safe: the test's thread.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace daderuz::test {

class OwnXServer {
public:
    OwnXServer() = default;
    ~OwnXServer();
    OwnXServer(const OwnXServer&) = delete;
    OwnXServer& operator=(const OwnXServer&) = delete;

    // False (with the reason) when Xvfb cannot be started.
    bool start(std::string* error = nullptr);
    [[nodiscard]] const std::string& display() const { return m_display; }

    // Starts `argv` in the background; when `waitForPrefix` is given, waits
    // (up to 10 s) until the process prints a line beginning with it, handed
    // back in `line`. Returns its pid, or -1.
    pid_t startProcess(const std::vector<std::string>& argv, const std::string& waitForPrefix = {},
                       std::string* line = nullptr);
    // Ends one process started above.
    void stopProcess(pid_t pid);
    // Kills the server itself (the processes stay until the destructor).
    void killServer();

private:
    pid_t m_server = -1;
    std::string m_display;
    std::string m_oldDisplay;
    bool m_hadDisplay = false;
    std::vector<pid_t> m_processes;
};

} // namespace daderuz::test
