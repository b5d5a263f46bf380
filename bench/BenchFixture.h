// The export benchmarks' project: a 1920x1080 60 fps screen movie with a
// moving pattern, a 640x360 30 fps camera movie, microphone and system-audio
// tones, a pointer that wanders and clicks twice (at 20 % and 65 % of the
// movie, far enough apart that a fresh scene makes two zoom blocks) with the
// picture of its cursor, no key events and a fresh description, made with
// ffmpeg in `folder`.
#pragma once

#include "BenchCursors.h"
#include "base/Result.h"
#include "project/ProjectManager.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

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
    // The pointer as a recording has it: a sample every 16 ms, moving along a
    // figure of eight in two bursts of activity (each with a click) and
    // resting in between.
    std::string mouse = "[";
    for (int i = 0; i * 0.016 < seconds; ++i) {
        const double t = i * 0.016;
        const double u = t / seconds;
        const double moving = (u > 0.15 && u < 0.3) ? u - 0.15 : (u > 0.55 && u < 0.7) ? u - 0.4 : u < 0.55 ? 0.15 : 0.3;
        const double x = 960 + 700 * std::sin(moving * 20);
        const double y = 540 + 350 * std::sin(moving * 40);
        const bool click = i == int(seconds * 0.2 / 0.016) || i == int(seconds * 0.65 / 0.016);
        mouse += fmt::format(R"({}{{"position":{{"x":{:.1f},"y":{:.1f}}},"eventType":"{}","timestamp":{:.3f},)"
                             R"("cursorType":"arrow"}})",
                             i ? "," : "", x, y, click ? "leftMouseDown" : "mouseMoved", t);
        if (click)
            mouse += fmt::format(R"(,{{"position":{{"x":{:.1f},"y":{:.1f}}},"eventType":"leftMouseUp",)"
                                 R"("timestamp":{:.3f},"cursorType":"arrow"}})",
                                 x, y, t + 0.008);
    }
    mouse += "]";
    const std::pair<const char*, std::string> files[] = {{"recorded_output_mouse.json", mouse},
                                                         {"recorded_output_keyboard.json", "[]"}};
    for (const auto& [file, text] : files) {
        std::FILE* f = std::fopen((folder / file).c_str(), "w");
        if (!f)
            return std::unexpected(base::Error{"bench", 2, "cannot write " + (folder / file).string()});
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }
    // The cursor the events name, stored as a recording stores it.
    if (auto stored = writeRecordedCursors(folder, {"arrow"}); !stored)
        return std::unexpected(base::Error{"bench", 4, "cannot store the cursors: " + stored.error().message});
    if (auto written = project::ProjectManager::shared().writeInitialProjectInfo(folder); !written)
        return std::unexpected(base::Error{"bench", 3, "cannot write the description: " + written.error().message});
    return {};
}

} // namespace daderuz::bench
