#include "base/ProjectLogSink.h"

#include "base/RollingFileSink.h"

#include <spdlog/logger.h>

namespace daderuz::base {

ProjectLogSink::ProjectLogSink(std::string displayName, std::shared_ptr<RollingFileSink> file,
                               std::shared_ptr<spdlog::logger> logger)
    : m_displayName(std::move(displayName))
    , m_file(std::move(file))
    , m_logger(std::move(logger))
{
}

ProjectLogSink::~ProjectLogSink() = default;

const std::filesystem::path& ProjectLogSink::logFolder() const { return m_file->folder(); }

std::filesystem::path ProjectLogSink::currentFile() const { return m_file->currentFile(); }

void ProjectLogSink::close()
{
    // Dropping our reference is enough: messages still queued hold the logger,
    // and the file closes when the last of them has been written.
    std::shared_ptr<spdlog::logger> last;
    {
        std::lock_guard lock(m_mutex);
        last = std::move(m_logger);
    }
}

bool ProjectLogSink::isClosed() const
{
    std::lock_guard lock(m_mutex);
    return !m_logger;
}

std::shared_ptr<spdlog::logger> ProjectLogSink::logger() const
{
    std::lock_guard lock(m_mutex);
    return m_logger;
}

} // namespace daderuz::base
