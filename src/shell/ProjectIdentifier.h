// The identifier of a project's editor window, which is the project's display
// name: its name, " (", its recording date as "yyyy-MM-dd HH:mm:ss" in local
// time, ")", and for a project opened from an archive " " and the archive's
// percent-encoded path. "未命名" when the project description cannot be read.
// The editor view works its identifier out with the same function.
//
// Thread-safe.
#pragma once

#include <QDateTime>
#include <QString>

#include <filesystem>
#include <optional>

namespace daderuz::shell {

[[nodiscard]] QString projectIdentifier(const QString& name, const QDateTime& recordingDate,
                                        const std::optional<std::filesystem::path>& archive);

[[nodiscard]] QString projectIdentifier(const std::filesystem::path& projectDirectory,
                                        const std::optional<std::filesystem::path>& archive);

// The project's name from its description; none when it cannot be read.
[[nodiscard]] std::optional<QString> projectName(const std::filesystem::path& projectDirectory);

} // namespace daderuz::shell
