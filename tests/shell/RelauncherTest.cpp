/*
 * Tests relaunch through a probe program run in a "parent" role. The parent hands relaunch a copy
 * of the probe, placed under a folder whose name holds shell metacharacters, together with awkward
 * arguments, and then exits. The copy writes its report to an output file, which the test polls:
 * first "parent-gone", then each argument on a line of its own. No file named x may appear, which
 * shows no argument was run by a shell.
 */
#include "shell/Relauncher.h"

#include "support/TestEnv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

QString readWhenWritten(const QString& path)
{
    // Polls until the file has content or the rig's ready limit passes; on timeout it returns an
    // empty string, so the comparison fails instead of hanging.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < daderuz::test::kRigReadyLimitMs) {
        QFile file(path);
        // size() is checked before opening, so a file the child has only just created is not read
        // while still empty.
        if (file.size() > 0 && file.open(QIODevice::ReadOnly)) {
            QThread::msleep(50); // the child writes a few lines at once
            file.seek(0);
            return QString::fromUtf8(file.readAll());
        }
        QThread::msleep(20);
    }
    return {};
}

} // namespace

TEST(Relauncher, StartsTheProgramWithItsArgumentsOnlyAfterTheCallerExited)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A path no shell would keep whole: blank, double quote, dollar, backquote.
    const QString folder = dir.filePath(QStringLiteral("odd \"name\" $HOME `id`"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString target = folder + QStringLiteral("/stand in");
    ASSERT_TRUE(QFile::copy(QStringLiteral(DZ_RELAUNCH_PROBE), target));
    // ExeOwner is added so the copy counts as an executable file for relaunch.
    QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::ExeOwner);
    const QString out = dir.filePath(QStringLiteral("out.txt"));

    QProcess parent;
    parent.start(QStringLiteral(DZ_RELAUNCH_PROBE),
                 {QStringLiteral("parent"), target, out, QStringLiteral("a b"), QStringLiteral("$(touch x)"),
                  QStringLiteral("`id`;\"q\"")});
    ASSERT_TRUE(parent.waitForFinished(daderuz::test::kRigReadyLimitMs));
    EXPECT_EQ(parent.exitCode(), 0);

    const QString written = readWhenWritten(out);
    EXPECT_EQ(written, QStringLiteral("parent-gone\na b\n$(touch x)\n`id`;\"q\"\n"));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("x"))));
}

TEST(Relauncher, RefusesWhatIsNotAnExecutableFile)
{
    QTemporaryDir dir;
    // Both a path that does not exist and a directory make relaunch return false.
    EXPECT_FALSE(daderuz::shell::relaunch(dir.filePath(QStringLiteral("missing")), {}));
    EXPECT_FALSE(daderuz::shell::relaunch(dir.path(), {}));
}
