// Reading back what the scene logged: every file of a log folder, after the
// log thread has written everything logged so far.
#pragma once

#include "base/Log.h"
#include "base/ProjectLogger.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace daderuz::test {

inline std::string logText(const std::filesystem::path& folder)
{
    EXPECT_TRUE(base::log::flush());
    std::string text;
    if (!std::filesystem::is_directory(folder))
        return text;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path());
        std::stringstream s;
        s << in.rdbuf();
        text += s.str();
    }
    return text;
}

inline std::string applicationLogText() { return logText(base::ProjectLogger::applicationLogsDirectory()); }

inline std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

} // namespace daderuz::test
