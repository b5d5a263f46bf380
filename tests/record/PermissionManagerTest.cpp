/*
 * Tests PermissionManager against a scripted permission probe and a window registry owned by each
 * test, on an X server through Qt's xcb platform. The fixture points PermissionManager's host at
 * that registry and counts "ShowMainWindow" notifications. TearDown puts the application's hosts
 * back and deletes every window. The tests cover four things: flags that read true at once and
 * signal only on change, the permission window giving way once accessibility and screen capture
 * are both granted, a hidden main window being shown again instead of asked for, and a hidden
 * permission window being left in place.
 */
#include "record/PermissionManager.h"

#include "app/WindowHosts.h"

#include "base/EventPump.h"
#include "base/NotificationCenter.h"
#include "platform/null/ScriptedPermissionProbe.h"
#include "shell/WindowIdentifiers.h"
#include "shell/WindowManager.h"
#include "support/TestEnv.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QWidget>
#include <gtest/gtest.h>

using daderuz::base::NotificationCenter;
using daderuz::platform::ScriptedPermissionProbe;
using daderuz::record::PermissionManager;
using daderuz::shell::WindowManager;
using daderuz::test::pumpUntil;
namespace ids = daderuz::shell::windows;

namespace {

class PermissionManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Window visibility is what the tests observe, so they are skipped unless a real X server
        // drives Qt through xcb.
        DZ_REQUIRE_RIG(daderuz::test::haveXServer() && QGuiApplication::platformName() == QLatin1String("xcb"),
                       "X server");
        // Counted on the posting thread, so the count is already current when a pumping loop
        // returns.
        m_token = NotificationCenter::defaultCenter().addObserver(
            QStringLiteral("ShowMainWindow"), NotificationCenter::Delivery::PostingThread,
            [this](const daderuz::base::Notification&) { ++m_showMainPosts; });
        // The application's host, over this test's own registry.
        PermissionManager::setHost(daderuz::app::WindowHosts::permissionHost(m_windows));
    }

    void TearDown() override
    {
        // Reinstalls the application's own hosts, replacing the one built over m_windows, before
        // that registry's windows are deleted.
        daderuz::app::WindowHosts::install();
        for (const QString& id : m_windows.identifiers())
            delete m_windows.window(id);
        // The predicate is never true, so this pumps for the full 20 and lets events queued by the
        // deletions run.
        pumpUntil([] { return false; }, 20);
    }

    // Pumps for the whole 30 with no exit condition, so a test can then check that nothing further
    // happened.
    void settle() { pumpUntil([] { return false; }, 30); }

    ScriptedPermissionProbe m_probe;
    WindowManager m_windows;
    int m_showMainPosts = 0;
    NotificationCenter::Token m_token;
};

} // namespace

TEST_F(PermissionManagerTest, GrantedPermissionsReadTrueAtOnceAndPublishOnlyChanges)
{
    PermissionManager manager(m_probe);
    EXPECT_TRUE(manager.accessibilityGranted());
    EXPECT_TRUE(manager.screenRecordingGranted());
    EXPECT_TRUE(manager.inputMonitoringGranted());
    ASSERT_NE(manager.permissionCheckTimer(), nullptr);
    EXPECT_EQ(manager.permissionCheckTimer()->interval(), 1000);
    EXPECT_TRUE(manager.permissionCheckTimer()->isActive());

    QSignalSpy accessibility(&manager, &PermissionManager::accessibilityGrantedChanged);
    QSignalSpy screen(&manager, &PermissionManager::screenRecordingGrantedChanged);
    manager.checkPermissions();
    EXPECT_EQ(accessibility.count(), 0);
    EXPECT_EQ(screen.count(), 0);

    m_probe.screenCapture = false;
    manager.checkPermissions();
    // The second check sees the same refusal; the expected count of 1 shows that only changes are
    // signalled.
    manager.checkPermissions();
    EXPECT_EQ(screen.count(), 1);
    EXPECT_FALSE(manager.screenRecordingGranted());
    manager.requestScreenRecordingPermission();
    // A request that is still refused signals nothing.
    EXPECT_EQ(screen.count(), 1);
    m_probe.screenCapture = true;
    manager.requestScreenRecordingPermission();
    EXPECT_TRUE(manager.screenRecordingGranted());

    m_probe.accessibility = false;
    manager.checkPermissions();
    manager.requestAccessibilityPermission(); // refused: logged, flag unchanged
    EXPECT_FALSE(manager.accessibilityGranted());
}

TEST_F(PermissionManagerTest, OnceBothAreGrantedAShownPermissionWindowGivesWayToTheMainWindow)
{
    m_probe.screenCapture = false;
    PermissionManager manager(m_probe);
    m_windows.openPermissionWindow();
    QWidget* permission = m_windows.window(ids::kPermission);
    ASSERT_NE(permission, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return permission->isVisible(); }));
    settle();
    EXPECT_TRUE(permission->isVisible());

    // Input monitoring plays no part.
    m_probe.screenCapture = true;
    m_probe.inputListening = false;
    QElapsedTimer elapsed;
    elapsed.start();
    // The check timer ticks every 1000, so the window must close within one tick plus slack.
    ASSERT_TRUE(pumpUntil([&] { return m_windows.window(ids::kPermission) == nullptr; }, 1500));
    EXPECT_LE(elapsed.elapsed(), 1500);
    EXPECT_TRUE(pumpUntil([&] { return m_showMainPosts == 1; }));

    // With the window gone, later ticks change nothing.
    manager.checkPermissions();
    settle();
    EXPECT_EQ(m_showMainPosts, 1);
}

TEST_F(PermissionManagerTest, AHiddenMainWindowIsBroughtBackInsteadOfAskingForOne)
{
    m_windows.openMainWindow();
    QWidget* main = m_windows.window(ids::kMain);
    ASSERT_NE(main, nullptr);
    main->hide();
    m_windows.openPermissionWindow();
    ASSERT_TRUE(pumpUntil([&] { return m_windows.window(ids::kPermission)->isVisible(); }));

    // Both permissions are already granted at construction, so the manager acts without waiting
    // for a timer tick.
    PermissionManager manager(m_probe);
    EXPECT_TRUE(pumpUntil([&] { return main->isVisible() && !m_windows.window(ids::kPermission); }));
    settle();
    EXPECT_EQ(m_showMainPosts, 0);
}

TEST_F(PermissionManagerTest, AHiddenPermissionWindowIsLeftAlone)
{
    m_windows.openPermissionWindow();
    QWidget* permission = m_windows.window(ids::kPermission);
    permission->hide();
    PermissionManager manager(m_probe);
    settle();
    // Still the same widget: a hidden permission window is neither closed nor replaced.
    EXPECT_EQ(m_windows.window(ids::kPermission), permission);
    EXPECT_EQ(m_showMainPosts, 0);
}
