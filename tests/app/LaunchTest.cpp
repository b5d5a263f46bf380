// The real executable, launched under the X server with a fresh home.
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace {

// A home (with its runtime folder) that launches share, as one user's do.
class UserHome {
public:
    UserHome()
    {
        QDir().mkpath(runtime());
        QFile::setPermissions(runtime(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString path() const { return m_dir.path(); }
    QString runtime() const { return m_dir.filePath(QStringLiteral("run")); }
    QString logs() const { return m_dir.filePath(QStringLiteral(".local/share/Daderuz/Logs")); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral(".config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral(".local/share")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), m_dir.filePath(QStringLiteral(".cache")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime());
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")); // the sealing key stays in a file
        return env;
    }

    // Every line of the application log so far.
    QString log() const
    {
        QString all;
        for (const QString& name : QDir(logs()).entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name)) {
            QFile f(QDir(logs()).filePath(name));
            if (f.open(QIODevice::ReadOnly))
                all += QString::fromUtf8(f.readAll());
        }
        return all;
    }

private:
    QTemporaryDir m_dir;
};

// One run of the executable.
class Launch {
public:
    Launch(const UserHome& home, const QStringList& arguments = {})
    {
        m_process.setProcessEnvironment(home.environment());
        m_process.setWorkingDirectory(home.path());
        m_process.start(QStringLiteral(DADERUZ_EXECUTABLE), arguments);
        m_process.waitForStarted();
    }
    ~Launch()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000))
                m_process.kill();
            m_process.waitForFinished(2000);
        }
    }
    bool running() const { return m_process.state() == QProcess::Running; }
    bool waitForExit(int ms) { return m_process.waitForFinished(ms); }
    int exitCode() const { return m_process.exitCode(); }
    qint64 pid() const { return m_process.processId(); }

private:
    QProcess m_process;
};

bool waitFor(const std::function<bool()>& done, int limitMs = 15000)
{
    const QDeadlineTimer deadline(limitMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

class LaunchFixture : public ::testing::Test {
protected:
    void SetUp() override { DZ_REQUIRE_RIG(daderuz::test::haveXServer(), "X server"); }
    UserHome m_home;
};

TEST_F(LaunchFixture, PlainLaunchWritesTheLaunchLine)
{
    Launch app(m_home);
    EXPECT_TRUE(waitFor([&] { return m_home.log().contains(QStringLiteral("[INFO] Application did finish launching")); }))
        << m_home.log().toStdString();
    EXPECT_TRUE(app.running());
    EXPECT_FALSE(m_home.log().contains(QStringLiteral("Found existing instance")));
}

TEST_F(LaunchFixture, SecondPlainLaunchFindsTheFirstAndBothKeepRunning)
{
    Launch first(m_home);
    ASSERT_TRUE(waitFor([&] { return m_home.log().count(QStringLiteral("Application did finish launching")) == 1; }));
    Launch second(m_home);
    EXPECT_TRUE(waitFor([&] { return m_home.log().contains(QStringLiteral("[INFO] Found existing instance of the application")); }))
        << m_home.log().toStdString();
    EXPECT_TRUE(waitFor([&] { return m_home.log().count(QStringLiteral("Application did finish launching")) == 2; }));
    EXPECT_TRUE(first.running());
    EXPECT_TRUE(second.running());
}

} // namespace
