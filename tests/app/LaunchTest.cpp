// The real executable, launched under the X server with a fresh home.
#include "ArchiveFixture.h"
#include "platform/SecretStore.h"
#include "project/Store.h"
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
        // No session bus, hence no Secret Service: the sealing key is in a file.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + path() + QStringLiteral("/no-bus"));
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

    // "title WxH" of each visible top-level window of the process.
    QStringList visibleWindows() const
    {
        std::string ids;
        daderuz::test::run("xdotool search --onlyvisible --pid " + std::to_string(pid()) + " 2>/dev/null", &ids);
        QStringList windows;
        for (const QString& id : QString::fromStdString(ids).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            // The status item is embedded in a tray host when another test
            // program runs one on this display; it is not a window we open.
            std::string embed;
            daderuz::test::run("xprop -id " + id.toStdString() + " _XEMBED_INFO 2>/dev/null", &embed);
            if (embed.find('=') != std::string::npos)
                continue;
            std::string name;
            std::string geometry;
            daderuz::test::run("xdotool getwindowname " + id.toStdString(), &name);
            daderuz::test::run("xdotool getwindowgeometry " + id.toStdString() + " | sed -n 's/.*Geometry: //p'",
                               &geometry);
            windows << QString::fromStdString(name).trimmed() + QLatin1Char(' ') +
                           QString::fromStdString(geometry).trimmed();
        }
        return windows;
    }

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

// The login window: titled "Daderuz", 300 x 500.
const QString kLoginWindow = QStringLiteral("Daderuz 300x500");

class LaunchFixture : public ::testing::Test {
protected:
    void SetUp() override { DZ_REQUIRE_RIG(daderuz::test::haveXServer(), "X server"); }

    // Seals a signed-in user with a token into the home, as a login would
    // have (the key in the file the application uses without a Secret Service).
    void storeSignedInUser() const
    {
        const QString data = m_home.path() + QStringLiteral("/.local/share/Daderuz");
        daderuz::base::UserDefaults defaults(m_home.path() + QStringLiteral("/.config/Daderuz/Daderuz.conf"));
        daderuz::project::Store store(defaults, daderuz::platform::makeFileSecretStore(data + QStringLiteral("/secrets")),
                                      data + QStringLiteral("/unused"));
        daderuz::project::StoredUserInfo user;
        user.token = "stored-token";
        user.uid = 7;
        ASSERT_TRUE(store.setUserInfo(user));
    }

    UserHome m_home;
};

TEST_F(LaunchFixture, PlainLaunchWritesTheLaunchLineAndShowsTheLoginWindow)
{
    Launch app(m_home);
    EXPECT_TRUE(waitFor([&] { return m_home.log().contains(QStringLiteral("[INFO] Application did finish launching")); }))
        << m_home.log().toStdString();
    EXPECT_TRUE(waitFor([&] { return app.visibleWindows() == QStringList{kLoginWindow}; }))
        << app.visibleWindows().join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(app.running());
    EXPECT_FALSE(m_home.log().contains(QStringLiteral("Found existing instance")));
}

TEST_F(LaunchFixture, AStoredTokenThatCannotBeCheckedYetStillGivesTheLoginWindow)
{
    storeSignedInUser();
    Launch app(m_home);
    EXPECT_TRUE(waitFor([&] { return app.visibleWindows() == QStringList{kLoginWindow}; }))
        << app.visibleWindows().join(QLatin1Char(',')).toStdString();
    EXPECT_FALSE(m_home.log().contains(QStringLiteral("cannot be opened"))) << m_home.log().toStdString();
}

TEST_F(LaunchFixture, LaunchWithAnArchiveOpensOnlyItsEditor)
{
    const QString archive = daderuz::test::makeProjectArchive(m_home.path(), QStringLiteral("Demo"));
    ASSERT_FALSE(archive.isEmpty());
    Launch app(m_home, {archive});
    EXPECT_TRUE(waitFor([&] { return app.visibleWindows() == QStringList{QStringLiteral("Demo 1200x800")}; }))
        << app.visibleWindows().join(QLatin1Char(',')).toStdString() << m_home.log().toStdString();
    waitFor([] { return false; }, 500);
    EXPECT_EQ(app.visibleWindows(), QStringList{QStringLiteral("Demo 1200x800")}) << "no start window besides";
}

TEST_F(LaunchFixture, AnArchiveLaunchedWhileAnInstanceRunsIsHandedToIt)
{
    Launch first(m_home);
    ASSERT_TRUE(waitFor([&] { return first.visibleWindows() == QStringList{kLoginWindow}; }));
    const QString archive = daderuz::test::makeProjectArchive(m_home.path(), QStringLiteral("Handed"));
    ASSERT_FALSE(archive.isEmpty());

    Launch second(m_home, {archive});
    ASSERT_TRUE(second.waitForExit(15000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(waitFor([&] { return first.visibleWindows().contains(QStringLiteral("Handed 1200x800")); }))
        << first.visibleWindows().join(QLatin1Char(',')).toStdString() << m_home.log().toStdString();
    EXPECT_EQ(m_home.log().count(QStringLiteral("Application did finish launching")), 1);
}

TEST_F(LaunchFixture, ACorruptArchiveLogsTheFailureAndOpensNothing)
{
    const QString archive = daderuz::test::makeCorruptArchive(m_home.path());
    ASSERT_FALSE(archive.isEmpty());
    Launch app(m_home, {archive});
    EXPECT_TRUE(waitFor([&] { return m_home.log().contains(QStringLiteral("[ERROR] Failed to open kemo file: ")); }))
        << m_home.log().toStdString();
    waitFor([] { return false; }, 1000);
    EXPECT_TRUE(app.running());
    EXPECT_TRUE(app.visibleWindows().isEmpty()) << app.visibleWindows().join(QLatin1Char(',')).toStdString();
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
