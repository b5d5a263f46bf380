// The global shortcuts and quitting, wired by the delegate to the real
// recording engine, on a real recording (on an X server and a sound server of
// their own, see RecordingShortcutsRigs); and what a recording keeps of the
// keys when its hot keys are pressed on the X server (HotKeyKeystrokesRigs).
#include "app/AppDelegate.h"
#include "app/DaderuzApplication.h"
#include "base/NotificationCenter.h"
#include "base/NotificationNames.h"
#include "base/SettingsKeys.h"
#include "base/UserDefaults.h"
#include "project/EventFileFormat.h"
#include "project/ProjectManager.h"
#include "record/RecordEngine.h"
#include "record/RecordingPauseState.h"
#include "scene/Scene3D.h"
#include "scene/SceneCalculator.h"
#include "shell/GlobalShortcuts.h"
#include "shell/WindowIdentifiers.h"
#include "shell/WindowManager.h"
#include "support/FakeAccountService.h"
#include "support/MediaCheck.h"
#include "support/NextLaunch.h"
#include "support/RecordingDriver.h"
#include "support/SignedInUser.h"
#include "ui/editor/VideoEditView.h"
#include "ui/recording/ContentView.h"
#include "ui/recording/RecordButton.h"

#include "PressableHotKeys.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>

