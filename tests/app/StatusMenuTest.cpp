// The status menu's commands in-process on the X server: opening a project
// archive through the open panel, the one settings window, the start-up
// routing.
#include "ArchiveFixture.h"
#include "app/AppDelegate.h"
#include "app/MenuManager.h"
#include "app/OpenFailureMessage.h"
#include "base/EventPump.h"
#include "base/Log.h"
#include "base/ProjectLogger.h"
#include "project/LanguageManager.h"
#include "project/ProjectManager.h"
#include "shell/WindowManager.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

namespace {

using daderuz::app::AppDelegate;
using daderuz::app::MenuManager;
using daderuz::app::showOpenFailure;
using daderuz::shell::WindowManager;
using daderuz::test::pumpUntil;

// Returns the text of every .log file in the application's log folder, in name order, so a test
// can compare the log before and after an action or search it for one line.
QString applicationLog()
{
    // Flushes first so that lines logged just before the call are on disk; otherwise a fresh error
    // line could be missed.
    daderuz::base::log::flush();
    const QDir dir(QString::fromStdString(daderuz::base::ProjectLogger::applicationLogsDirectory().string()));
    QString all;
    for (const QString& name : dir.entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name)) {
        QFile f(dir.filePath(name));
        // A file that fails to open is skipped and adds nothing.
        if (f.open(QIODevice::ReadOnly))
            all += QString::fromUtf8(f.readAll());
    }
    return all;
}

// Lists the subfolders of the project root; comparing two such lists shows whether an open
// unpacked a new project folder.
QStringList projectFolders()
{
    return QDir(QString::fromStdString(daderuz::project::ProjectManager::shared().projectRoot().string()))
        .entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

// True when a visible registered window's identifier begins with the name followed by " (", which
// is how these tests recognise a project's editor.
bool editorShown(const QString& name)
{
    for (const QString& id : WindowManager::shared().identifiers())
        if (id.startsWith(name + QStringLiteral(" (")))
            if (QWidget* w = WindowManager::shared().window(id); w && w->isVisible())
                return true;
    return false;
}

class StatusMenu : public ::testing::Test {
protected:
    void SetUp() override
    {
        DZ_REQUIRE_RIG(daderuz::test::haveXServer(), "X server");
        // Each test writes its archives into this temporary folder, which goes away with the
        // fixture.
        ASSERT_TRUE(m_dir.isValid());
    }

    void TearDown() override
    {
        // Closes every registered window and waits a bounded time for none to be visible, so the
        // next test starts without leftovers from this one.
        for (const QString& id : WindowManager::shared().identifiers())
            WindowManager::shared().closeWindow(id);
        pumpUntil([] { return !AppDelegate::hasVisibleWindows(); }, 2000);
    }

    // Opens the panel and answers it with `archive` (none: cancel).
    void answerOpenPanel(const QString& archive)
    {
        // The action creates the panel, and openPanel() returns it until it has been answered and
        // null afterwards, which the last wait relies on.
        MenuManager::shared().handleOpenFileAction();
        QFileDialog* panel = MenuManager::shared().openPanel();
        ASSERT_TRUE(panel);
        EXPECT_EQ(panel->windowTitle(), QStringLiteral("选择 vorx 文件"));
        EXPECT_EQ(panel->fileMode(), QFileDialog::ExistingFile);
        EXPECT_EQ(panel->nameFilters(), QStringList{QStringLiteral("*.vorx")});
        ASSERT_TRUE(pumpUntil([&] { return panel->isVisible(); }));
        // The panel must not be application-modal, so other windows keep answering while it is
        // open.
        EXPECT_NE(panel->windowModality(), Qt::ApplicationModal) << "opened with open(): blocks no other window";
        // An empty path means the panel is cancelled.
        if (archive.isEmpty()) {
            panel->reject();
        } else {
            panel->selectFile(archive);
            static_cast<QDialog*>(panel)->accept(); // the dialog's own checks run
        }
        // Waiting for the panel to go away ensures its answer has been handled before the caller
        // checks any result.
        ASSERT_TRUE(pumpUntil([] { return MenuManager::shared().openPanel() == nullptr; }));
    }

    QTemporaryDir m_dir;
};

TEST_F(StatusMenu, OpenProjectCancelledDoesNothingAndAnArchiveOpensItsEditorOnlyWhenComplete)
{
    // An archive that should open; an empty string would mean the fixture failed to build it.
    const QString valid = daderuz::test::makeProjectArchive(m_dir.path(), QStringLiteral("MenuDemo"));
    ASSERT_FALSE(valid.isEmpty());

    // An archive without "recorded_output_mouse.json".
    const auto folder = daderuz::test::makeProjectFolder(m_dir.path() + QStringLiteral("/src"), QStringLiteral("NoMouse"));
    // Only the video goes into the folder, so the archive built from it lacks the mouse data file;
    // a 0.3 s test pattern at 10 fps is enough, and ffmpeg must exit with 0.
    ASSERT_EQ(daderuz::test::run("ffmpeg -v error -y -f lavfi -i testsrc2=size=160x120:rate=10 -t 0.3 -pix_fmt yuv420p '" +
                                 (folder / "recorded_output.mp4").string() + "'"),
              0);
    const QString incomplete = m_dir.filePath(QStringLiteral("NoMouse.vorx"));
    // Built with the same ProjectManager that will later unpack it, so the missing file is the
    // only fault.
    ASSERT_TRUE(daderuz::project::ProjectManager::shared().createArchive(folder, incomplete.toStdString()));

    // Cancelled: no folder, no log line.
    const QStringList foldersBefore = projectFolders();
    // Folder and log snapshots taken before cancelling: if both are unchanged afterwards,
    // cancelling did nothing.
    const QString logBefore = applicationLog();
    answerOpenPanel({});
    // A predicate that never holds turns pumpUntil into a short fixed pump, which gives any late
    // effect of the cancel time to show up.
    pumpUntil([] { return false; }, 100);
    EXPECT_EQ(projectFolders(), foldersBefore);
    EXPECT_EQ(applicationLog(), logBefore);

    // Refused: the log line, a message telling the user why, no folder.
    answerOpenPanel(incomplete);
    // The log line and the message arrive asynchronously, so each is waited for by pumping instead
    // of being checked at once.
    EXPECT_TRUE(pumpUntil([] { return applicationLog().contains(QStringLiteral("[ERROR] Failed to open kemo file: ")); }))
        << applicationLog().toStdString();
    QMessageBox* message = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        // The message is found by object name among the top-level widgets, since the menu hands
        // back no pointer to it.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("openFailedMessage") && w->isVisible())
                message = qobject_cast<QMessageBox*>(w);
        return message != nullptr;
    }));
    // The informative text must name both the archive and the reason the unpacking gave.
    EXPECT_TRUE(message->informativeText().contains(QStringLiteral("NoMouse.vorx"))) << message->informativeText().toStdString();
    EXPECT_TRUE(message->informativeText().contains(QStringLiteral("Missing required file: recorded_output_mouse.json")))
        << message->informativeText().toStdString();
    EXPECT_NE(message->windowModality(), Qt::ApplicationModal);
    EXPECT_FALSE(editorShown(QStringLiteral("NoMouse")));
    EXPECT_EQ(projectFolders(), foldersBefore);
    // A QPointer turns null when its box is deleted, which shows that dismissing deletes the box
    // instead of only hiding it.
    const QPointer<QMessageBox> dismissed(message);
    message->accept();
    EXPECT_TRUE(pumpUntil([&] { return dismissed.isNull(); })) << "deleted when dismissed";

    // The same panel path with the complete archive; on failure the registered identifiers are
    // printed to show which windows did appear.
    answerOpenPanel(valid);
    EXPECT_TRUE(pumpUntil([] { return editorShown(QStringLiteral("MenuDemo")); }))
        << WindowManager::shared().identifiers().join(QLatin1Char(',')).toStdString();
}

