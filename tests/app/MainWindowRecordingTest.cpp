// From the main window to the editor, as a user goes: a stored login that the
// account service (the tests' fake, on loopback) still accepts, so the start
// routing opens the main window, whose header shows the signed-in user; its start button starts a real recording of the display
// the window stands on (the control bar appears there), the stored stop
// shortcut stops it and the editor opens on the new project. On an X server,
// window manager-less, and a sound server of their own (MainWindowRecordingRigs).
#include "account/AccountProtocol.h"
#include "app/AppDelegate.h"
#include "base/NotificationCenter.h"
#include "base/NotificationNames.h"
#include "base/SettingsKeys.h"
#include "project/ProjectManager.h"
#include "record/RecordEngine.h"
#include "shell/GlobalShortcuts.h"
#include "shell/WindowIdentifiers.h"
#include "shell/WindowManager.h"
#include "support/FakeAccountService.h"
#include "support/SignedInUser.h"
#include "ui/account/UserMenuView.h"
#include "ui/recording/AppHeaderView.h"
#include "ui/recording/ContentView.h"
#include "ui/recording/MainWindowViewModel.h"
#include "ui/recording/RecordButton.h"

#include <QWindow>
#include <gtest/gtest.h>

#include "support/RecordingDriver.h"

#include <filesystem>

namespace {

using namespace daderuz;
namespace ids = shell::windows;
namespace fs = std::filesystem;

constexpr int kStopKey = 0x7A; // the stop shortcut: Control-F1

QWidget* shownWindow(const char* identifier)
{
    QWidget* w = shell::WindowManager::shared().window(QString::fromLatin1(identifier));
    return w && w->isVisible() ? w : nullptr;
}

TEST(MainWindowRecordingOwnDisplay, TheStartButtonRecordsAndTheStopShortcutOpensTheEditor)
{
    if (!test::OwnXServer::runningOnOwnDisplay())
        GTEST_SKIP() << "runs on servers of its own (MainWindowRecordingRigs)";
    // Signed in: a stored record the service accepts. Its sealing key goes to
    // a key file: a session bus without a secret service would only slow the
    // store down.
    const auto noBus = test::setEnvForScope("DBUS_SESSION_BUS_ADDRESS", QStringLiteral("unix:path=/nonexistent"));
    test::FakeAccountService service;
    const auto serviceUrl = test::setEnvForScope("DADERUZ_ACCOUNT_SERVICE_URL", service.origin());
    ASSERT_TRUE(test::storeSignedInUser(service));

    base::registerLaunchDefaults();
    ASSERT_TRUE(shell::GlobalShortcuts::shared().setShortcut(
        QStringLiteral("stop"), shell::Shortcut{kStopKey, shell::Shortcut::kCommandKey}));

    app::AppDelegate delegate; // the real token check
    delegate.applicationWillFinishLaunching(); // the shortcuts' hot keys
    test::MovingScreen screen;
    ASSERT_TRUE(screen.start({QStringLiteral("--no-audio")}));
    int started = 0;
    const auto token = base::NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(base::notifications::kRecordingStarted), base::NotificationCenter::Delivery::MainThread,
        [&](const base::Notification&) { ++started; });

    delegate.showStartWindow();
    ASSERT_TRUE(test::pumpUntil([] {
        QWidget* main = shownWindow(ids::kMain);
        return main && main->windowHandle() && main->windowHandle()->isExposed();
    }));
    auto* content = shownWindow(ids::kMain)->findChild<ui::ContentView*>();
    ASSERT_NE(content, nullptr);
    EXPECT_FALSE(service.requests(account::userInfoPath).empty());
    EXPECT_TRUE(test::pumpUntil([&] { return content->header()->userMenu()->user().has_value(); }))
        << "the header shows the signed-in user";
    ui::RecordButton* button = content->startButton();
    ASSERT_TRUE(test::pumpUntil([&] { return button->isEnabled(); })) << "a display is selected";
    test::pumpUntil([] { return false; }, 300); // laid out and painted

    const QPoint at = button->mapToGlobal(button->rect().center());
    ASSERT_EQ(test::run("xdotool mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " click 1"), 0);
    ASSERT_TRUE(test::pumpUntil([] { return shownWindow(ids::kRecordingControlBar) != nullptr; }, 30000));
    EXPECT_EQ(shownWindow(ids::kMain), nullptr) << "the main window closed";
    auto& engine = record::RecordEngine::shared();
    ASSERT_TRUE(test::pumpUntil([&] { return engine.currentProjectDirectory().has_value(); }, 30000));
    const fs::path folder = *engine.currentProjectDirectory();
    ASSERT_TRUE(test::waitUntilRecordingStarted(screen, started));
    const auto request = engine.currentRecordingConfig();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->streamType, project::StreamType::screen);
    EXPECT_FALSE(request->area);
    test::pumpUntil([] { return false; }, 1000);

    ASSERT_EQ(test::run("xdotool key ctrl+F1"), 0);
    const auto name = project::ProjectManager::shared().projectDisplayName(folder);
    ASSERT_TRUE(name);
    ASSERT_TRUE(test::pumpUntil([&] { return shownWindow(name->c_str()) != nullptr; }, 60000)) << "the editor opens";
    EXPECT_FALSE(engine.isRecording());
    EXPECT_EQ(shownWindow(ids::kRecordingControlBar), nullptr);
    EXPECT_TRUE(fs::exists(folder / "recorded_output.mp4"));

    auto& wm = shell::WindowManager::shared();
    for (const QString& id : wm.identifiers())
        wm.closeWindow(id);
    test::pumpUntil([] { return false; }, 50);
}

TEST(MainWindowRecordingRigs, PassOnServersOfTheirOwn)
{
    if (test::OwnXServer::runningOnOwnDisplay())
        GTEST_SKIP();
    test::expectPassingOnOwnServers(QStringLiteral("MainWindowRecordingOwnDisplay.*"));
}

} // namespace
