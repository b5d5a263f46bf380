// A project's own log: a rolling folder of files inside the project folder.
//
// Made by ProjectLogger, never directly. A message logged through a sink (the
// PLOG* macros) goes to the system log, the application log and this sink's
// files; after close() it goes to the system log and the application log only.
// Messages already on their way when the sink closes still reach its files;
// the file is closed once they have.
//
// Thread-safe.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

namespace spdlog {
class logger;
}

namespace daderuz::base {

class RollingFileSink;

class ProjectLogSink {
public:
    ~ProjectLogSink();

    ProjectLogSink(const ProjectLogSink&) = delete;
    ProjectLogSink& operator=(const ProjectLogSink&) = delete;

    // The project's display name it is cached under; empty for an uncached sink.
    [[nodiscard]] const std::string& displayName() const { return m_displayName; }
    // The folder of its files.
    [[nodiscard]] const std::filesystem::path& logFolder() const;
    // The file written last; empty before the first line.
    [[nodiscard]] std::filesystem::path currentFile() const;

    // Stops writing into the project's files. Idempotent.
    void close();
    [[nodiscard]] bool isClosed() const;

private:
    friend class ProjectLogger;

    ProjectLogSink(std::string displayName, std::shared_ptr<RollingFileSink> file,
                   std::shared_ptr<spdlog::logger> logger);

    // The route of this sink's messages; null once closed.
    [[nodiscard]] std::shared_ptr<spdlog::logger> logger() const;

    const std::string m_displayName;
    const std::shared_ptr<RollingFileSink> m_file;
    mutable std::mutex m_mutex;
    std::shared_ptr<spdlog::logger> m_logger; // guarded by m_mutex
};

} // namespace daderuz::base
