#include "shell/ProjectIdentifier.h"

#include "project/ProjectInfo.h"
#include "project/ProjectManager.h"
#include "shell/WindowIdentifiers.h"

namespace daderuz::shell {

QString projectIdentifier(const std::filesystem::path& projectDirectory,
                          const std::optional<std::filesystem::path>& archive)
{
    const auto name = project::ProjectManager::shared().projectDisplayName(projectDirectory, archive);
    return name ? QString::fromStdString(*name) : QString::fromUtf8(windows::kUntitledProject);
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

std::optional<QString> projectName(const std::filesystem::path& projectDirectory)
{
    const auto info = project::ProjectInfo::read(projectDirectory);
    return info ? std::optional<QString>(QString::fromStdString(info->name)) : std::nullopt;
}

} // namespace daderuz::shell
