// The status item, in-process under a tray host (scripts/with-tray). The
// tests share the process's one status item and run in this order.
#include "ArchiveFixture.h"
#include "app/AppDelegate.h"
#include "app/MenuManager.h"
#include "app/QtTranslations.h"
#include "app/RecordingHost.h"
#include "app/UserMessage.h"
#include "base/EventPump.h"
#include "base/UserDefaults.h"
#include "project/LanguageManager.h"
#include "project/ProjectManager.h"
#include "shell/WindowManager.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QCoreApplication>
#include <QAction>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

namespace {

using daderuz::app::AppDelegate;
using daderuz::app::MenuManager;
using daderuz::shell::WindowManager;

using daderuz::test::pumpUntil;

// True only when a window is registered under the identifier and is visible; a registered window
// that is hidden counts as not shown.
bool shown(const QString& identifier)
{
    QWidget* w = WindowManager::shared().window(identifier);
    return w && w->isVisible();
}

// Closes every registered window and waits a bounded time for none to be visible; the tests share
// one process, so each must leave no window behind for the next.
void closeEverything()
{
    for (const QString& id : WindowManager::shared().identifiers())
        WindowManager::shared().closeWindow(id);
    pumpUntil([] { return !AppDelegate::hasVisibleWindows(); }, 2000);
}

class Tray : public ::testing::Test {
protected:
    void SetUp() override
    {
        DZ_REQUIRE_RIG(daderuz::test::haveXServer(), "X server");
        // These tests need a tray host as well as an X server, since the status item is shown in
        // the tray.
        DZ_REQUIRE_RIG(QSystemTrayIcon::isSystemTrayAvailable(), "tray host (scripts/with-tray)");
    }
};

TEST_F(Tray, ALaunchFromAnArchiveOpensOnlyItsEditorYetRegistersTheDefaultsAndBuildsTheItem)
{
    // The standard defaults are shared by the whole process; a frameRate that is already present
    // means another test has registered them first, and this test has to come first.
    auto& defaults = daderuz::base::UserDefaults::standard();
    ASSERT_FALSE(defaults.value(QStringLiteral("frameRate")).isValid()) << "this test runs first";
    // The archive is built under a fresh home folder.
    const QString archive = daderuz::test::makeProjectArchive(daderuz::test::freshHome(), QStringLiteral("TrayDemo"));
    ASSERT_FALSE(archive.isEmpty());

    // Drives the launch by hand: a file opened between will-finish and did-finish launching makes
    // this a launch from an archive.
    AppDelegate delegate;
    delegate.applicationWillFinishLaunching();
    ASSERT_TRUE(delegate.openFile(archive));
    delegate.applicationDidFinishLaunching();
    // Once launching has finished, the opened-from-file flag is expected to read false again.
    EXPECT_FALSE(delegate.isOpenedFromFile());

    const auto editorShown = [] {
        for (const QString& id : WindowManager::shared().identifiers())
            if (id.startsWith(QStringLiteral("TrayDemo (")) && shown(id))
                return true;
        return false;
    };
    EXPECT_TRUE(pumpUntil(editorShown)) << WindowManager::shared().identifiers().join(QLatin1Char(',')).toStdString();
    // Pumps for a further fixed while, so that a start window arriving late from the routing would
    // still be caught by the checks below.
    pumpUntil([] { return false; }, 300);
    for (const char* start : {"login", "main", "permission"})
        EXPECT_FALSE(shown(QString::fromLatin1(start))) << start;

    // The registered defaults are frame rate 60, quality 1.0 and encoder h264, all readable
    // through value().
    EXPECT_EQ(defaults.value(QStringLiteral("frameRate")), QVariant(60));
    EXPECT_EQ(defaults.value(QStringLiteral("videoQuality")), QVariant(1.0));
    EXPECT_EQ(defaults.value(QStringLiteral("encoder")), QVariant(QStringLiteral("h264")));
    // containsPersistent must still report the key as absent, so registered defaults stay in
    // memory only.
    EXPECT_FALSE(defaults.containsPersistent(QStringLiteral("frameRate"))) << "defaults never reach the file";

    QSystemTrayIcon* item = MenuManager::shared().statusItem();
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->isVisible());
    // The record symbol, described "Record".
    EXPECT_EQ(item->toolTip(), QStringLiteral("Record"));
    {
        // A dot inside a ring: opaque at the centre and on the ring, clear between.
        const QImage picture = item->icon().pixmap(24).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(picture.size(), QSize(24, 24));
        EXPECT_GT(qAlpha(picture.pixel(12, 12)), 200);
        EXPECT_LT(qAlpha(picture.pixel(12, 5)), 60);
        EXPECT_GT(qAlpha(picture.pixel(12, 2)), 200);
    }
    ASSERT_TRUE(item->contextMenu());
    const auto actions = item->contextMenu()->actions();
    ASSERT_FALSE(actions.isEmpty());
    // The last menu entry is the localized quit word followed by the application name.
    EXPECT_EQ(actions.last()->text(),
              daderuz::project::LanguageManager::shared().localized(QStringLiteral("quit")) + QStringLiteral(" Daderuz"));
    closeEverything();
}

