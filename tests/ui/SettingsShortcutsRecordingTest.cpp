// The shortcuts page end to end, on an X server and a sound server of their
// own: combinations recorded on the page with real key presses, registered
// as real X hot keys, acting on a real recording through the handlers the
// application registers at launch.
#include <gtest/gtest.h>

#include "app/AppDelegate.h"
#include "base/NotificationCenter.h"
#include "base/NotificationNames.h"
#include "base/SettingsKeys.h"
#include "base/ShortcutNames.h"
#include "base/UserDefaults.h"
#include "project/LanguageManager.h"
#include "project/ProjectManager.h"
#include "record/RecordEngine.h"
#include "shell/GlobalShortcuts.h"
#include "shell/WindowManager.h"
#include "support/RecordingDriver.h"
#include "ui/settings/ShortcutRecorder.h"
#include "ui/settings/ShortcutsSettingsView.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWindow>

namespace {

using namespace daderuz;

void click(QWidget* control)
{
    const QPoint at = control->mapToGlobal(QPoint(control->width() / 2, control->height() / 2));
    EXPECT_EQ(test::run("xdotool mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " click 1"), 0);
}

void press(const char* keys) { EXPECT_EQ(test::run(std::string("xdotool key ") + keys), 0); }

TEST(SettingsShortcutsOwnDisplay, ARecordedStopCombinationStopsOnlyARunningRecordingUntilCleared)
{
    if (!test::OwnXServer::runningOnOwnDisplay())
        GTEST_SKIP() << "runs on servers of its own (SettingsShortcutsRigs)";
    base::registerLaunchDefaults();
    project::LanguageManager::shared().setSelectedLanguage(project::AppLanguage::english);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("s.conf"));
    base::UserDefaults defaults(file);
    shell::GlobalShortcuts shortcuts(defaults, platform::makeHotKeys());
    app::AppDelegate delegate(shortcuts); // the launch's handlers, wired to the shared engine
    auto& wm = shell::WindowManager::shared();
    wm.setViewFactories({}); // plain windows: the other views are not under test here
    delegate.applicationWillFinishLaunching();

    int started = 0;
    const auto token = base::NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(base::notifications::kRecordingStarted), base::NotificationCenter::Delivery::MainThread,
        [&](const base::Notification&) { ++started; });
    test::MovingScreen screen;
    ASSERT_TRUE(screen.start({QStringLiteral("--no-audio")}));
    auto& engine = record::RecordEngine::shared();
    const auto startRecording = [&] {
        started = 0;
        wm.showRecordingControlBar(QStringLiteral("00:00:00")); // the recording's display is the bar's
        std::optional<base::VoidResult> outcome;
        record::RecordingConfig config;
        config.recordSystemAudio = false;
        engine.startRecordingAsync(config, [&](const base::VoidResult& r) { outcome = r; });
        EXPECT_TRUE(test::pumpUntil([&] { return outcome.has_value(); }, 30000));
        EXPECT_TRUE(outcome && *outcome) << (outcome && !*outcome ? outcome->error().describe() : "");
        EXPECT_TRUE(test::waitUntilRecordingStarted(screen, started));
        return engine.currentProjectDirectory();
    };

    ui::ShortcutsSettingsView page(shortcuts);
    page.setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    page.setGeometry(1200, 100, 500, 200);
    page.show();
    ASSERT_TRUE(test::pumpUntil([&] { return page.windowHandle() && page.windowHandle()->isExposed(); }));
    test::pumpUntil([] { return false; }, 200);

    // Recorded on the page with real key presses.
    ui::ShortcutRecorder* stop = page.recorder(0);
    click(stop->button());
    ASSERT_TRUE(test::pumpUntil([&] { return stop->isRecording(); }));
    test::pumpUntil([] { return false; }, 200); // the keyboard grab is in place
    press("ctrl+alt+s");
    ASSERT_TRUE(test::pumpUntil([&] { return !stop->isRecording(); }));
    EXPECT_EQ(stop->button()->text(), "Ctrl+Alt+S");
    EXPECT_TRUE(stop->note()->isHidden());
    const QString key = QStringLiteral("shortcut_stop");
    EXPECT_EQ(defaults.value(key).toString(), R"({"carbonKeyCode":1,"carbonModifiers":2304})");

    // With no recording it does nothing.
    press("ctrl+alt+s");
    test::pumpUntil([] { return false; }, 500);
    EXPECT_FALSE(engine.isRecording());
    EXPECT_EQ(started, 0);

    // During a recording it stops it: the project is finished and opens.
    const auto first = startRecording();
    ASSERT_TRUE(first);
    test::pumpUntil([] { return false; }, 500);
    press("ctrl+alt+s");
    const auto name = project::ProjectManager::shared().projectDisplayName(*first);
    ASSERT_TRUE(name);
    EXPECT_TRUE(test::pumpUntil([&] { return wm.window(QString::fromStdString(*name)) != nullptr; }, 30000));
    EXPECT_FALSE(engine.isRecording());

    // The stored value outlives the process: a new launch reads it back.
    {
        base::UserDefaults again(file);
        shell::GlobalShortcuts relaunched(again, platform::makeHotKeys());
        const auto stored = relaunched.shortcut(QString::fromLatin1(base::shortcuts::kStop));
        ASSERT_TRUE(stored);
        const auto combination = stored->keyCombination();
        ASSERT_TRUE(combination);
        EXPECT_EQ(ui::ShortcutRecorder::describe(*combination), "Ctrl+Alt+S");
    }

    // Cleared, the combination no longer stops anything.
    click(stop->clearButton());
    ASSERT_TRUE(test::pumpUntil([&] { return !defaults.value(key).isValid(); }));
    const auto second = startRecording();
    ASSERT_TRUE(second);
    press("ctrl+alt+s");
    test::pumpUntil([] { return false; }, 1000);
    EXPECT_TRUE(engine.isRecording());
    bool done = false;
    engine.stopRecordingAsync([&](const base::VoidResult&) { done = true; });
    EXPECT_TRUE(test::pumpUntil([&] { return done; }, 60000));

    // A combination another X client holds is reported beside its recorder.
    auto other = platform::makeHotKeys();
    ASSERT_TRUE(other->registerHotKey({'t', platform::kModControl | platform::kModAlt}, [] {}));
    ui::ShortcutRecorder* pause = page.recorder(1);
    click(pause->button());
    ASSERT_TRUE(test::pumpUntil([&] { return pause->isRecording(); }));
    test::pumpUntil([] { return false; }, 200);
    press("ctrl+alt+t");
    ASSERT_TRUE(test::pumpUntil([&] { return !pause->isRecording(); }));
    EXPECT_FALSE(pause->note()->isHidden());
    EXPECT_EQ(pause->note()->text(), "Used by another application");

    for (const QString& id : wm.identifiers())
        wm.closeWindow(id);
}

TEST(SettingsShortcutsRigs, PassOnServersOfTheirOwn)
{
    if (test::OwnXServer::runningOnOwnDisplay())
        GTEST_SKIP();
    test::expectPassingOnOwnServers(QStringLiteral("SettingsShortcutsOwnDisplay.*"));
}

} // namespace
