/*
 * Turns one log message into a text line that carries its local time to the millisecond and the
 * name of its flag.
 */
#include "base/ProjectLogFormatter.h"

#include <fmt/format.h>

#include <ctime>

namespace daderuz::base {

std::string_view ProjectLogFormatter::flagName(int flag)
{
    switch (flag) {
    case 1: return "ERROR";
    case 2: return "WARNING";
    case 4: return "INFO";
    case 8: return "DEBUG";
    case 16: return "VERBOSE";
    default: return "UNKNOWN";
    }
}

std::string ProjectLogFormatter::formatLogMessage(const LogMessage& message) const
{
    using namespace std::chrono;
    const auto sinceEpoch = message.timestamp.time_since_epoch();
    // Flooring rather than truncating keeps the milliseconds in 0..999 before the epoch too: -1.5
    // s floors to -2 s and leaves 500 ms.
    auto secs = floor<seconds>(sinceEpoch);
    const auto millis = duration_cast<milliseconds>(sinceEpoch - secs).count();
    const std::time_t t = static_cast<std::time_t>(secs.count());
    std::tm local{};
    ::localtime_r(&t, &local);
    // tm_year counts from 1900 and tm_mon from 0, which is why they are adjusted here.
    return fmt::format("[{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:03}] [{}] {}", local.tm_year + 1900, local.tm_mon + 1,
                       local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, millis, flagName(message.flag),
                       message.text);
}

} // namespace daderuz::base