TEST_F(Tray, APrimaryClickBringsAWindowForwardOrRunsTheStartUpRouting)
{
    AppDelegate delegate;
    // A token check that reports invalid, so each routing ends on the login window.
    delegate.setTokenValidator([](std::function<void(bool)> done) { done(false); });
    QSystemTrayIcon* item = MenuManager::shared().statusItem();
    delegate.applicationDidFinishLaunching();
    // didFinishLaunching must reuse the item the menu manager already had instead of building
    // another one.
    EXPECT_EQ(MenuManager::shared().statusItem(), item) << "one status item for the process";
    ASSERT_TRUE(pumpUntil([] { return shown(QStringLiteral("login")); }));

    // A window is visible: it comes forward, no routing.
    testing::internal::CaptureStdout();
    // Emitting activated with Trigger acts as a primary click on the item.
    emit MenuManager::shared().statusItem()->activated(QSystemTrayIcon::Trigger);
    pumpUntil([] { return false; }, 200);
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("create a new"), std::string::npos);

    // Every window closed: the click prints "create a new" and routes again.
    closeEverything();
    ASSERT_FALSE(AppDelegate::hasVisibleWindows());
    testing::internal::CaptureStdout();
    emit MenuManager::shared().statusItem()->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(pumpUntil([] { return shown(QStringLiteral("login")); }));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("create a new\n"), std::string::npos);

    // The secondary button only opens the menu.
    closeEverything();
    // Context is the secondary button: there is no routing, so login stays hidden.
    emit MenuManager::shared().statusItem()->activated(QSystemTrayIcon::Context);
    pumpUntil([] { return false; }, 200);
    EXPECT_FALSE(shown(QStringLiteral("login")));
}

