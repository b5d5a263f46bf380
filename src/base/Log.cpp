/*
 * Forwards levelled messages to the shared ProjectLogger after filtering them against a
 * process-wide level mask held in an atomic; passes() sets the logger up before reading the mask.
 */
#include "base/Log.h"

#include "base/ProjectLogger.h"

#include <atomic>

namespace daderuz::base::log {

namespace {
// All bits set, so every flag passes until another level is stored.
std::atomic<int> g_level{~0};
}

int globalLevel() { return g_level.load(std::memory_order_relaxed); }

void setGlobalLevel(int level) { g_level.store(level, std::memory_order_relaxed); }

bool passes(int flag)
{
    // Called before the level is read, so the level stored during setup already filters the first
    // message.
    ProjectLogger::shared();
    return (flag & globalLevel()) != 0;
}

void write(int flag, const ProjectLogSink* project, const char* file, const char* function, int line,
           std::string_view text)
{
    if (!passes(flag))
        return;
    ProjectLogger::shared().deliver(flag, project, file, function, line, text);
}

bool flush(std::chrono::milliseconds limit) { return ProjectLogger::shared().flush(limit); }

} // namespace daderuz::base::log
