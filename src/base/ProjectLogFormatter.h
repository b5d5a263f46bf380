// The line format of the application and project logs.
//
// One message becomes "[yyyy-MM-dd HH:mm:ss.SSS] [LEVEL] text": the time the
// message was made, in local time, and the name of its severity flag
// ("ERROR", "WARNING", "INFO", "DEBUG", "VERBOSE"; any other value, also a
// combination of flags, is "UNKNOWN"). The sink appends the line end.
//
// Stateless and thread-safe; each file sink still keeps a formatter of its own.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace daderuz::base {

// One message as the call site made it. The format uses only the time stamp,
// the flag and the text; file, function and line travel with it.
struct LogMessage {
    int flag = 0;
    std::chrono::system_clock::time_point timestamp;
    std::string_view file;
    std::string_view function;
    int line = 0;
    std::string_view text;
};

class ProjectLogFormatter {
public:
    [[nodiscard]] std::string formatLogMessage(const LogMessage& message) const;

    // "ERROR" ... "VERBOSE" for the five flags, "UNKNOWN" for every other value.
    [[nodiscard]] static std::string_view flagName(int flag);
};

} // namespace daderuz::base
