// What becomes of a recording its user never chose for, and of archives
// whose descriptions cannot be read, across launches of the program.
#include "ArchiveFixture.h"
#include "LaunchRig.h"
#include "app/AppDelegate.h"
#include "app/DaderuzApplication.h"
#include "base/NotificationNames.h"
#include "base/SettingsKeys.h"
#include "project/ProjectManager.h"
#include "record/RecordingConfig.h"
#include "support/MediaCheck.h"
#include "support/OwnSoundServer.h"
#include "support/OwnXServer.h"
#include "support/RecordingDriver.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>

namespace {

using namespace daderuz;
namespace fs = std::filesystem;
using test::pumpFor;
using test::pumpUntil;
using test::run;

bool windowShown(const std::string& identifier)
{
    QWidget* w = shell::WindowManager::shared().window(QString::fromStdString(identifier));
    return w && w->isVisible();
}

// A recording its user never chose for: ended by SIGTERM while it ran, or
// by a quit while its editor was open. The next launch of the program packs
// it into "<name> (recovered).vorx" in the videos folder and tells the user;
// a recording after that leaves the archive alone.
//
// The recordings run in children on servers of their own, in a home that
// the test names (kRecoveryHome), as the program runs them: the delegate,
// the engine, the signals wired as main() wires them. The launch between
// them is the real executable.
constexpr const char* kRecoveryHome = "DADERUZ_TEST_RECOVERY_HOME";
constexpr const char* kRecoveryEnd = "DADERUZ_TEST_RECOVERY_END";

TEST(RecoveryOwnDisplay, RecordsInTheGivenHomeAndEndsAsTold)
{
    const QString home = qEnvironmentVariable(kRecoveryHome);
    const QString end = qEnvironmentVariable(kRecoveryEnd);
    if (!test::OwnXServer::runningOnOwnDisplay() || home.isEmpty())
        GTEST_SKIP() << "runs in a child of Recovery";
    for (const auto& [name, path] : {std::pair{"HOME", QString()}, {"XDG_CONFIG_HOME", QStringLiteral("/.config")},
                                     {"XDG_DATA_HOME", QStringLiteral("/.local/share")},
                                     {"XDG_CACHE_HOME", QStringLiteral("/.cache")}})
        qputenv(name, (home + path).toLocal8Bit());
    base::registerLaunchDefaults();
    app::AppDelegate delegate;
    auto* application = qobject_cast<app::DaderuzApplication*>(qApp);
    ASSERT_TRUE(application);
    application->quitOnSignals();
    const auto quitting = QObject::connect(qApp, &QCoreApplication::aboutToQuit, &delegate,
                                           [&delegate] { delegate.applicationWillTerminate(); });

    int started = 0;
    const auto token = test::countPosts(base::notifications::kRecordingStarted, started);
    test::MovingScreen screen;
    ASSERT_TRUE(screen.start());
    auto& engine = record::RecordEngine::shared();
    shell::WindowManager::shared().showRecordingControlBar(QStringLiteral("00:00:00"));
    const auto start = test::runEngine([&](auto done) { engine.startRecordingAsync(record::RecordingConfig{}, done); });
    ASSERT_TRUE(start) << start.error().describe();
    ASSERT_TRUE(engine.currentProjectDirectory());
    const fs::path folder = *engine.currentProjectDirectory();
    ASSERT_EQ(folder.string().rfind(home.toStdString(), 0), 0u) << folder << " in the home given";
    ASSERT_TRUE(test::waitUntilRecordingStarted(screen, started, "go"));
    pumpFor(1500);
    std::ofstream(home.toStdString() + "/" + end.toStdString() + ".folder") << folder.string();

    if (end == QStringLiteral("sigterm")) {
        QTimer::singleShot(0, [] { ::raise(SIGTERM); });
        QApplication::exec(); // until the signal quits it
    } else {
        const auto stop = test::runEngine([&](auto done) { engine.stopRecordingAsync(done); });
        ASSERT_TRUE(stop) << stop.error().describe();
        const auto id = project::ProjectManager::shared().projectDisplayName(folder);
        ASSERT_TRUE(id);
        ASSERT_TRUE(pumpUntil([&] { return windowShown(*id); }, 60000)) << "the editor opens";
        if (end == QStringLiteral("quit")) {
            QTimer::singleShot(0, [] { app::DaderuzApplication::quitApplication(); });
            QApplication::exec(); // until the quit
        } else {
            test::cancelRecordingAndCloseWindows();
        }
    }
    QObject::disconnect(quitting);
    EXPECT_TRUE(fs::exists(folder / "recorded_output.mp4"));
}

TEST(Recovery, AProjectLeftWithoutAChoiceComesBackAsARecoveredArchiveThatTheNextRecordingLeavesAlone)
{
    if (test::OwnXServer::runningOnOwnDisplay())
        GTEST_SKIP();
    DZ_REQUIRE_RIG(test::haveXServer(), "X server");
    QString error;
    const auto x = test::OwnXServer::start({}, &error);
    DZ_REQUIRE_RIG(x, "Xvfb: " + error.toStdString());
    const auto sound = test::OwnSoundServer::start(&error);
    DZ_REQUIRE_RIG(sound, "PulseAudio: " + error.toStdString());
    const auto useSound = sound->useInThisProcess();

    for (const char* end : {"sigterm", "quit"}) {
        SCOPED_TRACE(end);
        QTemporaryDir homeDir;
        const QString home = homeDir.path();
        const fs::path videos = home.toStdString() + "/Videos";
        fs::create_directories(videos);
        // As a desktop session sets it up.
        fs::create_directories(home.toStdString() + "/.config");
        std::ofstream(home.toStdString() + "/.config/user-dirs.dirs") << "XDG_VIDEOS_DIR=\"$HOME/Videos\"\n";
        const auto inHome = test::setEnvForScope(kRecoveryHome, home);
        const auto recordAndEnd = [&](const char* how) {
            const auto ending = test::setEnvForScope(kRecoveryEnd, QString::fromLatin1(how));
            QString output;
            EXPECT_EQ(x->runThisProgram(QStringLiteral("RecoveryOwnDisplay.*"), &output), 0) << output.toStdString();
            EXPECT_FALSE(output.contains(QStringLiteral("[  SKIPPED ]"))) << output.toStdString();
        };
        recordAndEnd(end);
        const fs::path folder = test::fileBytes(home.toStdString() + "/" + end + ".folder");
        ASSERT_TRUE(fs::exists(folder / "recorded_output.mp4")) << "kept: no choice was made";

        // The next launch, in the same home.
        const auto recovered = [&]() -> std::optional<fs::path> {
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(videos, ec))
                if (e.path().filename().string().ends_with(" (recovered).vorx"))
                    return e.path();
            return std::nullopt;
        };
        {
            test::UserHome runtime;
            QProcessEnvironment sameHome;
            sameHome.insert(QStringLiteral("HOME"), home);
            sameHome.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
            sameHome.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
            sameHome.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
            test::Launch app(runtime, {}, QStringLiteral(DADERUZ_EXECUTABLE), sameHome);
            const auto log = [&] {
                QString all;
                const QDir logs(home + QStringLiteral("/.local/share/Daderuz/Logs"));
                for (const QString& file : logs.entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name)) {
                    QFile f(logs.filePath(file));
                    if (f.open(QIODevice::ReadOnly))
                        all += QString::fromUtf8(f.readAll());
                }
                return all;
            };
            ASSERT_TRUE(test::waitFor([&] { return recovered() && log().contains(QStringLiteral("Told the user of the recovered recording")); }))
                << log().right(3000).toStdString() << "\n--- output:\n" << app.output().toStdString() << "\n--- its own home: " << runtime.log().right(2000).toStdString();
            EXPECT_TRUE(app.running());
        }
        const fs::path archive = *recovered();
        std::string listing;
        ASSERT_EQ(run("tar -tf " + test::quoted(archive), &listing), 0);
        EXPECT_NE(listing.find("recorded_output.mp4"), std::string::npos) << listing;
        EXPECT_NE(listing.find("project.json"), std::string::npos) << listing;
        EXPECT_FALSE(fs::exists(folder)) << "packed, then removed";
        const std::string packed = test::fileBytes(archive);