// A file name and a reason are outside texts: markup in them is shown as it
// stands, never as rich text that restyles the message.
TEST_F(StatusMenu, TheOpenFailureShowsTheArchivesNameAndTheReasonAsPlainText)
{
    // Tags in the name mean that only a plain-text label shows it unchanged. With no slash, the
    // name stays a single file inside the temporary folder.
    const QString name = QStringLiteral("<h1>Big <font color=red>x.vorx"); // no slash: a file name
    const QString archive = m_dir.filePath(name);
    {
        QFile f(archive);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Contents that cannot be unpacked, so opening this file through the menu below fails.
        f.write("<i>not</i> a tar archive");
    }
    // Calls the failure message directly with a reason of its own; the pointer is guarded so that
    // deletion can be observed.
    const QPointer<QMessageBox> message = showOpenFailure(archive.toStdString(), "<h1>reason</h1>");
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->informativeText().contains(name)) << message->informativeText().toStdString();
    EXPECT_TRUE(message->informativeText().contains(QStringLiteral("<h1>reason</h1>")));
    // Counts the labels that carry the name: there must be exactly one, and it must be plain text
    // so its tags are never interpreted.
    int shown = 0;
    for (QLabel* label : message->findChildren<QLabel*>())
        if (label->text().contains(name)) {
            ++shown;
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
        }
    EXPECT_EQ(shown, 1) << "one label shows the name";
    message->accept();
    EXPECT_TRUE(pumpUntil([&] { return message.isNull(); }));

    // The same through the status menu, with the reason the unpacking gives.
    MenuManager::shared().openArchive(archive.toStdString());
    QMessageBox* refused = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("openFailedMessage") && w->isVisible())
                refused = qobject_cast<QMessageBox*>(w);
        return refused != nullptr;
    }));
    for (QLabel* label : refused->findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    refused->accept();
}

