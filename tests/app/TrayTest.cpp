// The status item, in-process under a tray host (scripts/with-tray). The
// tests share the process's one status item and run in this order.
#include "ArchiveFixture.h"
#include "app/AppDelegate.h"
#include "app/MenuManager.h"
#include "base/EventPump.h"
#include "base/UserDefaults.h"
#include "project/LanguageManager.h"
#include "shell/WindowManager.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

using daderuz::app::AppDelegate;
using daderuz::app::MenuManager;
using daderuz::shell::WindowManager;

using daderuz::test::pumpUntil;

bool shown(const QString& identifier)
{
    QWidget* w = WindowManager::shared().window(identifier);
    return w && w->isVisible();
}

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
        DZ_REQUIRE_RIG(QSystemTrayIcon::isSystemTrayAvailable(), "tray host (scripts/with-tray)");
    }
};

TEST_F(Tray, ALaunchFromAnArchiveOpensOnlyItsEditorYetRegistersTheDefaultsAndBuildsTheItem)
{
    auto& defaults = daderuz::base::UserDefaults::standard();
    ASSERT_FALSE(defaults.value(QStringLiteral("frameRate")).isValid()) << "this test runs first";
    const QString archive = daderuz::test::makeProjectArchive(daderuz::test::freshHome(), QStringLiteral("TrayDemo"));
    ASSERT_FALSE(archive.isEmpty());

    AppDelegate delegate;
    delegate.applicationWillFinishLaunching();
    ASSERT_TRUE(delegate.openFile(archive));
    delegate.applicationDidFinishLaunching();
    EXPECT_FALSE(delegate.isOpenedFromFile());

    const auto editorShown = [] {
        for (const QString& id : WindowManager::shared().identifiers())
            if (id.startsWith(QStringLiteral("TrayDemo (")) && shown(id))
                return true;
        return false;
    };
    EXPECT_TRUE(pumpUntil(editorShown)) << WindowManager::shared().identifiers().join(QLatin1Char(',')).toStdString();
    pumpUntil([] { return false; }, 300);
    for (const char* start : {"login", "main", "permission"})
        EXPECT_FALSE(shown(QString::fromLatin1(start))) << start;

    EXPECT_EQ(defaults.value(QStringLiteral("frameRate")), QVariant(60));
    EXPECT_EQ(defaults.value(QStringLiteral("videoQuality")), QVariant(1.0));
    EXPECT_EQ(defaults.value(QStringLiteral("encoder")), QVariant(QStringLiteral("h264")));
    EXPECT_FALSE(defaults.containsPersistent(QStringLiteral("frameRate"))) << "defaults never reach the file";

    QSystemTrayIcon* item = MenuManager::shared().statusItem();
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->isVisible());
    ASSERT_TRUE(item->contextMenu());
    const auto actions = item->contextMenu()->actions();
    ASSERT_FALSE(actions.isEmpty());
    EXPECT_EQ(actions.last()->text(),
              daderuz::project::LanguageManager::shared().localized(QStringLiteral("quit")) + QStringLiteral(" Daderuz"));
    closeEverything();
}

TEST_F(Tray, APrimaryClickBringsAWindowForwardOrRunsTheStartUpRouting)
{
    AppDelegate delegate;
    delegate.setTokenValidator([](std::function<void(bool)> done) { done(false); });
    QSystemTrayIcon* item = MenuManager::shared().statusItem();
    delegate.applicationDidFinishLaunching();
    EXPECT_EQ(MenuManager::shared().statusItem(), item) << "one status item for the process";
    ASSERT_TRUE(pumpUntil([] { return shown(QStringLiteral("login")); }));

    // A window is visible: it comes forward, no routing.
    testing::internal::CaptureStdout();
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
    emit MenuManager::shared().statusItem()->activated(QSystemTrayIcon::Context);
    pumpUntil([] { return false; }, 200);
    EXPECT_FALSE(shown(QStringLiteral("login")));
}

} // namespace
