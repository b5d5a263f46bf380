#include "shell/ProjectIdentifier.h"

#include "shell/WindowIdentifiers.h"

#include <QFile>
#include <QUrl>

#include <nlohmann/json.hpp>

namespace daderuz::shell {

namespace {

struct NameAndDate {
    QString name;
    QDateTime date;
};

// Until the project model reads "project.json" for everyone, the two members
// the identifier needs are read here.
std::optional<NameAndDate> readNameAndDate(const std::filesystem::path& projectDirectory)
{
    QFile file(QString::fromStdString((projectDirectory / "project.json").string()));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const auto json = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
    if (!json.is_object() || !json.contains("name") || !json["name"].is_string() ||
        !json.contains("recording_date") || !json["recording_date"].is_string())
        return std::nullopt;
    const QDateTime date =
        QDateTime::fromString(QString::fromStdString(json["recording_date"].get<std::string>()), Qt::ISODate);
    if (!date.isValid())
        return std::nullopt;
    return NameAndDate{QString::fromStdString(json["name"].get<std::string>()), date};
}

} // namespace

QString projectIdentifier(const QString& name, const QDateTime& recordingDate,
                          const std::optional<std::filesystem::path>& archive)
{
    QString identifier =
        name + QStringLiteral(" (") + recordingDate.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + ')';
    if (archive)
        identifier += ' ' + QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(archive->string()),
                                                                       QByteArrayLiteral("/!$&'()*+,;=:@")));
    return identifier;
}

QString projectIdentifier(const std::filesystem::path& projectDirectory,
                          const std::optional<std::filesystem::path>& archive)
{
    const auto facts = readNameAndDate(projectDirectory);
    return facts ? projectIdentifier(facts->name, facts->date, archive) : QString::fromUtf8(windows::kUntitledProject);
}

std::optional<QString> projectName(const std::filesystem::path& projectDirectory)
{
    const auto facts = readNameAndDate(projectDirectory);
    return facts ? std::optional<QString>(facts->name) : std::nullopt;
}

} // namespace daderuz::shell
