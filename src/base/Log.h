// Levelled logging for the whole application.
//
// Every message goes to the operating-system log (syslog) and to the rolling
// application log. A message logged through a project's logger goes, besides,
// to that project's own log file. Messages are formatted as one line:
//   [yyyy-MM-dd HH:mm:ss.SSS] [LEVEL] text
// The macros carry the call's file, function and line. Formatting uses fmt
// syntax ("{}"), evaluated only when the level passes.
//
// The first log call sets the facility up (ProjectLogger::shared()), which sets
// the global level to error, warning and info: debug and verbose messages are
// dropped from then on.
//
// Thread-safe: any thread may log. Delivery to the files is asynchronous.
#pragma once

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace daderuz::base {

// Severity flags of a message; any other value is written as "UNKNOWN".
enum class LogFlag : int { Error = 1, Warning = 2, Info = 4, Debug = 8, Verbose = 16 };

class ProjectLogSink; // a project's own rolling log file; see ProjectLogger.h
using ProjectLogSinkPtr = std::shared_ptr<ProjectLogSink>;

namespace log {

// True when a message with this flag would be written anywhere: its flag shares
// a bit with the global level. Sets the facility up on the first call.
[[nodiscard]] bool passes(int flag);

// The global level, a set of flags: all of them until the facility is set up,
// then 7 (error, warning, info).
[[nodiscard]] int globalLevel();
void setGlobalLevel(int level);

// Writes one message. `project` may be null (application-wide message).
void write(int flag, const ProjectLogSink* project, const char* file, const char* function, int line,
           std::string_view text);

// Blocks until every message logged so far has reached its files, at most
// `limit`; false when the time ran out. Tests and quitting call it.
bool flush(std::chrono::milliseconds limit = std::chrono::seconds(10));

} // namespace log
} // namespace daderuz::base

#define DZ_LOG_AT(flag, project, ...)                                                                    \
    do {                                                                                                 \
        if (::daderuz::base::log::passes(flag))                                                          \
            ::daderuz::base::log::write(flag, project, __FILE__, __func__, __LINE__,                     \
                                        ::fmt::format(__VA_ARGS__));                                     \
    } while (false)

// Application-wide messages.
#define LOGE(...) DZ_LOG_AT(1, nullptr, __VA_ARGS__)
#define LOGW(...) DZ_LOG_AT(2, nullptr, __VA_ARGS__)
#define LOGI(...) DZ_LOG_AT(4, nullptr, __VA_ARGS__)
#define LOGD(...) DZ_LOG_AT(8, nullptr, __VA_ARGS__)
#define LOGV(...) DZ_LOG_AT(16, nullptr, __VA_ARGS__)

// Messages of one project: `sink` is a ProjectLogSinkPtr (or raw pointer); a
// null sink logs application-wide only.
#define PLOGE(sink, ...) DZ_LOG_AT(1, ::daderuz::base::log::rawSink(sink), __VA_ARGS__)
#define PLOGW(sink, ...) DZ_LOG_AT(2, ::daderuz::base::log::rawSink(sink), __VA_ARGS__)
#define PLOGI(sink, ...) DZ_LOG_AT(4, ::daderuz::base::log::rawSink(sink), __VA_ARGS__)
#define PLOGD(sink, ...) DZ_LOG_AT(8, ::daderuz::base::log::rawSink(sink), __VA_ARGS__)
#define PLOGV(sink, ...) DZ_LOG_AT(16, ::daderuz::base::log::rawSink(sink), __VA_ARGS__)

namespace daderuz::base::log {
inline const ProjectLogSink* rawSink(const ProjectLogSinkPtr& p) { return p.get(); }
inline const ProjectLogSink* rawSink(const ProjectLogSink* p) { return p; }
} // namespace daderuz::base::log
