// The recording's own warnings where no tray host runs: a real full disk
// under a running recording reaches its user from the engine, through the
// application's host, in a message window. On an X server and a sound server
// of the test's own (RecordingWarningRigs), where no tray host runs.
#include "app/AppDelegate.h"
#include "app/MenuManager.h"
#include "base/NotificationNames.h"
#include "base/SettingsKeys.h"
#include "project/LanguageManager.h"
#include "project/ProjectManager.h"
#include "record/RecordEngine.h"
#include "shell/WindowManager.h"
#include "support/RecordingDriver.h"
#include "support/SmallFileSystem.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWindow>
#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace daderuz;
namespace fs = std::filesystem;

// The checks compare against what project::localized returns for a key, so they hold in whichever
// language it yields.
QString words(const char* key) { return project::localized(QString::fromLatin1(key)); }

// The message windows shown whose text begins with `first`.
QList<QMessageBox*> messageWindows(const QString& first)
{
    QList<QMessageBox*> found;
    // Hidden boxes are skipped, so a warning already accepted is not counted. An empty `first`
    // matches every visible box, which the clean-up at the end relies on.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && box->text().startsWith(first))
            found << box;
    return found;
}

TEST(RecordingWarningOwnDisplay, AFullDiskDuringARecordingIsToldInAMessageWindow)
{
    // Outside its own X server the test is skipped; RecordingWarningRigs then runs it on servers
    // of its own.
    if (!test::OwnXServer::runningOnOwnDisplay())
        GTEST_SKIP() << "runs on servers of its own (RecordingWarningRigs)";
    // A tray host fails the test rather than skipping it, since the message window is what is
    // checked.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()) << "runs where no tray host runs";
    base::registerLaunchDefaults();
    app::AppDelegate delegate; // the application's hosts
    app::MenuManager::shared().setupApplicationMenu(); // the status item, as in every launch
    auto& wm = shell::WindowManager::shared();
    wm.setViewFactories({}); // plain windows: the views are not under test here
    const fs::path root = project::ProjectManager::shared().projectRoot();
    // A 2m tmpfs mounted over the project root lets the recording fill it within seconds.
    const auto disk = test::SmallFileSystem::mount(root, "2m");
    DZ_REQUIRE_RIG(disk, "mount -t tmpfs (root)");

    int started = 0;
    const auto token = test::countPosts(base::notifications::kRecordingStarted, started);
    test::MovingScreen screen;
    ASSERT_TRUE(screen.start({QStringLiteral("--no-audio")}));
    auto& engine = record::RecordEngine::shared();
    wm.showRecordingControlBar(QStringLiteral("00:00:00"));
    const auto start = test::runEngine([&](auto done) { engine.startRecordingAsync(record::RecordingConfig{}, done); });
    ASSERT_TRUE(start) << start.error().describe();
    const auto folder = engine.currentProjectDirectory();
    ASSERT_TRUE(folder);
    ASSERT_TRUE(test::waitUntilRecordingStarted(screen, started, "go"));
    const fs::path movie = *folder / "recorded_output.mp4";
    // Waits up to 20000 ms for the movie to pass 8192 bytes, so the recording is writing before
    // the disk fills.
    ASSERT_TRUE(test::pumpUntil([&] { return fs::file_size(movie) > 8192u; }, 20000))
        << fs::file_size(movie) << " bytes of movie";
    // Leaves about 16k free, so the recording's next writes run out of space.
    disk->fillLeaving("16k");

    // The trailing line break makes the prefix match only the disk-full message followed by its
    // details, such as the file's path.
    const QString full = words("recording_disk_full") + QStringLiteral("\n");
    ASSERT_TRUE(test::pumpUntil([&] { return !messageWindows(full).isEmpty(); }, 20000)) << "the user is told";
    QMessageBox* box = messageWindows(full).front();
    EXPECT_EQ(box->windowTitle(), words("recording_warning_title"));
    EXPECT_TRUE(box->text().contains(QString::fromStdString((*folder / "recorded_output").string())))
        << "names the file it could not write: " << box->text().toStdString();
    // Passes only once the box's window is exposed and its whole frame lies inside its screen's
    // geometry.
    EXPECT_TRUE(test::pumpUntil([box] {
        return box->windowHandle() && box->windowHandle()->isExposed() &&
               box->screen()->geometry().contains(box->frameGeometry());
    })) << "on the screen, at " << box->frameGeometry().x() << ", " << box->frameGeometry().y();
    for (QLabel* label : box->findChildren<QLabel*>()) {
        if (label->text() == box->text()) {
            // Plain text keeps characters in a file name from being read as markup.
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << "a file name is shown as it is";
        }
    }

    ASSERT_TRUE(test::runEngine([&](auto done) { engine.stopRecordingAsync(done); }));
    test::pumpFor(300);
    // After the stop and 300 ms of events there is still exactly one warning, so stopping does not
    // raise it again.
    EXPECT_EQ(messageWindows(full).size(), 1) << "told once";
    // Accepts every visible box before the shared clean-up closes the remaining windows.
    for (QMessageBox* shown : messageWindows(QString()))
        shown->accept();
    test::cancelRecordingAndCloseWindows();
}

TEST(RecordingWarningRigs, PassOnServersOfTheirOwn)
{
    if (test::OwnXServer::runningOnOwnDisplay())
        GTEST_SKIP();
    // In the outer process this runs the RecordingWarningOwnDisplay tests on their own servers and
    // expects them to pass.
    test::expectPassingOnOwnServers(QStringLiteral("RecordingWarningOwnDisplay.*"));
}

} // namespace