namespace {

using namespace daderuz;
namespace fs = std::filesystem;

using test::PressableHotKeys;

constexpr uint32_t kF1 = 0xFFBE; // stop
constexpr uint32_t kF2 = 0xFFBF; // pause/resume

TEST(RecordingShortcutsOwnDisplay, PauseResumeStopAndQuitActOnARealRecording)
{
    if (!test::OwnXServer::runningOnOwnDisplay())
        GTEST_SKIP() << "runs on servers of its own (RecordingShortcutsRigs)";
    base::registerLaunchDefaults();
    QTemporaryDir dir;
    base::UserDefaults defaults(dir.filePath(QStringLiteral("s.conf")));
    std::map<uint32_t, platform::HotKeys::Handler> keys;
    shell::GlobalShortcuts shortcuts(defaults, std::make_unique<PressableHotKeys>(&keys));
    ASSERT_TRUE(shortcuts.setShortcut(QStringLiteral("stop"), shell::Shortcut{0x7A, shell::Shortcut::kCommandKey}));
    ASSERT_TRUE(shortcuts.setShortcut(QStringLiteral("pauseResume"), shell::Shortcut{0x78, shell::Shortcut::kCommandKey}));

    app::AppDelegate delegate(shortcuts); // wired to the shared engine
    auto& wm = shell::WindowManager::shared();
    wm.setViewFactories({}); // plain windows: the views are not under test here
    delegate.applicationWillFinishLaunching();
    ASSERT_TRUE(keys.contains(kF1) && keys.contains(kF2));

    int started = 0;
    const auto token = test::countPosts(base::notifications::kRecordingStarted, started);
    test::MovingScreen screen;
    ASSERT_TRUE(screen.start());
    auto& engine = record::RecordEngine::shared();
    const auto startRecording = [&] {
        wm.showRecordingControlBar(QStringLiteral("00:00:00"));
        std::optional<base::VoidResult> outcome;
        record::RecordingConfig config;
        config.recordSystemAudio = true;
        engine.startRecordingAsync(config, [&](const base::VoidResult& r) { outcome = r; });
        EXPECT_TRUE(test::pumpUntil([&] { return outcome.has_value(); }, 30000));
        EXPECT_TRUE(outcome && *outcome);
        return engine.currentProjectDirectory();
    };

    // Pause and resume, then stop: a finished project in its editor.
    QElapsedTimer sinceStartCall;
    sinceStartCall.start();
    const auto first = startRecording();
    ASSERT_TRUE(first);
    ASSERT_TRUE(test::waitUntilRecordingStarted(screen, started, "go"));
    // The movie holds the time before the pause and after the resume, as
    // long as this (loaded) machine really took. Its first picture comes
    // between the start call and the moment the started notice reaches this
    // thread: on a loaded machine that stretch lasts some tenths of a second.
    const double startSpanSec = static_cast<double>(sinceStartCall.elapsed()) / 1000;
    QElapsedTimer running;
    running.start();
    test::pumpUntil([] { return false; }, 1000);
    keys.at(kF2)();
    double recordedSec = static_cast<double>(running.restart()) / 1000;
    EXPECT_TRUE(test::pumpUntil([] { return record::RecordingPauseState::shared().isPaused(); }));
    test::pumpUntil([] { return false; }, 1500);
    keys.at(kF2)();
    running.restart();
    EXPECT_TRUE(test::pumpUntil([] { return !record::RecordingPauseState::shared().isPaused(); }));
    test::pumpUntil([] { return false; }, 1000);
    keys.at(kF1)();
    recordedSec += static_cast<double>(running.elapsed()) / 1000;
    const auto name = project::ProjectManager::shared().projectDisplayName(*first);
    ASSERT_TRUE(name);
    EXPECT_TRUE(test::pumpUntil([&] { return wm.window(QString::fromStdString(*name)) != nullptr; }, 30000));
    EXPECT_FALSE(engine.isRecording());
    const double movieSec = test::number(test::probe(*first / "recorded_output.mp4")["format"]["duration"]);
    EXPECT_GE(movieSec, recordedSec - 0.4) << "the movie lost time it recorded";
    EXPECT_LE(movieSec, recordedSec + startSpanSec + 0.4) << "the 1.5 s paused are not in the movie";

    // Quitting during a recording finishes its files before it returns.
    started = 0;
    const auto second = startRecording();
    ASSERT_TRUE(second);
    ASSERT_TRUE(test::waitUntilRecordingStarted(screen, started));
    test::pumpUntil([] { return false; }, 1000);
    delegate.applicationWillTerminate();
    EXPECT_FALSE(engine.isRecording());
    const fs::path movie = *second / "recorded_output.mp4";
    EXPECT_EQ(test::fileBytes(movie).find("moof"), std::string::npos) << "a finished, regular movie";
    EXPECT_GE(test::number(test::probe(movie)["format"]["duration"]), 0.9);
    EXPECT_TRUE(fs::exists(*second / "recorded_output_system.m4a"));
    EXPECT_TRUE(fs::exists(*second / "recorded_output_mouse.json"));
    EXPECT_EQ(project::ProjectManager::shared().videoConfig(*second)->filePaths().videoURL(), movie);
    const auto secondName = project::ProjectManager::shared().projectDisplayName(*second);
    ASSERT_TRUE(secondName);
    EXPECT_FALSE(wm.window(QString::fromStdString(*secondName))) << "no editor while quitting";
    for (const QString& id : wm.identifiers())
        wm.closeWindow(id);
}

// Starts a recording of the moving screen on the shared engine, as the
// control bar's start does, lets it run 1.5 s with a mouse move near its end;
// its folder (nullopt, with the failure reported, when it did not start).
std::optional<fs::path> recordForAWhile(const record::RecordingConfig& config)
{
    int started = 0;
    const auto token = test::countPosts(base::notifications::kRecordingStarted, started);
    test::MovingScreen screen;
    if (!screen.start()) {
        ADD_FAILURE() << "the moving screen did not start";
        return std::nullopt;
    }
    auto& engine = record::RecordEngine::shared();
    shell::WindowManager::shared().showRecordingControlBar(QStringLiteral("00:00:00"));
    std::optional<base::VoidResult> outcome;
    engine.startRecordingAsync(config, [&](const base::VoidResult& r) { outcome = r; });
    if (!test::pumpUntil([&] { return outcome.has_value(); }, 30000) || !*outcome) {
        ADD_FAILURE() << "the recording did not start";
        return std::nullopt;
    }
    const auto folder = engine.currentProjectDirectory();
    if (!folder || !test::waitUntilRecordingStarted(screen, started, "go")) {
        ADD_FAILURE() << "the recording's movie did not begin";
        return std::nullopt;
    }
    test::pumpUntil([] { return false; }, 1500);
    test::run("xdotool mousemove_relative -- 7 0");
    test::pumpUntil([] { return false; }, 300);
    return folder;
}

// The files of a recording of recordForAWhile() finished as a stop finishes
// them: a regular movie, the events up to the end, a project that opens.
void expectFinishedProject(const fs::path& folder)
{
    const fs::path movie = folder / "recorded_output.mp4";
    EXPECT_EQ(test::fileBytes(movie).find("moof"), std::string::npos) << "a finished, regular movie";
    EXPECT_GE(test::number(test::probe(movie)["format"]["duration"]), 1.0);
    std::ifstream events(folder / "recorded_output_mouse.json");
    const auto mouse = nlohmann::json::parse(events, nullptr, false);
    ASSERT_TRUE(mouse.is_array() && !mouse.empty());
    EXPECT_GE(mouse.back()["timestamp"].get<double>(), 1.2) << "the events up to the end";
    EXPECT_TRUE(project::ProjectManager::shared().readProjectInfo(folder)) << "a project that opens";
}

TEST(RecordingShortcutsOwnDisplay, SigtermDuringARecordingQuitsWithItsFilesFinished)
{
    if (!test::OwnXServer::runningOnOwnDisplay())
        GTEST_SKIP() << "runs on servers of its own (RecordingShortcutsRigs)";
    base::registerLaunchDefaults();
    app::AppDelegate delegate;
    auto& wm = shell::WindowManager::shared();
    wm.setViewFactories({});
    // As main() wires it: the signals quit, and termination waits for the files.
    auto* application = qobject_cast<app::DaderuzApplication*>(qApp);
    ASSERT_TRUE(application);
    application->quitOnSignals();
    const auto quitting = QObject::connect(qApp, &QCoreApplication::aboutToQuit, &delegate,
                                           [&delegate] { delegate.applicationWillTerminate(); });

    const auto folder = recordForAWhile(record::RecordingConfig{});
    ASSERT_TRUE(folder);

    QTimer::singleShot(0, [] { ::raise(SIGTERM); });
    QApplication::exec(); // until the signal quits it
    QObject::disconnect(quitting);

    EXPECT_FALSE(record::RecordEngine::shared().isRecording());
    expectFinishedProject(*folder);
    for (const QString& id : wm.identifiers())
        wm.closeWindow(id);
}

// The application's log of a child run on servers of its own, found from the
// folder of its recording (…/.cache/Daderuz/tempRecord/<project> in its home).
std::string childApplicationLog(const fs::path& folder)
{
    const fs::path logs = folder.parent_path().parent_path().parent_path().parent_path() / ".local/share/Daderuz/Logs";
    std::string log;
    std::error_code ec;
    for (const auto& file : fs::directory_iterator(logs, ec))
        log += test::fileBytes(file.path());
    return log;
}

// The folder a child below names for its parent, as DisplayLoss's does.
void tellParentTheFolder(const char* variable, const fs::path& folder)
{
    std::ofstream out(qEnvironmentVariable(variable).toStdString());
    out << folder.string();
}

fs::path folderToldByChild(const QString& outFile)
{
    std::ifstream in(outFile.toStdString());
    std::string written;
    std::getline(in, written);
    return written;
}

// Runs in a child of DisplayLoss below (its own filter): the X server is
// ended under a running recording, and the process must end with the files
// finished. The folder is written to the file named by kDisplayLossOut.
constexpr const char* kDisplayLossOut = "DADERUZ_TEST_DISPLAY_LOSS_OUT";

TEST(DisplayLossOwnDisplay, TheServerEndsDuringARecording)
{
    if (!test::OwnXServer::runningOnOwnDisplay() || qEnvironmentVariableIsEmpty(kDisplayLossOut))
        GTEST_SKIP() << "runs on servers of its own (DisplayLoss)";
    base::registerLaunchDefaults();
    app::AppDelegate delegate;
    auto& wm = shell::WindowManager::shared();
    wm.setViewFactories({});
    auto* application = qobject_cast<app::DaderuzApplication*>(qApp);
    ASSERT_TRUE(application);
    application->finishRecordingOnDisplayLoss(); // as main() does
    record::RecordingConfig config;
    config.recordSystemAudio = true;
    const auto folder = recordForAWhile(config);
    ASSERT_TRUE(folder);
    tellParentTheFolder(kDisplayLossOut, *folder);

    ASSERT_GT(test::OwnXServer::serverProcessId(), 0);
    ASSERT_EQ(::kill(static_cast<pid_t>(test::OwnXServer::serverProcessId()), SIGKILL), 0);
    QApplication::exec(); // the process ends in here
    ADD_FAILURE() << "the event loop returned after the display was lost";
}

TEST(DisplayLoss, TheXServerEndingMidRecordingLeavesTheFilesFinished)
{
    if (test::OwnXServer::runningOnOwnDisplay())
        GTEST_SKIP();
    QTemporaryDir dir;
    const QString outFile = dir.filePath(QStringLiteral("folder"));
    qputenv(kDisplayLossOut, outFile.toLocal8Bit());
    QString output;
    std::string missing;
    const auto code = test::runOnOwnServers(QStringLiteral("DisplayLossOwnDisplay.*"), &output, &missing);
    qunsetenv(kDisplayLossOut);
    DZ_REQUIRE_RIG(code, missing);
    EXPECT_EQ(*code, 1) << "ended as Qt ends on a lost display, not by a crash\n" << output.toStdString();

    const fs::path folder = folderToldByChild(outFile);
    ASSERT_FALSE(folder.empty()) << output.toStdString();
    expectFinishedProject(folder);
    EXPECT_TRUE(fs::exists(folder / "recorded_output_system.m4a"));

    const std::string log = childApplicationLog(folder);
    const auto lost = log.find("[ERROR] The connection to the display was lost");
    EXPECT_NE(lost, std::string::npos) << log;
    EXPECT_NE(log.find("Quitting after the display was lost", lost), std::string::npos) << log;
}

// Runs in a child of QuitOutOfTime below: the wait for a recording's files
// at the quit runs out (here at once, as a writer stuck for good would make
// it), and the process must end there, before its objects are destroyed
// under the recording engine's thread.
constexpr const char* kQuitOutOfTimeOut = "DADERUZ_TEST_QUIT_OUT_OF_TIME_OUT";

TEST(QuitOutOfTimeOwnDisplay, TheWaitForTheFilesRunsOut)
{
    if (!test::OwnXServer::runningOnOwnDisplay() || qEnvironmentVariableIsEmpty(kQuitOutOfTimeOut))
        GTEST_SKIP() << "runs on servers of its own (QuitOutOfTime)";
    base::registerLaunchDefaults();
    app::AppDelegate delegate; // the engine's host
    shell::WindowManager::shared().setViewFactories({});
    const auto folder = recordForAWhile(record::RecordingConfig{});
    ASSERT_TRUE(folder);
    tellParentTheFolder(kQuitOutOfTimeOut, *folder);
    app::DaderuzApplication::finishRecordingBeforeQuit(std::chrono::milliseconds(0));
    ADD_FAILURE() << "the quit went on with the recording engine still at work";
}

TEST(QuitOutOfTime, TheProcessEndsAtOnceAndSaysSo)
{
    if (test::OwnXServer::runningOnOwnDisplay())
        GTEST_SKIP();
    QTemporaryDir dir;
    const QString outFile = dir.filePath(QStringLiteral("folder"));
    qputenv(kQuitOutOfTimeOut, outFile.toLocal8Bit());
    QString output;
    std::string missing;
    const auto code = test::runOnOwnServers(QStringLiteral("QuitOutOfTimeOwnDisplay.*"), &output, &missing);
    qunsetenv(kQuitOutOfTimeOut);
    DZ_REQUIRE_RIG(code, missing);
    EXPECT_EQ(*code, 1) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral(" ran. ("))) << "ended before the test program's own end\n"
                                                                << output.toStdString();
    const fs::path folder = folderToldByChild(outFile);
    ASSERT_FALSE(folder.empty()) << output.toStdString();
    EXPECT_NE(childApplicationLog(folder).find("Quitting before the recording's files were finished"),
              std::string::npos);
    // The recording whose files the quit stopped waiting for comes back at
    // the next launch.
    EXPECT_EQ(test::openRecoveredAtTheNextLaunch(folder.parent_path()).size(), 1u);
    test::removeChildHome(test::homeOfProjectRoot(folder.parent_path()));
}