// The menu's titles, separators and keys, in the language chosen; a
// change of language rebuilds the menu of the same single item.
TEST_F(Tray, TheMenuFollowsTheLanguageOnTheOneStatusItem)
{
    using daderuz::project::AppLanguage;
    using daderuz::project::LanguageManager;
    // setupApplicationMenu runs again on the same manager, and the item pointer taken here must
    // survive every change of language.
    MenuManager& menu = MenuManager::shared();
    menu.setupApplicationMenu();
    QSystemTrayIcon* item = menu.statusItem();
    ASSERT_TRUE(item);
    // Reads the menu's current entries with separators written as "-", so a whole layout compares
    // as one list.
    const auto titles = [&] {
        QStringList out;
        for (QAction* a : menu.statusItem()->contextMenu()->actions())
            out << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return out;
    };

    LanguageManager::shared().setSelectedLanguage(AppLanguage::chinese);
    const QStringList chinese{QStringLiteral("开始录制"), QStringLiteral("-"), QStringLiteral("打开项目"), QStringLiteral("-"),
                              QStringLiteral("设置..."), QStringLiteral("检查更新..."), QStringLiteral("-"),
                              QStringLiteral("关于 Daderuz"), QStringLiteral("-"), QStringLiteral("退出 Daderuz")};
    // The rebuild may follow the language change through the event loop, which is why the test
    // pumps until the titles match.
    ASSERT_TRUE(pumpUntil([&] { return titles() == chinese; })) << titles().join(QLatin1Char('|')).toStdString();

    LanguageManager::shared().setSelectedLanguage(AppLanguage::english);
    const QStringList english{QStringLiteral("Screen Recording"), QStringLiteral("-"), QStringLiteral("Open Project"),
                              QStringLiteral("-"), QStringLiteral("Settings..."), QStringLiteral("Check for Updates..."),
                              QStringLiteral("-"), QStringLiteral("About Daderuz"), QStringLiteral("-"),
                              QStringLiteral("Quit Daderuz")};
    ASSERT_TRUE(pumpUntil([&] { return titles() == english; })) << titles().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(menu.statusItem(), item) << "one status item for the process";
    EXPECT_TRUE(item->isVisible());

    using Id = MenuManager::MenuItemIdentifier;
    // menuItems maps five identifiers to actions; quit is in the menu but not in this map, so its
    // Ctrl+Q is read from the menu's last action.
    ASSERT_EQ(menu.menuItems().size(), 5u) << "every entry with a handler, quit excepted";
    EXPECT_EQ(menu.menuItems().at(Id::startRecording)->shortcut(), QKeySequence(QStringLiteral("Ctrl+R")));
    EXPECT_EQ(menu.menuItems().at(Id::openFile)->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
    EXPECT_EQ(menu.menuItems().at(Id::preferences)->shortcut(), QKeySequence(QStringLiteral("Ctrl+,")));
    EXPECT_TRUE(menu.menuItems().at(Id::checkForUpdates)->shortcut().isEmpty());
    EXPECT_TRUE(menu.menuItems().at(Id::about)->shortcut().isEmpty());
    EXPECT_EQ(menu.statusItem()->contextMenu()->actions().last()->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
    // rawValue and fromRawValue must round-trip every identifier, quit included, while the
    // capitalised "About" is not a raw value and yields nullopt.
    for (Id id : {Id::about, Id::openFile, Id::checkForUpdates, Id::preferences, Id::quit, Id::startRecording})
        EXPECT_EQ(MenuManager::fromRawValue(MenuManager::rawValue(id)), id);
    EXPECT_EQ(MenuManager::fromRawValue(QStringLiteral("About")), std::nullopt);

    // Restored to Chinese before the test ends, because later tests in this process share the
    // language setting.
    LanguageManager::shared().setSelectedLanguage(AppLanguage::chinese);
    pumpUntil([&] { return titles() == chinese; });
}

} // namespace

TEST_F(Tray, ABrokenArchiveOpenedFromTheMenuLeavesNoProjectFolderBehind)
{
    namespace fs = std::filesystem;
    // The root's entries are snapshotted before and after the open; a failed unpack must leave the
    // set unchanged.
    const fs::path root = daderuz::project::ProjectManager::shared().projectRoot();
    const auto entries = [&root] {
        std::set<fs::path> found;
        // With an error_code, a missing root does not throw; the iterator then yields nothing and
        // the set stays empty.
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(root, ec))
            found.insert(e.path());
        return found;
    };
    QTemporaryDir dir;
    const fs::path archive = fs::path(dir.path().toStdString()) / "broken.vorx";
    {
        std::ofstream out(archive, std::ios::binary);
        // 4096 bytes of 'x' cannot be unpacked, so the open must fail.
        out << std::string(4096, 'x');
    }
    const auto before = entries();
    MenuManager::shared().openArchive(archive);
    // The unpacking runs off the main thread: its end is the message.
    QWidget* message = nullptr;
    // The failure message appearing marks the end of the unpacking, so the folder check below runs
    // only after it.
    ASSERT_TRUE(pumpUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("openFailedMessage") && w->isVisible())
                message = w;
        return message != nullptr;
    }));
    EXPECT_EQ(entries(), before);
    message->close();
    closeEverything();
}

