// The main window as the registry opens it, over the application's own
// services, on the X server: the display it stands on is the one selected,
// and the custom-area button hands over to the area selector on that screen.
#include "base/EventPump.h"
#include "platform/WindowSystem.h"
#include "record/DisplayState.h"
#include "shell/WindowIdentifiers.h"
#include "shell/WindowManager.h"
#include "support/EditorServicesForTests.h"
#include "support/TestEnv.h"
#include "ui/ViewFactories.h"
#include "ui/recording/ContentView.h"
#include "ui/recording/MainWindowViewModel.h"
#include "ui/recording/ScreenSelectionView.h"

#include <QGuiApplication>
#include <QWindow>
#include <gtest/gtest.h>

using namespace daderuz;
using test::pumpUntil;
namespace ids = shell::windows;

TEST(MainWindowInRegistry, TheCustomAreaButtonOpensTheAreaSelectorOnTheWindowsScreenAndClosesTheWindow)
{
    // Runs only with a live X server on the xcb platform, because the checks below depend on where
    // the window manager really places windows.
    DZ_REQUIRE_RIG(test::haveXServer() && QGuiApplication::platformName() == QLatin1String("xcb"), "X server");
    auto& wm = shell::WindowManager::shared();
    // The factories are built over the application's own editor services, so the main window here
    // gets the real services and not the doubles of MainWindowRig.h.
    wm.setViewFactories(ui::viewFactories(test::applicationEditorServices()));
    wm.openMainWindow();
    QWidget* main = wm.window(QString::fromLatin1(ids::kMain));
    ASSERT_NE(main, nullptr);
    // screenOf and the display selection only mean something once the native window exists and is
    // mapped, so this waits for the handle to be exposed.
    ASSERT_TRUE(pumpUntil([&] { return main->windowHandle() && main->windowHandle()->isExposed(); }));
    auto* content = main->findChild<ui::ContentView*>();
    ASSERT_NE(content, nullptr);
    const auto screen = platform::WindowSystem::screenOf(main);
    ASSERT_TRUE(screen);
    // The selected display settles after the window is shown, so this polls until its id equals
    // the display id of the screen the window stands on.
    ASSERT_TRUE(pumpUntil([&] {
        const auto& selected = record::DisplayState::shared().selectedDisplay();
        return selected && selected->id == screen->displayId;
    })) << "the display of the main window is the one proposed";

    // The click goes through the view's tile button rather than the model, so the wiring from
    // button to model is covered as well.
    content->screenView()->modeButton(ui::ScreenSelectionMode::customArea)->click();
    EXPECT_EQ(content->model().screenSelectionMode(), ui::ScreenSelectionMode::customArea);
    ASSERT_TRUE(pumpUntil([&] { return wm.window(QString::fromLatin1(ids::kAreaSelection)) != nullptr; }));
    // Checked after the selector exists: the selector opens first and only then is the main window
    // closed.
    EXPECT_TRUE(pumpUntil([&] { return wm.window(QString::fromLatin1(ids::kMain)) == nullptr; }))
        << "the main window closes";
    QWidget* selector = wm.window(QString::fromLatin1(ids::kAreaSelection));
    EXPECT_EQ(platform::WindowSystem::screenOf(selector)->displayId, screen->displayId);

    // Every registered window is closed so the shared WindowManager starts empty for the next
    // test; the predicate that never holds then makes pumpUntil just run events up to its limit,
    // letting the closings finish.
    for (const QString& id : wm.identifiers())
        wm.closeWindow(id);
    pumpUntil([] { return false; }, 50);
}
