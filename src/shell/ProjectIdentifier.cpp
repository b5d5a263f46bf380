/*
 * Reads a project's description to build the window identifier, falling back to an untitled label
 * plus a percent-encoded path when it cannot be read, and shortens long names for display.
 */
#include "shell/ProjectIdentifier.h"

#include "project/ProjectInfo.h"
#include "project/ProjectManager.h"
#include "shell/WindowIdentifiers.h"

namespace daderuz::shell {

QString projectIdentifier(const std::filesystem::path& projectDirectory,
                          const std::optional<std::filesystem::path>& archive)
{
    return projectIdentifier(project::ProjectInfo::read(projectDirectory), projectDirectory, archive);
}

QString projectIdentifier(const base::Result<project::ProjectInfo>& description,
                          const std::filesystem::path& projectDirectory,
                          const std::optional<std::filesystem::path>& archive)
{
    if (description)
        return QString::fromStdString(project::ProjectManager::projectDisplayName(*description, archive));
    return QString::fromUtf8(windows::kUntitledProject) + QLatin1Char(' ') +
           QString::fromStdString(project::ProjectManager::percentEncodedPath(archive.value_or(projectDirectory)));
}

QString displayableName(const QString& name)
{
    if (name.size() <= kMaxShownNameLength)
        return name;
    // Keeps one unit less than the limit so the ellipsis brings the result to exactly 256 UTF-16
    // units; if unit 254 starts a surrogate pair, the cut moves to 254.
    qsizetype cut = kMaxShownNameLength - 1;
    if (name.at(cut - 1).isHighSurrogate())
        --cut; // never half a character
    return name.left(cut) + QChar(0x2026);
}

} // namespace daderuz::shell
