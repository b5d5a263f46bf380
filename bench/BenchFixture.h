// The export benchmarks' project: a 1920x1080 60 fps screen movie with a
// moving pattern, a 640x360 30 fps camera movie, microphone and system-audio
// tones, empty event files and a fresh description, made with ffmpeg in
// `folder`.
#pragma once

#include "base/Result.h"
#include "project/ProjectManager.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace daderuz::bench {

inline base::VoidResult makeExportFixture(const std::filesystem::path& folder, double seconds)
{
    std::filesystem::create_directories(folder);
    const std::string t = fmt::format("{}", seconds);
    const std::string q = "'" + folder.string() + "/";
    const std::string commands[] = {
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=1920x1080:r=60 -t " + t +
            " -c:v libx264 -preset ultrafast -pix_fmt yuv420p " + q + "recorded_output.mp4'",
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=s=640x360:r=30 -t " + t +
            " -c:v libx264 -preset ultrafast -pix_fmt yuv420p " + q + "recorded_output_camera.mp4'",
        "ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:sample_rate=48000 -t " + t + " -ac 1 -c:a aac " +
            q + "recorded_output_mic.m4a'",
        "ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=660:sample_rate=48000 -t " + t + " -ac 2 -c:a aac " +
            q + "recorded_output_system.m4a'",
    };
    for (const std::string& command : commands) {
        if (std::system(command.c_str()) != 0)
            return std::unexpected(base::Error{"bench", 1, "failed: " + command});
    }
    for (const char* file : {"recorded_output_mouse.json", "recorded_output_keyboard.json"}) {
        std::FILE* f = std::fopen((folder / file).c_str(), "w");
        if (!f)
            return std::unexpected(base::Error{"bench", 2, "cannot write " + (folder / file).string()});
        std::fputs("[]", f);
        std::fclose(f);
    }
    if (auto written = project::ProjectManager::shared().writeInitialProjectInfo(folder); !written)
        return std::unexpected(base::Error{"bench", 3, "cannot write the description: " + written.error().message});
    return {};
}

} // namespace daderuz::bench
