// A folder of log files, written one line at a time.
//
// A new file is started once the current one is `period` old (86,400 s for
// every log of the application), and at most `maxFiles` files are kept: the
// oldest beyond that are deleted when a file is started. Files are named
// "<prefix> yyyy-MM-dd--HH-mm-ss-SSS.log" after the UTC time they were started,
// so that sorting the names sorts them by age and the last one is the newest.
// A new sink goes on writing into the newest file of its folder while that file
// is younger than the period, so that restarting the application does not start
// a file each time. Other files in the folder are never touched.
//
// The file is opened on the first line, not before; the folder is made (mode
// 0700) when it is missing. Lines are appended with one write() each on a file
// opened with O_APPEND, so two processes may share a folder without tearing
// lines. A failure (folder or file cannot be made or written) drops the line:
// logging never fails its caller.
//
// Thread-safe. The clock is injectable so tests can age the files.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace daderuz::base {

class RollingFileSink {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    static constexpr std::chrono::seconds kRollingPeriod{86'400};
    static constexpr const char* kDefaultPrefix = "Daderuz";

    // `clock` defaults to the system clock.
    RollingFileSink(std::filesystem::path folder, std::size_t maxFiles, Clock clock = {},
                    std::chrono::seconds period = kRollingPeriod, std::string prefix = kDefaultPrefix);
    ~RollingFileSink();

    RollingFileSink(const RollingFileSink&) = delete;
    RollingFileSink& operator=(const RollingFileSink&) = delete;

    // Appends `line` and a line end to the current file, starting a new file
    // first when the current one has reached the period.
    void write(std::string_view line);

    // Closes the current file; a later write opens one again.
    void close();

    [[nodiscard]] const std::filesystem::path& folder() const { return m_folder; }
    [[nodiscard]] std::size_t maxFiles() const { return m_maxFiles; }
    // The file written last; empty before the first line.
    [[nodiscard]] std::filesystem::path currentFile() const;
    // This sink's files in the folder, oldest first.
    [[nodiscard]] std::vector<std::filesystem::path> logFiles() const;

    // The name of a file started at `time`.
    [[nodiscard]] std::string fileNameFor(std::chrono::system_clock::time_point time) const;

private:
    void openLocked(std::chrono::system_clock::time_point now);
    void startFileLocked(std::chrono::system_clock::time_point now);
    void pruneLocked();
    void closeLocked();

    const std::filesystem::path m_folder;
    const std::size_t m_maxFiles;
    const Clock m_clock;
    const std::chrono::seconds m_period;
    const std::string m_prefix;

    mutable std::mutex m_mutex;
    int m_fd = -1;                                      // guarded by m_mutex
    std::filesystem::path m_current;                    // guarded by m_mutex
    std::chrono::system_clock::time_point m_startedAt;  // guarded by m_mutex
};

} // namespace daderuz::base
