// Movies made at test time with the ffmpeg command-line tool, and reading a
// project's log, for the export's reader and encoder tests.
#pragma once

#include "support/MediaCheck.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace daderuz::test {

// A folder of its own under the fresh home.
inline std::filesystem::path mediaTestFolder(const std::string& name)
{
    const std::filesystem::path folder = std::filesystem::path(freshHome().toStdString()) / "render-tests" / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

// `video`: a lavfi source, e.g. "testsrc2=size=320x240:rate=60:duration=2".
// `extra`: further output options (filters, tags), after the defaults.
inline std::filesystem::path makeMovie(const std::filesystem::path& file, const std::string& video,
                                       const std::string& extra = "")
{
    const std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i '" + video +
                            "' -c:v libx264 -preset ultrafast -pix_fmt yuv420p " + extra + " " + quoted(file);
    EXPECT_EQ(run(cmd), 0) << cmd;
    return file;
}

} // namespace daderuz::test
