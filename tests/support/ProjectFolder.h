// A project folder for tests of windows that host a project: a description
// naming the project and dating it 2025-01-31 09:05:07 UTC, nothing else.
// Header-only: for test programs that link the project library.
#pragma once

#include "project/ProjectInfo.h"

#include <QDateTime>
#include <QString>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace daderuz::test {

inline constexpr std::chrono::sys_seconds kProjectRecordingDate{std::chrono::seconds(1738314307)};

inline std::filesystem::path makeProjectFolder(const QString& parent, const QString& name,
                                               const QString& folderName = {})
{
    const std::filesystem::path folder =
        parent.toStdString() + "/" + (folderName.isEmpty() ? name : folderName).toStdString();
    std::filesystem::create_directories(folder);
    project::ProjectInfo info;
    info.name = name.toStdString();
    info.recordingDate = kProjectRecordingDate;
    EXPECT_TRUE(info.write(folder).has_value());
    return folder;
}

// The recording date as the editor's identifier shows it (local time).
inline QString projectRecordingDateText()
{
    return QDateTime::fromSecsSinceEpoch(kProjectRecordingDate.time_since_epoch().count())
        .toLocalTime()
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace daderuz::test
