// The project description "project.json": the project's name, its recording
// date, its scene settings (SceneConfig) and the facts of the recorded screen
// (RecordMetaData).
//
// Reading: the text is read by DescriptionText (simdjson, the whole text
// checked as JSON). "recording_date", "name" and "scene_config" are required (present,
// not null, of their JSON type); "format_version" and "record_meta_data" may
// be absent or null. The date must be RFC 3339 with whole seconds; a
// fractional second is refused. Unknown keys are ignored, so a rewrite drops
// them.
//
// Writing: pretty-printed, members in table order (recording_date, name,
// scene_config, format_version, record_meta_data); absent optional members
// are left out; a number that is not finite, more zoom blocks than the
// reader takes, or a text longer than its cap (kMaxFileBytes), fails the
// encoding before anything is written; the file is replaced atomically (a failed write keeps the old
// file).
//
// Reading refuses a file longer than kMaxFileBytes before anything is
// allocated for it (base/Files.h), with an error that isOversized() tells
// apart: the file read may be a temporary copy (an archive's, unpacked), so
// whoever shows the refusal names what the user opened, and the cap. The cap lies above the largest
// description the editor writes, so what it saves it reads back: at most
// kMaxZoomBlocks blocks (SceneSettingsTable.h) of at most kMaxBlockBytes
// each as the writer prints them (two-space indent, six deep), counted with
// the application's block identities (36 characters), its block type, and
// every number at its longest: 24 characters for a double
// ("-2.2250738585072014e-308"), 15 for a float ("-1.17549435e-38"), both
// flags false and a fixed point; and at most kMaxOtherBytes for everything
// else (the name, the dates, the screen facts and the scene's other
// settings: short texts of the application's vocabulary, the name at most a
// file name's 255 bytes). A hand-made description may still take more
// (long identities or texts): its save then fails and leaves the old
// archive as it was.
//
// Decoding errors carry the domain "JSON"; file errors the domain "POSIX".
// Plain value; thread-safe.
#pragma once

#include "project/ProjectFiles.h"
#include "base/Result.h"
#include "project/RecordMetaData.h"
#include "project/SceneConfig.h"
#include "project/SceneSettingsTable.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace daderuz::project {

struct ProjectInfo {
    static constexpr const char* kFileName = files::kDescription;
    static constexpr const char* kFormatVersion = "1.0.0";
    // The largest zoom block the editor writes, in the file's bytes (385
    // today, with the separator before it).
    static constexpr size_t kMaxBlockBytes = 400;
    // Everything but the zoom blocks, with room to spare.
    static constexpr size_t kMaxOtherBytes = 64u << 10;
    // The reader's cap: 25.7 MB.
    static constexpr size_t kMaxFileBytes = kMaxOtherBytes + kMaxZoomBlocks * kMaxBlockBytes;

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
    // Whether `error` is read()'s refusal of a file longer than kMaxFileBytes.
    [[nodiscard]] static bool isOversized(const base::Error& error);
    [[nodiscard]] base::VoidResult write(const std::filesystem::path& folder) const;

    friend bool operator==(const ProjectInfo&, const ProjectInfo&) = default;
};

} // namespace daderuz::project
