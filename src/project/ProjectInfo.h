// The project description "project.json": the project's name, its recording
// date, its scene settings (SceneConfig) and the facts of the recorded screen
// (RecordMetaData).
//
// Reading: "recording_date", "name" and "scene_config" are required (present,
// not null, of their JSON type); "format_version" and "record_meta_data" may
// be absent or null. The date must be RFC 3339 with whole seconds; a
// fractional second is refused. Unknown keys are ignored, so a rewrite drops
// them.
//
// Writing: pretty-printed, members in table order (recording_date, name,
// scene_config, format_version, record_meta_data); absent optional members
// are left out; a number that is not finite fails the encoding before
// anything is written; the file is replaced atomically (a failed write keeps
// the old file).
//
// Decoding errors carry the domain "JSON"; file errors the domain "POSIX".
// Plain value; thread-safe.
#pragma once

#include "project/ProjectFiles.h"
#include "base/Result.h"
#include "project/RecordMetaData.h"
#include "project/SceneConfig.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace daderuz::project {

struct ProjectInfo {
    static constexpr const char* kFileName = files::kDescription;
    static constexpr const char* kFormatVersion = "1.0.0";

    std::chrono::sys_seconds recordingDate{};
    std::string name;
    SceneConfig sceneConfig;
    std::optional<std::string> formatVersion;
    std::optional<RecordMetaData> recordMetaData;

    [[nodiscard]] static base::Result<ProjectInfo> decode(std::string_view text);
    [[nodiscard]] base::Result<std::string> encode() const;

    // <folder>/project.json
    [[nodiscard]] static std::filesystem::path file(const std::filesystem::path& folder);
    [[nodiscard]] static base::Result<ProjectInfo> read(const std::filesystem::path& folder);
    [[nodiscard]] base::VoidResult write(const std::filesystem::path& folder) const;

    friend bool operator==(const ProjectInfo&, const ProjectInfo&) = default;
};

} // namespace daderuz::project
