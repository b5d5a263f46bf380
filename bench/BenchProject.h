// The project the opening benchmarks open: a recording of `seconds` with a
// mouse event every 16 ms (a click and a short drag every 3 s), a key press
// every 10 s, the pictures of its three cursors (as a recording stores them), and a 1080p movie of the
// recording's length (made with ffmpeg).
#pragma once

#include "BenchCursors.h"
#include "project/ProjectInfo.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace daderuz::bench {

inline void makeProject(const std::filesystem::path& folder, double seconds)
{
    namespace fs = std::filesystem;
    using Json = nlohmann::ordered_json;
    const auto writeFile = [](const fs::path& file, const std::string& text) {
        std::ofstream(file, std::ios::binary) << text;
    };
    Json mouse = Json::array();
    const char* cursors[] = {"arrow", "iBeam", "pointingHand"};
    for (long i = 0; i * 0.016 < seconds; ++i) {
        const double t = i * 0.016;
        const double phase = std::fmod(t, 3.0);
        const char* type = phase < 0.016 ? "leftMouseDown" : phase < 0.5 ? "leftMouseDragged" : "mouseMoved";
        if (phase >= 0.5 && phase < 0.516)
            type = "leftMouseUp";
        mouse.push_back({{"position", {{"x", 960 + 700 * std::sin(t / 7)}, {"y", 540 + 400 * std::cos(t / 5)}}},
                         {"eventType", type},
                         {"timestamp", t},
                         {"cursorType", cursors[(i / 600) % 3]}});
    }
    writeFile(folder / "recorded_output_mouse.json", mouse.dump());
    Json keys = Json::array();
    for (double t = 5; t < seconds; t += 10)
        keys.push_back({{"timestamp", t}, {"keyCode", 38}, {"characters", "a"}, {"modifiers", 0}});
    writeFile(folder / "recorded_output_keyboard.json", keys.dump());

    if (auto stored = writeRecordedCursors(folder, {"arrow", "iBeam", "pointingHand"}); !stored)
        std::fprintf(stderr, "cannot store the cursors: %s\n", stored.error().message.c_str());

    project::ProjectInfo info;
    info.name = "bench";
    info.recordingDate = std::chrono::sys_seconds(std::chrono::seconds(1'700'000'000));
    info.recordMetaData = project::RecordMetaData{{1920, 1080}, 1, project::StreamType::area};
    if (!info.write(folder))
        std::fprintf(stderr, "cannot write the description\n");

    const std::string movie = fmt::format(
        "ffmpeg -v error -y -f lavfi -i color=c=gray:s=1920x1080:r=30 -t {} -c:v libx264 -preset ultrafast "
        "-g 30 -pix_fmt yuv420p '{}'",
        seconds, (folder / "recorded_output.mp4").string());
    if (std::system(movie.c_str()) != 0)
        std::fprintf(stderr, "cannot make the movie\n");
}

} // namespace daderuz::bench
