/*
 * Sends every log message through one spdlog thread pool with a single worker thread. deliver()
 * picks the logger of a project sink, or the system logger when there is no sink or it is closed,
 * and the worker writes each message to syslog, to the application's rolling log and to the
 * project's rolling log. Project sinks are cached by display name under m_cacheMutex until
 * release() closes them. flush() queues a request on a separate logger whose sink only counts
 * requests, so a request that has been counted means everything queued before it has been written.
 */
#include "base/ProjectLogger.h"

#include "base/Paths.h"
#include "base/ProjectLogFormatter.h"

#include <spdlog/async_logger.h>
#include <spdlog/details/thread_pool.h>
#include <spdlog/sinks/base_sink.h>

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <pthread.h>
#include <syslog.h>
#include <system_error>
#include <unistd.h>

namespace daderuz::base {

namespace {

namespace fs = std::filesystem;
using spdlog::level::level_enum;

// The queue holds 8192 messages; under spdlog's default overflow policy a full queue makes the
// logging thread wait.
constexpr std::size_t kQueueItems = 8192;
// At exit, waiting for the queue stops after 2 s, so a stalled write cannot hold up the end of the
// process for longer.
constexpr std::chrono::milliseconds kExitFlushLimit{2000};

// spdlog's level carries the message's flag through the queue. Flags outside
// the five map to `critical`, which nothing else uses, and read back as 0,
// an unknown flag.
level_enum levelFor(int flag)
{
    // For example, flag 3 (ERROR|WARNING) becomes critical here, reads back as 0 in flagFor and is
    // printed as "UNKNOWN".
    switch (flag) {
    case 1: return level_enum::err;
    case 2: return level_enum::warn;
    case 4: return level_enum::info;
    case 8: return level_enum::debug;
    case 16: return level_enum::trace;
    default: return level_enum::critical;
    }
}

int flagFor(level_enum level)
{
    switch (level) {
    case level_enum::err: return 1;
    case level_enum::warn: return 2;
    case level_enum::info: return 4;
    case level_enum::debug: return 8;
    case level_enum::trace: return 16;
    default: return 0;
    }
}

class LineFormatter final : public spdlog::formatter {
public:
    // Rebuilds a LogMessage from spdlog's record so that every file line uses ProjectLogFormatter.
    // A missing source file or function becomes an empty view.
    void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override
    {
        const std::string line = m_formatter.formatLogMessage(LogMessage{
            .flag = flagFor(msg.level),
            .timestamp = msg.time,
            .file = msg.source.filename ? msg.source.filename : "",
            .function = msg.source.funcname ? msg.source.funcname : "",
            .line = msg.source.line,
            .text = std::string_view(msg.payload.data(), msg.payload.size()),
        });
        dest.append(line.data(), line.data() + line.size());
    }

    // The formatter keeps no state, so a fresh one is a full copy.
    std::unique_ptr<spdlog::formatter> clone() const override { return std::make_unique<LineFormatter>(); }

private:
    ProjectLogFormatter m_formatter;
};

// Writes formatted lines into a rolling folder; closes the file when the last
// logger using it is gone.
class FileSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit FileSink(std::shared_ptr<RollingFileSink> file)
        : m_file(std::move(file))
    {
        set_formatter(std::make_unique<LineFormatter>());
    }
    // Every logger holding this sink keeps it alive, and so does every queued message holding such
    // a logger, so the file closes only after its last queued line.
    ~FileSink() override { m_file->close(); }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override
    {
        spdlog::memory_buf_t line;
        formatter_->format(msg, line);
        m_file->write(std::string_view(line.data(), line.size()));
    }
    void flush_() override {}

private:
    const std::shared_ptr<RollingFileSink> m_file;
};

// The operating-system log. Without a syslog daemon the messages are dropped
// by the C library, which is no error.
class SyslogSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    // Only the backend makes a SyslogSink, once, with the application's name and the process id on
    // each entry.
    SyslogSink() { ::openlog(paths::kAppName, LOG_PID, LOG_USER); }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override
    {
        // The payload is not NUL-terminated, so "%.*s" prints exactly its length and no % inside
        // the text is read as a format. The length is clamped because the precision is an int.
        const auto length = std::min<std::size_t>(msg.payload.size(), std::numeric_limits<int>::max());
        ::syslog(priorityFor(msg.level), "%.*s", static_cast<int>(length), msg.payload.data());
    }
    void flush_() override {}

private:
    static int priorityFor(level_enum level)
    {
        switch (level) {
        case level_enum::err: return LOG_ERR;
        case level_enum::warn: return LOG_WARNING;
        case level_enum::info: return LOG_INFO;
        // Only unknown flags travel as critical, and they go out as notices. Debug and trace both
        // go out as LOG_DEBUG.
        case level_enum::critical: return LOG_NOTICE; // an unknown flag
        default: return LOG_DEBUG;
        }
    }
};

