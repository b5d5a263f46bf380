// The servers a test starts for itself end with the test program, also when
// it crashes: one left running holds CTest's output pipe and stalls the run.
#include "support/OwnSoundServer.h"
#include "support/OwnXServer.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace daderuz::test {
namespace {

bool processAlive(qint64 pid)
{
    // A zombie still answers kill(0); its state in /proc says it is gone.
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close < 0 || text.mid(close + 2, 1) != "Z";
}

// The crashing half: disabled, so that it runs only in the child the test
// below starts.
TEST(OwnServersChild, DISABLED_StartsServersAndCrashes)
{
    QString error;
    auto sound = OwnSoundServer::start(&error);
    ASSERT_TRUE(sound) << error.toStdString();
    auto x = OwnXServer::start({}, &error);
    ASSERT_TRUE(x) << error.toStdString();
    std::printf("pids %lld %lld\n", static_cast<long long>(sound->processId()),
                static_cast<long long>(x->processId()));
    std::fflush(stdout);
    std::abort();
}

TEST(OwnServers, EndWithATestProgramThatCrashes)
{
    DZ_REQUIRE_RIG(QStandardPaths::findExecutable(QStringLiteral("Xvfb")).size() > 0, "Xvfb");
    DZ_REQUIRE_RIG(QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).size() > 0, "pulseaudio");
    // The crashed child never removes its fresh home: it makes it in here.
    QTemporaryDir childTemp;
    ASSERT_TRUE(childTemp.isValid());
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), childTemp.path());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=OwnServersChild.DISABLED_StartsServersAndCrashes")});
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
    const qsizetype at = out.indexOf(QStringLiteral("pids "));
    ASSERT_GE(at, 0) << out.toStdString();
    const QStringList pids = out.mid(at + 5).section(QLatin1Char('\n'), 0, 0).split(QLatin1Char(' '));
    ASSERT_EQ(pids.size(), 2) << out.toStdString();
    for (const QString& text : pids) {
        const qint64 pid = text.toLongLong();
        ASSERT_GT(pid, 0) << out.toStdString();
        QElapsedTimer timer;
        timer.start();
        while (processAlive(pid) && timer.elapsed() < 10000)
            QThread::msleep(50);
        EXPECT_FALSE(processAlive(pid)) << "server " << pid << " outlived its crashed test program";
        if (processAlive(pid))
            ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
}

} // namespace
} // namespace daderuz::test
