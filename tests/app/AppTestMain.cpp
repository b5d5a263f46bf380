// Test main of the application shell: a fresh home and runtime folder,
// scripted permissions (all granted until a test says otherwise), then the
// application object the program itself uses.
#include "app/DaderuzApplication.h"
#include "platform/PermissionProbe.h"
#include "platform/null/ScriptedPermissionProbe.h"
#include "support/TestEnv.h"

#include <QDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

int main(int argc, char** argv)
{
    daderuz::test::setUpFreshHome();
    // Instances and the file hand-over meet in the runtime folder: keep
    // clear of other test programs sharing the rig's.
    const QString runtime = daderuz::test::freshHome() + QStringLiteral("/app-run");
    QDir().mkpath(runtime);
    ::chmod(runtime.toLocal8Bit().constData(), 0700);
    ::setenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit().constData(), 1);

    // Before anything makes the permission manager, which keeps the probe.
    daderuz::platform::PermissionProbe::setShared(std::make_shared<daderuz::platform::ScriptedPermissionProbe>());

    daderuz::app::DaderuzApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    daderuz::test::watchForHangs();
    return daderuz::test::finishRun(RUN_ALL_TESTS());
}
