// Runs dz_restart_probe for real from a copy at a path no shell would keep
// whole (blanks, double quotes, "$" and backquotes in the folder and the
// name), and waits for the restarted run's line in the marker file.
// Header-only; main thread.
#pragma once

#include "base/EventPump.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace daderuz::test {

struct RestartProbeRun {
    QString program;           // the copy that ran
    int exitCode = -1;         // of the first run
    bool exitedNormally = false;
    QString written;           // the marker file once the restarted run wrote it
};

// `fileName` is the copy's name inside the odd folder; `environment` is added
// to the system's.
inline RestartProbeRun runRestartProbe(const QTemporaryDir& dir, const QString& fileName,
                                       const QProcessEnvironment& environment)
{
    RestartProbeRun run;
    const QString folder = dir.filePath(QStringLiteral("a \"b\" $HOME `id`"));
    EXPECT_TRUE(QDir().mkpath(folder));
    run.program = folder + QLatin1Char('/') + fileName;
    EXPECT_TRUE(QFile::copy(QStringLiteral(DZ_RESTART_PROBE), run.program));
    EXPECT_TRUE(QFile::setPermissions(run.program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString marker = dir.filePath(QStringLiteral("marker"));

    QProcess first;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DZ_RESTART_MARKER"), marker);
    env.insert(QStringLiteral("DADERUZ_PLATFORM"), QStringLiteral("null"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(environment);
    first.setProcessEnvironment(env);
    first.setWorkingDirectory(dir.path());
    // The restarted run keeps the first run's standard streams: not a pipe.
    first.setStandardOutputFile(QProcess::nullDevice());
    first.setStandardErrorFile(QProcess::nullDevice());
    first.start(run.program, {});
    EXPECT_TRUE(first.waitForFinished(30000));
    run.exitedNormally = first.exitStatus() == QProcess::NormalExit;
    run.exitCode = first.exitCode();

    EXPECT_TRUE(pumpUntil(
        [&] {
            QFile f(marker);
            run.written = f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
            return run.written.contains(QStringLiteral("restarted"));
        },
        20000));
    return run;
}

} // namespace daderuz::test