TEST_F(Tray, TheOpenPanelStartsInTheVideosFolderAndSpeaksTheInterfaceLanguage)
{
    namespace fs = std::filesystem;
    using daderuz::project::AppLanguage;
    using daderuz::project::LanguageManager;
    // Links Qt's own texts to the interface language, which the Cancel-button checks below depend
    // on.
    daderuz::app::followInterfaceLanguageInQtTexts();
    MenuManager& menu = MenuManager::shared();
    const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    // With the videos folder removed, openPanelFolder falls back to the home folder; once the
    // folder is recreated, it returns the videos path.
    QDir(videos).removeRecursively();
    EXPECT_EQ(MenuManager::openPanelFolder(), QDir::homePath()) << "no videos folder: the home folder";
    ASSERT_TRUE(QDir().mkpath(videos));
    EXPECT_EQ(MenuManager::openPanelFolder(), videos);

    const auto cancelText = [&] {
        auto* buttons = menu.openPanel()->findChild<QDialogButtonBox*>();
        return buttons && buttons->button(QDialogButtonBox::Cancel) ? buttons->button(QDialogButtonBox::Cancel)->text()
                                                                    : QString();
    };
    LanguageManager::shared().setSelectedLanguage(AppLanguage::chinese);
    menu.handleOpenFileAction();
    ASSERT_TRUE(menu.openPanel());
    // Compared as canonical paths, since the panel's directory and the standard location may be
    // written differently for the same folder.
    EXPECT_EQ(QDir(menu.openPanel()->directory()).canonicalPath(), QDir(videos).canonicalPath());
    // Qt's own buttons follow the interface language, also when it changes.
    EXPECT_TRUE(pumpUntil([&] { return cancelText() == QStringLiteral("取消"); })) << cancelText().toStdString();
    LanguageManager::shared().setSelectedLanguage(AppLanguage::english);
    // The English label may carry a mnemonic ampersand, which is removed before comparing.
    EXPECT_TRUE(pumpUntil([&] { return cancelText().remove(QLatin1Char('&')) == QStringLiteral("Cancel"); }))
        << cancelText().toStdString();

    LanguageManager::shared().setSelectedLanguage(AppLanguage::chinese);
    closeEverything();
}

namespace {

// The balloon Qt shows beside the status item where the tray has no
// notifications of its own, while it is shown.
QWidget* balloon()
{
    // The balloon is matched by its class name, the only handle on it here, and only while it is
    // visible.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && QLatin1String(w->metaObject()->className()) == QLatin1String("QBalloonTip"))
            return w;
    return nullptr;
}

// True when any visible top-level QMessageBox exists; under a tray none should open for these
// messages.
bool anyMessageWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox*>(w) && w->isVisible())
            return true;
    return false;
}

} // namespace

// Under a tray, the recording's warnings, a refused start and the recovery
// notice are balloons of the status item, their outside texts plain; no
// window opens for them. (MessageWindowTest: the same without a tray.)
TEST_F(Tray, WarningsAndTheRecoveryNoticeAreBalloonsOfTheStatusItem)
{
    using daderuz::project::localized;
    // Builds the menu so that the status item exists for the balloons to belong to.
    MenuManager::shared().setupApplicationMenu();
    ASSERT_TRUE(MenuManager::shared().statusItem());
    // Markup and a path in one string: the balloon label holding it must be plain text, so the
    // tags stay as written and restyle nothing.
    const QString outside = QStringLiteral("<b>Big</b> /home/u/<i>Demo</i>.vorx");
    daderuz::app::RecordingHost host;
    // Three ways of telling the user: a warning shown by the host, a failed start reported as an
    // Error, and the recovery notice. Each must end in a balloon.
    const struct {
        const char* what;
        std::function<void()> tell;
    } cases[] = {
        {"a write failure",
         [&] {
             host.showWarning(localized(QStringLiteral("recording_warning_title")),
                              localized(QStringLiteral("recording_write_failed")) + QStringLiteral("\n") + outside);
         }},
        {"a refused start", [&] { host.recordingFailed(daderuz::base::Error{"RecordEngine", 3, outside.toStdString()}); }},
        {"the recovery notice", [&] { (void)daderuz::app::tellRecovered(outside); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.tell();
        QWidget* shown = nullptr;
        // Waits for the balloon and keeps it for the label checks.
        ASSERT_TRUE(pumpUntil([&] { return (shown = balloon()) != nullptr; }));
        bool found = false;
        for (QLabel* label : shown->findChildren<QLabel*>())
            if (label->text().contains(outside)) {
                found = true;
                EXPECT_EQ(label->textFormat(), Qt::PlainText);
            }
        EXPECT_TRUE(found) << "the balloon holds the message";
        EXPECT_FALSE(anyMessageWindow());
        // Closing the balloon and waiting for it to go keeps the next case from mistaking this
        // balloon for its own.
        shown->close();
        ASSERT_TRUE(pumpUntil([] { return balloon() == nullptr; }));
    }
}
