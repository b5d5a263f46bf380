// scripts/install-desktop-entry: the entry, the ".vorx" file type and the
// icon in the user's XDG data folder.
#include "project/MenuType.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// Returns the whole file as UTF-8, or an empty string when it cannot be opened, so a missing file
// makes the contains checks below fail instead of stopping the test.
QString read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

TEST(DesktopEntry, InstallsTheEntryTheFileTypeAndTheIcon)
{
    QTemporaryDir dir;
    // The executable's folder name holds double quotes, a dollar sign and a space, so the Exec
    // line can only match if the script escapes each of them.
    const QString exe = dir.filePath(QStringLiteral("my \"odd\" $dir/daderuz"));
    QDir().mkpath(QFileInfo(exe).absolutePath());
    QFile::copy(QStringLiteral(DADERUZ_EXECUTABLE), exe);
    const QString data = dir.filePath(QStringLiteral("data"));
    const std::string script = std::string(DADERUZ_SOURCE_DIR) + "/scripts/install-desktop-entry";
    // Single quotes keep the shell from expanding the dollar sign in the path; the path holds no
    // single quote, so the quoting stays intact.
    const auto quote = [](const QString& s) { return "'" + s.toStdString() + "'"; };
    ASSERT_EQ(daderuz::test::run("XDG_DATA_HOME=" + quote(data) + " " + script + " " + quote(exe) + " 2>&1"), 0);

    const QString entry = read(data + QStringLiteral("/applications/daderuz.desktop"));
    EXPECT_TRUE(entry.contains(QStringLiteral("MimeType=application/x-daderuz-project;"))) << entry.toStdString();
    // Quoted for the entry format: \" and \$ inside double quotes, each
    // backslash doubled by the file's string escaping.
    EXPECT_TRUE(entry.contains(QStringLiteral("Exec=\"") + dir.path() + QStringLiteral("/my \\\\\"odd\\\\\" \\\\$dir/daderuz\" %F")))
        << entry.toStdString();
    EXPECT_TRUE(read(data + QStringLiteral("/mime/packages/daderuz-project.xml")).contains(QStringLiteral("*.vorx")));
    EXPECT_TRUE(QFile::exists(data + QStringLiteral("/icons/hicolor/scalable/apps/daderuz.svg")));
    // The globs2 file is only produced by update-mime-database, so this check runs only where that
    // tool is installed.
    if (QFile::exists(QStringLiteral("/usr/bin/update-mime-database"))) {
        EXPECT_TRUE(read(data + QStringLiteral("/mime/globs2")).contains(QStringLiteral("application/x-daderuz-project:*.vorx")));
    }

    // Again: replaces what it installed.
    EXPECT_EQ(daderuz::test::run("XDG_DATA_HOME=" + quote(data) + " " + script + " " + quote(exe) + " 2>&1"), 0);
    // A second run must leave the entry exactly the same as the first, not add a second copy of
    // its lines.
    EXPECT_EQ(read(data + QStringLiteral("/applications/daderuz.desktop")), entry);
}

TEST(DesktopEntry, EveryWindowCarriesTheEntrysIconAndTheMenuIconsExist)
{
    const QImage entryIcon =
        QIcon(QStringLiteral(DADERUZ_SOURCE_DIR) + QStringLiteral("/resources/icons/daderuz.svg")).pixmap(48).toImage();
    ASSERT_FALSE(entryIcon.isNull());
    QWidget window;
    EXPECT_FALSE(window.windowIcon().isNull());
    // The widget sets no icon of its own, so Qt falls back to the application's window icon;
    // equality at 48 pixels shows the application uses the same svg that the script installs.
    EXPECT_EQ(window.windowIcon().pixmap(48).toImage(), entryIcon);
    // A menu row whose icon name has no svg in the resources gives a null pixmap, and the failure
    // reports that name.
    for (daderuz::project::MenuType row : daderuz::project::kAllMenuTypes) {
        const std::string_view name = daderuz::project::iconName(row);
        const QIcon icon(QStringLiteral(":/icons/") + QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())) +
                         QStringLiteral(".svg"));
        EXPECT_FALSE(icon.pixmap(20).isNull()) << name;
    }
}

} // namespace