// Counts the flush requests the log thread has reached: everything queued
// before a request has been written once it is counted.
class BarrierSink final : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
public:
    // False when the limit passes before the ticket is counted. The predicate also covers a count
    // that was reached before the wait began.
    bool waitFor(std::uint64_t ticket, std::chrono::milliseconds limit)
    {
        std::unique_lock lock(m_mutex);
        return m_reached.wait_for(lock, limit, [&] { return m_done >= ticket; });
    }

protected:
    void sink_it_(const spdlog::details::log_msg&) override {}
    // Runs on the log thread when a flush request of barrierLogger comes off the queue.
    void flush_() override
    {
        {
            std::lock_guard lock(m_mutex);
            ++m_done;
        }
        m_reached.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_reached;
    std::uint64_t m_done = 0; // guarded by m_mutex
};

// Set by the constructor, so that flushAtExit, which takes no arguments, can reach the logger.
std::atomic<ProjectLogger*> g_instance{nullptr};

void flushAtExit()
{
    if (ProjectLogger* logger = g_instance.load())
        logger->flush(kExitFlushLimit);
}

// Writes directly to stdout and flushes at once, because it is used before any logger exists.
void printLine(const std::string& line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

fs::path toPath(const QString& path) { return fs::path(QFile::encodeName(path).toStdString()); }

// Produces text such as "<folder>: Permission denied".
std::string describeErrno(int err, const fs::path& folder)
{
    return fmt::format("{}: {}", folder.string(), std::error_code(err, std::generic_category()).message());
}

} // namespace

struct ProjectLogger::Backend {
    std::shared_ptr<spdlog::details::thread_pool> pool;
    std::shared_ptr<SyslogSink> syslog;
    std::shared_ptr<FileSink> applicationFile;
    std::shared_ptr<spdlog::async_logger> system;
    std::shared_ptr<BarrierSink> barrier;
    std::shared_ptr<spdlog::async_logger> barrierLogger;

    std::mutex flushMutex;
    std::uint64_t flushRequests = 0; // guarded by flushMutex

    // Every logger shares the one pool. Trace level lets each message through, since filtering
    // happened before the call.
    std::shared_ptr<spdlog::async_logger> makeLogger(std::string name, std::vector<spdlog::sink_ptr> sinks)
    {
        auto logger = std::make_shared<spdlog::async_logger>(std::move(name), sinks.begin(), sinks.end(), pool);
        logger->set_level(level_enum::trace); // the global level has filtered already
        return logger;
    }
};

ProjectLogger& ProjectLogger::shared()
{
    // Made on first use and never deleted, so the atexit hook and late callers always find it.
    static ProjectLogger* const instance = new ProjectLogger();
    return *instance;
}

fs::path ProjectLogger::applicationLogsDirectory() { return toPath(paths::dataDir()) / "Logs"; }

fs::path ProjectLogger::fallbackLogsDirectory() { return toPath(paths::cacheDir()) / "Logs"; }

