// Project archives for the launch tests: a valid one (a short movie, no
// mouse events, a description naming the project) and a corrupt one.
#pragma once

#include "project/ProjectManager.h"
#include "support/ProjectFolder.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QString>
#include <gtest/gtest.h>

namespace daderuz::test {

// Packs a project named `name` into `<dir>/<fileName>.vorx` (`fileName`
// defaults to the name); empty on failure.
inline QString makeProjectArchive(const QString& dir, const QString& fileName, const QString& name = {})
{
    const auto folder = makeProjectFolder(dir + QStringLiteral("/src"), name.isEmpty() ? fileName : name, fileName);
    const std::string movie = (folder / "recorded_output.mp4").string();
    if (run("ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=10 -t 0.5 -pix_fmt yuv420p '" + movie + "'") != 0)
        return {};
    QFile mouse(QString::fromStdString((folder / "recorded_output_mouse.json").string()));
    if (!mouse.open(QIODevice::WriteOnly) || mouse.write("[]") != 2)
        return {};
    mouse.close();
    const QString archive = dir + QLatin1Char('/') + fileName + QStringLiteral(".vorx");
    if (!project::ProjectManager::shared().createArchive(folder, archive.toStdString()))
        return {};
    return archive;
}

inline QString makeCorruptArchive(const QString& dir)
{
    const QString archive = dir + QStringLiteral("/broken.vorx");
    QFile f(archive);
    if (!f.open(QIODevice::WriteOnly) || f.write("this is not a tar archive at all") <= 0)
        return {};
    return archive;
}

} // namespace daderuz::test
