/*
 * Tests that ProjectLogFormatter renders a LogMessage as the bracketed local time with
 * milliseconds, then a bracketed level name chosen by the flag value, then the text. The file,
 * function and line fields do not appear. Bits 1, 2, 4, 8 and 16 map to ERROR through VERBOSE,
 * while combined bits, zero and an unlisted bit print UNKNOWN.
 */
#include "base/ProjectLogFormatter.h"

#include <gtest/gtest.h>

#include <ctime>

using daderuz::base::LogMessage;
using daderuz::base::ProjectLogFormatter;

namespace {

// 2026-12-12 18:30:05 local time plus `millis`.
std::chrono::system_clock::time_point localTime(int millis)
{
    std::tm tm{};
    tm.tm_year = 2026 - 1900;
    tm.tm_mon = 11;
    tm.tm_mday = 12;
    tm.tm_hour = 18;
    tm.tm_min = 30;
    tm.tm_sec = 5;
    // A value of -1 lets mktime decide daylight saving, so the time lands on the same local
    // reading the expected strings use.
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm)) + std::chrono::milliseconds(millis);
}

} // namespace

TEST(ProjectLogFormatter, LineHasLocalTimeWithMillisecondsTheFlagNameAndTheText)
{
    const struct {
        int flag;
        int millis;
        const char* line;
    } cases[] = {
        {1, 0, "[2026-12-12 18:30:05.000] [ERROR] text"},
        {2, 7, "[2026-12-12 18:30:05.007] [WARNING] text"},
        {4, 999, "[2026-12-12 18:30:05.999] [INFO] text"},
        {8, 10, "[2026-12-12 18:30:05.010] [DEBUG] text"},
        {16, 123, "[2026-12-12 18:30:05.123] [VERBOSE] text"},
        {3, 0, "[2026-12-12 18:30:05.000] [UNKNOWN] text"},
        {32, 0, "[2026-12-12 18:30:05.000] [UNKNOWN] text"},
        {0, 0, "[2026-12-12 18:30:05.000] [UNKNOWN] text"},
    };
    const ProjectLogFormatter formatter;
    for (const auto& c : cases) {
        const LogMessage message{.flag = c.flag, .timestamp = localTime(c.millis), .file = "f.cpp",
                                 .function = "fn", .line = 12, .text = "text"};
        EXPECT_EQ(formatter.formatLogMessage(message), c.line) << "flag " << c.flag;
    }
}
