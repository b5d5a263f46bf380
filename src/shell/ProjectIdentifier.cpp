#include "shell/ProjectIdentifier.h"

#include "project/ProjectInfo.h"
#include "project/ProjectManager.h"
#include "shell/WindowIdentifiers.h"

namespace daderuz::shell {

QString projectIdentifier(const std::filesystem::path& projectDirectory,
                          const std::optional<std::filesystem::path>& archive)
{
    return projectIdentifier(project::ProjectInfo::read(projectDirectory), archive);
}

QString projectIdentifier(const base::Result<project::ProjectInfo>& description,
                          const std::optional<std::filesystem::path>& archive)
{
    return description ? QString::fromStdString(project::ProjectManager::projectDisplayName(*description, archive))
                       : QString::fromUtf8(windows::kUntitledProject);
}

QString displayableName(const QString& name)
{
    if (name.size() <= kMaxShownNameLength)
        return name;
    qsizetype cut = kMaxShownNameLength - 1;
    if (name.at(cut - 1).isHighSurrogate())
        --cut; // never half a character
    return name.left(cut) + QChar(0x2026);
}

} // namespace daderuz::shell
