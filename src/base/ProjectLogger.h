// The owner of every log sink of the application.
//
// Made on the first log call (ProjectLogger::shared()) and kept for the life
// of the process. Making it, in this order: registers the system log (syslog;
// a machine without one is no error), makes the application log in
// $XDG_DATA_HOME/Daderuz/Logs (printing "logsDir: <path>" to standard output;
// when that folder cannot be made, a private folder $XDG_CACHE_HOME/Daderuz/Logs
// with 7 files stands in, after "错误：创建系统日志目录失败: ..." on standard
// output), and sets the global level to error, warning and info (7).
//
// Routing: every message goes to the system log and the application log; a
// message logged through a project's sink goes to that project's files besides.
// Delivery is asynchronous, on one "log" thread in the order the messages were
// made; flush() waits until everything logged so far is written.
//
// Project sinks are cached by the project's display name until release() closes
// them. Thread-safe throughout.
#pragma once

#include "base/Log.h"
#include "base/ProjectLogSink.h"
#include "base/RollingFileSink.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace daderuz::base {

class ProjectLogger {
public:
    static constexpr int kGlobalLevel = 7;
    static constexpr std::size_t kApplicationLogFiles = 31;
    static constexpr std::size_t kFallbackLogFiles = 7;
    static constexpr std::size_t kProjectLogFiles = 100;

    static ProjectLogger& shared();

    ProjectLogger(const ProjectLogger&) = delete;
    ProjectLogger& operator=(const ProjectLogger&) = delete;

    // The application log's files.
    [[nodiscard]] const RollingFileSink& systemLogger() const { return *m_systemLogger; }

    // The sink of the project with this display name, writing into `logFolder`
    // (made, mode 0700, at the first line when missing): the cached one, or a
    // new one that is cached. The cache is keyed by the name alone.
    [[nodiscard]] ProjectLogSinkPtr projectLogger(const std::string& displayName,
                                                  const std::filesystem::path& logFolder);

    // A new sink over `logFolder` that is not cached, for a project whose
    // display name cannot be known.
    [[nodiscard]] ProjectLogSinkPtr makeProjectSink(const std::filesystem::path& logFolder);

    // Closes the cached sink of this display name and removes it from the
    // cache; its holders then log to the application log only. No-op when
    // nothing is cached under the name.
    void release(const std::string& displayName);

    // The sink cached under this display name, or null.
    [[nodiscard]] ProjectLogSinkPtr cachedLogger(const std::string& displayName) const;

    // Hands one message to the sinks; see log::write.
    void deliver(int flag, const ProjectLogSink* project, const char* file, const char* function, int line,
                 std::string_view text);

    // Waits until every message handed over before the call is written, at most
    // `limit`; false when the time ran out.
    bool flush(std::chrono::milliseconds limit);

    // $XDG_DATA_HOME/Daderuz/Logs, and the private stand-in in the cache folder.
    [[nodiscard]] static std::filesystem::path applicationLogsDirectory();
    [[nodiscard]] static std::filesystem::path fallbackLogsDirectory();

private:
    ProjectLogger();
    ~ProjectLogger() = delete; // kept for the life of the process, so logging works until exit

    struct Backend;
    [[nodiscard]] ProjectLogSinkPtr makeSink(std::string displayName, const std::filesystem::path& logFolder);

    std::unique_ptr<Backend> m_backend;
    std::shared_ptr<RollingFileSink> m_systemLogger;

    mutable std::mutex m_cacheMutex;
    std::map<std::string, ProjectLogSinkPtr, std::less<>> m_loggerCache; // guarded by m_cacheMutex
};

} // namespace daderuz::base
