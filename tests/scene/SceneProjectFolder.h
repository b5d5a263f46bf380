// A project folder for the scene's tests: a folder of its own per test, with a
// description of a unique name (project logs are kept by name), recording
// parameters and event files on request, and its project log read back.
#pragma once

#include "project/ProjectInfo.h"
#include "project/ProjectManager.h"
#include "project/ProjectTestSupport.h"

#include "scene/LogText.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace daderuz::test {

class ProjectFolder {
public:
    ProjectFolder() : m_folder(makeTempFolder("scene")) {}

    const std::filesystem::path& path() const { return m_folder; }

    project::ProjectInfo info(std::optional<project::StreamType> streamType) const
    {
        project::ProjectInfo info;
        info.recordingDate = std::chrono::sys_seconds(std::chrono::seconds(1'700'000'000));
        info.name = m_folder.filename().string();
        info.sceneConfig = project::SceneConfig::newProject();
        info.formatVersion = project::ProjectInfo::kFormatVersion;
        if (streamType)
            info.recordMetaData = project::RecordMetaData{{1920, 1080}, 1, *streamType};
        return info;
    }

    void write(const project::ProjectInfo& info) const { ASSERT_TRUE(info.write(m_folder).has_value()); }

    // The description with its scene section edited as JSON.
    void writeEdited(const std::function<void(nlohmann::ordered_json& sceneConfig)>& edit) const
    {
        nlohmann::ordered_json doc = nlohmann::ordered_json::parse(info(project::StreamType::screen).encode().value());
        edit(doc["scene_config"]);
        writeText(doc.dump(2));
    }

    void writeText(const std::string& text) const { test::writeText(project::ProjectInfo::file(m_folder), text); }

    nlohmann::ordered_json readDescription() const { return nlohmann::ordered_json::parse(readText(project::ProjectInfo::file(m_folder))); }

    // Every line of the project's own log.
    std::string projectLog() const { return logText(m_folder / "log"); }

    // Recording parameters of a 1920x1080 recording of `seconds` at 60 fps,
    // and a mouse file with a click every 2 s in the first half.
    void record(double seconds) const
    {
        const auto config = project::ProjectManager::shared().videoConfig(m_folder);
        config->updateInputSize(1920, 1080);
        config->updateFPS(60);
        config->updateDuration(seconds);
        nlohmann::ordered_json records = nlohmann::ordered_json::array();
        for (int i = 0; i * 0.016 < seconds; ++i) {
            const double t = i * 0.016;
            const bool click = t < seconds / 2 && i % 125 == 0;
            records.push_back({{"position", {{"x", 960 + 600 * std::sin(t)}, {"y", 540}}},
                               {"eventType", click ? "leftMouseDown" : "mouseMoved"},
                               {"timestamp", t},
                               {"cursorType", "arrow"}});
        }
        test::writeText(m_folder / "recorded_output_mouse.json", records.dump());
        test::writeText(m_folder / "recorded_output_keyboard.json", "[]");
    }

private:
    std::filesystem::path m_folder;
};

// A short movie made with ffmpeg: `width` x `height` at `fps` for `seconds`
// (H.264), or, with `video` false, an AAC tone alone. True when made.
inline bool makeMovie(const std::filesystem::path& file, int width, int height, double fps, double seconds,
                      bool video = true, const char* colour = nullptr)
{
    const std::string length = std::to_string(seconds);
    std::string command = "ffmpeg -v error -y ";
    if (video) {
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        const std::string rate = std::to_string(fps);
        command += colour ? "-f lavfi -i color=c=" + std::string(colour) + ":s=" + size + ":r=" + rate
                          : "-f lavfi -i testsrc2=s=" + size + ":r=" + rate;
        command += " -t " + length + " -c:v libx264 -preset ultrafast -pix_fmt yuv420p ";
    } else {
        command += "-f lavfi -i sine=frequency=440:sample_rate=44100 -t " + length + " -c:a aac ";
    }
    command += "'" + file.string() + "'";
    return run(command) == 0;
}

} // namespace daderuz::test
