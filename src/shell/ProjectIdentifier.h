// The identifier of a project's editor window: the project's display name
// (ProjectManager::projectDisplayName: name, recording date and, for a project
// opened from an archive, the archive's percent-encoded path). When the
// project description cannot be read: "未命名", a blank and the
// percent-encoded path of the archive, else of the project folder, so that
// two unreadable projects never share one window. The editor view works its
// identifier out with the same function.
//
// Thread-safe.
#pragma once

#include "base/Result.h"
#include "project/ProjectInfo.h"

#include <QString>

#include <filesystem>
#include <optional>

namespace daderuz::shell {

[[nodiscard]] QString projectIdentifier(const std::filesystem::path& projectDirectory,
                                        const std::optional<std::filesystem::path>& archive);
// The same from the result of reading the description (an open reads it once).
[[nodiscard]] QString projectIdentifier(const base::Result<project::ProjectInfo>& description,
                                        const std::filesystem::path& projectDirectory,
                                        const std::optional<std::filesystem::path>& archive);

// Names are shown cut to this many characters (an ellipsis marks the cut): a
// description may hold a name of megabytes, which no title bar can carry.
inline constexpr qsizetype kMaxShownNameLength = 256;
[[nodiscard]] QString displayableName(const QString& name);

} // namespace daderuz::shell