        // A recording after it: its clean-up leaves the archive alone.
        recordAndEnd("again");
        EXPECT_EQ(test::fileBytes(archive), packed);
        EXPECT_FALSE(recovered() != archive) << "nothing else recovered";
    }
}

// Archives whose descriptions cannot be read open each in an editor of its
// own, also when handed over one after the other to the running program.
TEST(UnreadableArchives, TwoOpenedOneAfterTheOtherGiveTwoEditorWindows)
{
    DZ_REQUIRE_RIG(test::haveXServer(), "X server");
    test::UserHome home;
    const auto unreadable = [&](const QString& name) {
        const QString archive = test::makeProjectArchive(home.path(), name);
        const fs::path folder = (home.path() + QStringLiteral("/src/") + name).toStdString();
        std::ofstream(folder / "project.json", std::ios::trunc) << "{\"name\": 7, \"recording_date\": [";
        EXPECT_TRUE(project::ProjectManager::shared().createArchive(folder, archive.toStdString()));
        return archive;
    };
    const QString first = unreadable(QStringLiteral("First"));
    const QString second = unreadable(QStringLiteral("Second"));
    const QString untitled = QString::fromUtf8("未命名 1200x800");
    test::Launch app(home, {first});
    ASSERT_TRUE(test::waitFor([&] { return app.visibleWindows().count(untitled) == 1; }))
        << app.visibleWindows().join(QLatin1Char(',')).toStdString() << home.log().right(2000).toStdString();
    test::Launch handing(home, {second});
    ASSERT_TRUE(handing.waitForExit(test::kWaitLimitMs));
    EXPECT_EQ(handing.exitCode(), 0) << "handed over";
    EXPECT_TRUE(test::waitFor([&] { return app.visibleWindows().count(untitled) == 2; }))
        << app.visibleWindows().join(QLatin1Char(',')).toStdString() << home.log().right(2000).toStdString();
}

} // namespace