// The status menu's "Open Project" unpacks off the main thread: while an
// archive is still arriving, the main thread goes on serving every window
// and shows that the project opens; the editor follows once it is whole.
// The archive comes through a named pipe, fed only once the main thread has
// been seen running after the open began.
TEST_F(StatusMenu, OpenProjectUnpacksOffTheMainThreadAndShowsThatItOpens)
{
    // The archive's bytes are read into memory and later written into a named pipe, so unpacking
    // from the pipe cannot finish until the feeder thread writes.
    const QString source = daderuz::test::makeProjectArchive(m_dir.path(), QStringLiteral("PipeDemo"));
    ASSERT_FALSE(source.isEmpty());
    QFile sourceFile(source);
    ASSERT_TRUE(sourceFile.open(QIODevice::ReadOnly));
    const QByteArray bytes = sourceFile.readAll();
    const std::string pipe = m_dir.filePath(QStringLiteral("Arriving.vorx")).toStdString();
    // Creates the named pipe readable and writable by the owner only; opening it for reading waits
    // until a writer is present.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);

    // The test sets mainThreadServed after pumping events with the open under way; the feeder sets
    // fed once everything is written. They are atomics because both threads touch them.
    std::atomic<bool> mainThreadServed{false};
    std::atomic<bool> fed{false};
    // Waits at most 3000 × 10 ms, that is 30 s, for the go-ahead and then writes regardless;
    // opening the ofstream on the pipe blocks until a reader has it open.
    std::thread feeder([&] {
        // A main thread blocked in the unpacking never says so: the feed
        // then comes after a long while, and the test fails instead of hanging.
        for (int i = 0; i < 3000 && !mainThreadServed; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ofstream out(pipe, std::ios::binary);
        out.write(bytes.constData(), bytes.size());
        out.close();
        fed = true;
    });
    const auto openingNote = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("openingNote") && w->isVisible())
                return w;
        return static_cast<QWidget*>(nullptr);
    };
    MenuManager::shared().openArchive(pipe);
    // Had openArchive unpacked on this thread, it could only return after the feeder's 30 s
    // timeout and write, and by then fed would be true.
    EXPECT_FALSE(fed.load()) << "the open waited for the whole archive on the main thread";
    // This pumping is the main thread serving events while the pipe is still empty, and the
    // opening note must appear during it.
    const bool noteShown = pumpUntil([&] { return openingNote() != nullptr; });
    EXPECT_TRUE(noteShown) << "the opening is shown";
    if (QWidget* note = openingNote()) {
        auto* label = qobject_cast<QLabel*>(note);
        ASSERT_TRUE(label);
        // The note is a QLabel whose text is the localized opening_project string.
        EXPECT_EQ(label->text(), daderuz::project::localized(QStringLiteral("opening_project")));
    }
    // Only now may the feeder write, so the archive arrives strictly after the main thread has
    // been seen running.
    mainThreadServed = true;
    EXPECT_TRUE(pumpUntil([] { return editorShown(QStringLiteral("PipeDemo")); }))
        << WindowManager::shared().identifiers().join(QLatin1Char(',')).toStdString();
    // The note must be removed once the editor is up.
    EXPECT_TRUE(pumpUntil([&] { return openingNote() == nullptr; })) << "the note goes with the opening";
    // Joined before the test returns, so the thread never outlives the locals it captured by
    // reference.
    feeder.join();
}

TEST_F(StatusMenu, SettingsAndAboutBringForwardTheOneSettingsWindow)
{
    // Preferences and About must both lead to the same settings window: after alternating them,
    // the registry holds one settings entry with the first widget pointer, still visible.
    MenuManager& menu = MenuManager::shared();
    menu.handlePreferencesAction();
    ASSERT_TRUE(pumpUntil([] { return WindowManager::shared().window(QStringLiteral("settings")) != nullptr; }));
    QWidget* settings = WindowManager::shared().window(QStringLiteral("settings"));
    menu.handleAboutAction();
    menu.handlePreferencesAction();
    menu.handleAboutAction();
    // A short fixed pump lets any deferred window creation from the repeated actions take place
    // before the checks.
    pumpUntil([] { return false; }, 100);
    EXPECT_EQ(WindowManager::shared().window(QStringLiteral("settings")), settings);
    EXPECT_TRUE(settings->isVisible());
    EXPECT_EQ(WindowManager::shared().identifiers().count(QStringLiteral("settings")), 1);
}

TEST_F(StatusMenu, StartRecordingRunsTheStartUpRouting)
{
    // A token check that always reports invalid makes the routing end on the login window, which
    // the wait below expects.
    AppDelegate delegate;
    delegate.setTokenValidator([](std::function<void(bool)> done) { done(false); });
    MenuManager::shared().handleStartRecordingAction();
    EXPECT_TRUE(pumpUntil([] {
        QWidget* w = WindowManager::shared().window(QStringLiteral("login"));
        return w && w->isVisible();
    }));
}

} // namespace
