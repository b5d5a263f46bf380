// The start-up routing in-process, with a token check that answers as told
// and permissions as scripted.
#include "app/AppDelegate.h"
#include "base/EventPump.h"
#include "platform/PermissionProbe.h"
#include "platform/null/ScriptedPermissionProbe.h"
#include "record/PermissionManager.h"
#include "shell/WindowManager.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

using daderuz::app::AppDelegate;
using daderuz::shell::WindowManager;

using daderuz::test::pumpUntil;

bool shown(const char* identifier)
{
    QWidget* w = WindowManager::shared().window(QString::fromLatin1(identifier));
    return w && w->isVisible();
}

TEST(StartRouting, PicksTheWindowFromTheTokenAndBothPermissions)
{
    DZ_REQUIRE_RIG(daderuz::test::haveXServer(), "X server");
    // The test main installed the scripted probe before anything made the
    // permission manager.
    auto* probe = dynamic_cast<daderuz::platform::ScriptedPermissionProbe*>(&daderuz::platform::PermissionProbe::shared());
    ASSERT_TRUE(probe);
    auto& permissions = daderuz::record::PermissionManager::shared();

    AppDelegate delegate;
    bool tokenValid = true;
    delegate.setTokenValidator([&](std::function<void(bool)> done) { done(tokenValid); });
    const auto closeAll = [] {
        for (const char* id : {"main", "permission", "login"})
            WindowManager::shared().closeWindow(QString::fromLatin1(id));
        QCoreApplication::processEvents();
    };

    struct Case {
        bool token;
        bool screen;
        bool accessibility;
        const char* window;
    };
    const Case cases[] = {
        {true, true, true, "main"},          {true, true, false, "permission"}, {true, false, true, "permission"},
        {false, true, true, "login"},        {false, false, false, "login"},
    };
    for (const Case& c : cases) {
        closeAll();
        tokenValid = c.token;
        probe->screenCapture = c.screen;
        probe->accessibility = c.accessibility;
        permissions.checkPermissions();
        // Windows that hand back to the start (the area selector's Escape)
        // reach the delegate's routing through the registry.
        WindowManager::shared().showStartWindow();
        EXPECT_TRUE(pumpUntil([&] { return shown(c.window); })) << c.window;
        for (const char* other : {"main", "permission", "login"}) {
            if (std::string_view(other) != c.window) {
                EXPECT_FALSE(shown(other)) << other << " shown when " << c.window << " was due";
            }
        }
    }
    closeAll();
}

} // namespace
