/*
 * Finds a project folder's log sink: its "log" subfolder, cached under the project's display name,
 * or an uncached sink over that same subfolder when the name cannot be read.
 */
#include "project/ProjectLog.h"

#include "base/ProjectLogger.h"
#include "project/ProjectManager.h"

#include <fmt/format.h>

namespace daderuz::project {

base::ProjectLogSinkPtr projectLogger(const std::filesystem::path& projectDirectory)
{
    auto& manager = ProjectManager::shared();
    auto& loggers = base::ProjectLogger::shared();
    // The log folder is resolved first, so both branches write into it.
    const auto logFolder = manager.logDirectory(projectDirectory);
    const auto name = manager.projectDisplayName(projectDirectory);
    if (!name) {
        fmt::print("错误：获取项目日志记录器失败: {}。创建默认日志记录器。\n", name.error().describe());
        std::fflush(stdout);
        return loggers.makeProjectSink(logFolder);
    }
    return loggers.projectLogger(*name, logFolder);
}

} // namespace daderuz::project