ProjectLogger::ProjectLogger()
    : m_backend(std::make_unique<Backend>())
{
    Backend& b = *m_backend;
    // A single worker takes items in queue order, which the barrier in flush() depends on.
    b.pool = std::make_shared<spdlog::details::thread_pool>(kQueueItems, 1,
                                                             [] { ::pthread_setname_np(::pthread_self(), "log"); });
    b.syslog = std::make_shared<SyslogSink>();

    const fs::path folder = applicationLogsDirectory();
    printLine("logsDir: " + folder.string());
    std::string problem;
    std::error_code ec;
    // An existing folder must also be writable and searchable. One owned by another user fails
    // access() and sends the logs to the cache folder.
    if (!fs::is_directory(folder, ec) && !paths::makePrivateDir(QFile::decodeName(folder.c_str())))
        problem = describeErrno(errno, folder);
    else if (::access(folder.c_str(), W_OK | X_OK) != 0)
        problem = describeErrno(errno, folder);
    if (problem.empty()) {
        m_systemLogger = std::make_shared<RollingFileSink>(folder, kApplicationLogFiles);
    } else {
        // The problem is printed to stdout and the logs go to the cache folder instead.
        printLine("错误：创建系统日志目录失败: " + problem);
        const fs::path fallback = fallbackLogsDirectory();
        // The result is not checked; the RollingFileSink is given the fallback folder either way.
        paths::makePrivateDir(QFile::decodeName(fallback.c_str()));
        m_systemLogger = std::make_shared<RollingFileSink>(fallback, kFallbackLogFiles);
    }
    // This single FileSink is shared by the system logger and every project logger, so every
    // message reaches the application log.
    b.applicationFile = std::make_shared<FileSink>(m_systemLogger);
    b.system = b.makeLogger(paths::kAppName, {b.syslog, b.applicationFile});
    b.barrier = std::make_shared<BarrierSink>();
    // Flushing this logger reaches only the barrier, never the file sinks.
    b.barrierLogger = b.makeLogger("flush", {b.barrier});

    log::setGlobalLevel(kGlobalLevel);
    g_instance = this;
    // Registered once, because shared() runs the constructor only once.
    std::atexit(flushAtExit);
}

ProjectLogSinkPtr ProjectLogger::makeSink(std::string displayName, const fs::path& logFolder)
{
    auto file = std::make_shared<RollingFileSink>(logFolder, kProjectLogFiles);
    // A sink without a display name uses its folder as the logger's name.
    auto logger = m_backend->makeLogger(displayName.empty() ? logFolder.string() : displayName,
                                        {m_backend->syslog, m_backend->applicationFile,
                                         std::make_shared<FileSink>(file)});
    return ProjectLogSinkPtr(new ProjectLogSink(std::move(displayName), std::move(file), std::move(logger)));
}

ProjectLogSinkPtr ProjectLogger::projectLogger(const std::string& displayName, const fs::path& logFolder)
{
    std::lock_guard lock(m_cacheMutex);
    // The key is the display name alone: a later call with the same name but another folder
    // returns the first sink, still writing to the first folder.
    if (auto it = m_loggerCache.find(displayName); it != m_loggerCache.end())
        return it->second;
    ProjectLogSinkPtr sink = makeSink(displayName, logFolder);
    m_loggerCache.emplace(displayName, sink);
    return sink;
}

ProjectLogSinkPtr ProjectLogger::makeProjectSink(const fs::path& logFolder) { return makeSink({}, logFolder); }

ProjectLogSinkPtr ProjectLogger::cachedLogger(const std::string& displayName) const
{
    std::lock_guard lock(m_cacheMutex);
    const auto it = m_loggerCache.find(displayName);
    // Null when no sink is cached under that name.
    return it == m_loggerCache.end() ? nullptr : it->second;
}

void ProjectLogger::release(const std::string& displayName)
{
    ProjectLogSinkPtr sink;
    {
        std::lock_guard lock(m_cacheMutex);
        const auto it = m_loggerCache.find(displayName);
        if (it == m_loggerCache.end())
            return;
        sink = std::move(it->second);
        m_loggerCache.erase(it);
    }
    // The sink is closed outside the cache lock. Anyone still holding the sink keeps it alive, but
    // its messages now take the system route.
    sink->close();
}

void ProjectLogger::deliver(int flag, const ProjectLogSink* project, const char* file, const char* function,
                            int line, std::string_view text)
{
    // The time stamp is taken at the call, not when the worker writes the line.
    const auto now = std::chrono::system_clock::now();
    // A closed sink returns no logger, so its messages still reach syslog and the application log.
    std::shared_ptr<spdlog::logger> route = project ? project->logger() : nullptr;
    if (!route)
        route = m_backend->system;
    route->log(now, spdlog::source_loc{file, line, function}, levelFor(flag),
               spdlog::string_view_t(text.data(), text.size()));
}

bool ProjectLogger::flush(std::chrono::milliseconds limit)
{
    std::uint64_t ticket = 0;
    {
        // Taking the ticket and queueing the request together keeps the
        // requests in ticket order on the queue.
        std::lock_guard lock(m_backend->flushMutex);
        // The first flush takes ticket 1 and returns once the barrier has counted one request.
        ticket = ++m_backend->flushRequests;
        m_backend->barrierLogger->flush();
    }
    // On a timeout the result is false, but the request stays queued and is still counted later.
    return m_backend->barrier->waitFor(ticket, limit);
}

} // namespace daderuz::base