QWidget* shownWindow(const QString& identifier)
{
    QWidget* w = shell::WindowManager::shared().window(identifier);
    return w && w->isVisible() ? w : nullptr;
}

// From the main window's start button to the editor, with a key typed 1.5 s
// in and the recording's hot keys pressed on the X server (XTest): the
// keyboard file keeps the typed key and none of the hot keys' keys, so the
// editor's automatic zoom ends with the typed key's block (a hot key's keys,
// the stop's at the end, made a zoom block of their own).
TEST(HotKeyKeystrokesOwnDisplay, ARecordingKeepsTheTypedKeyAndNoneOfItsHotKeys)
{
    if (!test::OwnXServer::runningOnOwnDisplay())
        GTEST_SKIP() << "runs on servers of its own (HotKeyKeystrokesRigs)";
    const auto noBus = test::setEnvForScope("DBUS_SESSION_BUS_ADDRESS", QStringLiteral("unix:path=/nonexistent"));
    test::FakeAccountService service;
    const auto serviceUrl = test::setEnvForScope("DADERUZ_ACCOUNT_SERVICE_URL", service.origin());
    ASSERT_TRUE(test::storeSignedInUser(service));
    base::registerLaunchDefaults();
    auto& shortcuts = shell::GlobalShortcuts::shared(); // the real hot keys, on this display
    ASSERT_TRUE(shortcuts.setShortcut(QStringLiteral("stop"), shell::Shortcut{0x7A, shell::Shortcut::kCommandKey}));
    ASSERT_TRUE(shortcuts.setShortcut(QStringLiteral("pauseResume"),
                                      shell::Shortcut{0x78, shell::Shortcut::kCommandKey}));
    app::AppDelegate delegate;
    delegate.applicationWillFinishLaunching(); // the shortcuts' hot keys
    test::MovingScreen screen;
    ASSERT_TRUE(screen.start({QStringLiteral("--no-audio")}));
    auto& engine = record::RecordEngine::shared();
    auto& wm = shell::WindowManager::shared();
    const auto& pauseState = record::RecordingPauseState::shared();

    struct Case {
        const char* what;
        bool pauseAndResume;
    };
    for (const Case& c : {Case{"stopped by its hot key", false}, Case{"paused and resumed by its hot key", true}}) {
        SCOPED_TRACE(c.what);
        int started = 0;
        const auto token = test::countPosts(base::notifications::kRecordingStarted, started);
        delegate.showStartWindow();
        ui::ContentView* content = nullptr;
        ASSERT_TRUE(test::pumpUntil([&] {
            QWidget* main = shownWindow(QString::fromLatin1(shell::windows::kMain));
            content = main && main->windowHandle() && main->windowHandle()->isExposed()
                          ? main->findChild<ui::ContentView*>()
                          : nullptr;
            return content != nullptr;
        }));
        ui::RecordButton* button = content->startButton();
        ASSERT_TRUE(test::pumpUntil([&] { return button->isEnabled(); })) << "a display is selected";
        test::pumpFor(300); // laid out and painted
        const QPoint at = button->mapToGlobal(button->rect().center());
        ASSERT_EQ(test::run("xdotool mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " click 1"),
                  0);
        ASSERT_TRUE(test::pumpUntil([&] { return engine.currentProjectDirectory().has_value(); }, 30000));
        const fs::path folder = *engine.currentProjectDirectory();
        ASSERT_TRUE(test::waitUntilRecordingStarted(screen, started));

        test::pumpFor(1500);
        ASSERT_EQ(test::run("xdotool key x"), 0);
        test::pumpFor(1500);
        if (c.pauseAndResume) {
            ASSERT_EQ(test::run("xdotool key ctrl+F2"), 0);
            ASSERT_TRUE(test::pumpUntil([&] { return pauseState.isPaused(); })) << "paused by the hot key";
            test::pumpFor(1000);
            ASSERT_EQ(test::run("xdotool key ctrl+F2"), 0);
            ASSERT_TRUE(test::pumpUntil([&] { return !pauseState.isPaused(); })) << "resumed by the hot key";
            test::pumpFor(1500);
        } else {
            test::pumpFor(1000);
        }
        ASSERT_EQ(test::run("xdotool key ctrl+F1"), 0);
        const auto name = project::ProjectManager::shared().projectDisplayName(folder);
        ASSERT_TRUE(name);
        ui::VideoEditView* editor = nullptr;
        ASSERT_TRUE(test::pumpUntil(
            [&] {
                QWidget* window = shownWindow(QString::fromStdString(*name));
                editor = window ? window->findChild<ui::VideoEditView*>() : nullptr;
                return editor != nullptr;
            },
            60000))
            << "the editor opens";
        EXPECT_FALSE(engine.isRecording());

        std::ifstream file(folder / project::eventfile::kKeyboardFile);
        const auto keys = nlohmann::json::parse(file, nullptr, false);
        ASSERT_TRUE(keys.is_array());
        std::vector<std::pair<std::string, bool>> typed;
        for (const auto& k : keys)
            typed.emplace_back(k.value("characters", "?"), k.value("isPressed", false));
        EXPECT_EQ(typed, (std::vector<std::pair<std::string, bool>>{{"x", true}, {"x", false}})) << keys.dump();
        // The typed key's times, whatever else the file holds.
        double typedAt = -1;
        double typedEnd = -1;
        for (const auto& k : keys)
            if (k.value("characters", "") == "x") {
                typedEnd = k.value("timestamp", -1.0);
                typedAt = typedAt < 0 ? typedEnd : typedAt;
            }
        EXPECT_GT(typedAt, 1.0) << "typed some 1.5 s in";

        // The typed key's block, and none after it.
        std::vector<project::TimelineZoomGroup> automatic;
        for (const auto& block : editor->scene().scenes.get())
            if (!block.isManual)
                automatic.push_back(block);
        ASSERT_FALSE(automatic.empty()) << "the typed key's zoom";
        EXPECT_LE(automatic.front().startTime, typedAt);
        for (const auto& block : automatic)
            EXPECT_LE(block.endTime, typedEnd + scene::SceneCalculator::kBlockMargin + 1e-6)
                << "a zoom block " << block.startTime << "-" << block.endTime << " s after the typed key at "
                << typedAt << "-" << typedEnd << " s";

        for (const QString& id : wm.identifiers())
            wm.closeWindow(id);
        test::pumpFor(50);
    }
}

TEST(HotKeyKeystrokesRigs, PassOnServersOfTheirOwn)
{
    if (test::OwnXServer::runningOnOwnDisplay())
        GTEST_SKIP();
    test::expectPassingOnOwnServers(QStringLiteral("HotKeyKeystrokesOwnDisplay.*"));
}

TEST(RecordingShortcutsRigs, PassOnServersOfTheirOwn)
{
    if (test::OwnXServer::runningOnOwnDisplay())
        GTEST_SKIP();
    test::expectPassingOnOwnServers(QStringLiteral("RecordingShortcutsOwnDisplay.*"));
}

} // namespace
