// The recording engine end to end: a real X server with a moving picture, a
// real sound server with a tone in the system audio, the real capture, writers
// and project folders, checked with ffprobe. The recordings run on an X server
// and a sound server of their own (RecordEngineRigs), so that nothing other
// test programs show or play reaches them.
#include "base/EventPump.h"
#include "base/NotificationCenter.h"
#include "base/NotificationNames.h"
#include "base/SettingsKeys.h"
#include "platform/CaptureBackend.h"
#include "platform/null/ScriptedInput.h"
#include "platform/x11/X11CaptureBackend.h"
#include "project/LanguageManager.h"
#include "project/ProjectManager.h"
#include "project/VideoConfig.h"
#include "record/RecordEngine.h"
#include "record/RecordingPauseState.h"
#include "record/RecordingStateManager.h"
#include "shell/WindowManager.h"
#include "support/MediaCheck.h"
#include "support/RecordingDriver.h"
#include "support/OwnSoundServer.h"
#include "support/OwnXServer.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>

#include <signal.h>

using namespace daderuz;
namespace fs = std::filesystem;

namespace {

constexpr const char* kCrashChildVar = "DADERUZ_TEST_RECORDING_CRASH_CHILD";

class RecordEngineOwnDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!test::OwnXServer::runningOnOwnDisplay())
            GTEST_SKIP() << "runs on servers of its own (RecordEngineRigs)";
        base::registerLaunchDefaults();
        ASSERT_TRUE(m_screen.start());
        m_tokens.push_back(test::countPosts(base::notifications::kRecordingStarted, m_started));
        m_tokens.push_back(test::countPosts(base::notifications::kRecordingCanceled, m_canceled));
        m_tokens.push_back(test::countPosts(base::notifications::kRecordingStopProcessing, m_stopProcessing));
        engine().setUserNotifier([this](const QString&, const QString& message) { m_notices << message; });
        showControlBar();
    }
    void TearDown() override
    {
        test::cancelRecordingAndCloseWindows();
        engine().setUserNotifier({});
        engine().setInputPlatform({});
        test::pumpFor(50);
    }

    static record::RecordEngine& engine() { return record::RecordEngine::shared(); }


    static void showControlBar()
    {
        shell::WindowManager::shared().showRecordingControlBar(QStringLiteral("00:00:00"));
        test::pumpFor(100);
    }

    static base::VoidResult start(bool systemAudio = true)
    {
        record::RecordingConfig config;
        config.recordSystemAudio = systemAudio;
        return test::runEngine([&](auto done) { engine().startRecordingAsync(config, done); });
    }

    bool waitUntilStarted(const char* screenCommand = "poke")
    {
        return test::waitUntilRecordingStarted(m_screen, m_started, screenCommand);
    }


    static fs::path projectRoot() { return project::ProjectManager::shared().projectRoot(); }
    static size_t folderCount()
    {
        std::error_code ec;
        size_t n = 0;
        for (const auto& e : fs::directory_iterator(projectRoot(), ec))
            n += e.is_directory() && e.path().filename().string()[0] != '.';
        return n;
    }

    test::MovingScreen m_screen;
    std::vector<base::NotificationCenter::Token> m_tokens;
    int m_started = 0;
    int m_canceled = 0;
    int m_stopProcessing = 0;
    QStringList m_notices;
};

TEST_F(RecordEngineOwnDisplay, StopLeavesAFinishedProjectWithEveryTrack)
{
    ASSERT_TRUE(start());
    const auto folder = engine().currentProjectDirectory();
    ASSERT_TRUE(folder);
    ASSERT_TRUE(waitUntilStarted("go")); // the tone and the motion begin together
    test::pumpFor(2500);
    ASSERT_TRUE(test::runEngine([](auto done) { engine().stopRecordingAsync(done); }));
    test::pumpFor(300);
    EXPECT_EQ(m_started, 1);
    EXPECT_EQ(m_stopProcessing, 1);
    EXPECT_FALSE(engine().isRecording());
    EXPECT_FALSE(engine().currentProjectDirectory());

    // The screen facts.
    std::ifstream json(*folder / "project.json");
    const auto info = nlohmann::json::parse(json);
    EXPECT_EQ(info["record_meta_data"]["screenSizeWidth"], 1920);
    EXPECT_EQ(info["record_meta_data"]["screenSizeHeight"], 1080);
    EXPECT_EQ(info["record_meta_data"]["scaleFactor"], 1);
    EXPECT_EQ(info["record_meta_data"]["streamType"], 0);

    // The movie.
    const fs::path movie = *folder / "recorded_output.mp4";
    const auto video = test::probe(movie)["streams"][0];
    EXPECT_EQ(video["codec_name"], "h264");
    EXPECT_EQ(video["width"], 1920);
    EXPECT_EQ(video["height"], 1080);
    EXPECT_EQ(video["time_base"], "1/60");
    const std::string bytes = test::fileBytes(movie);
    EXPECT_NE(bytes.find("bitrate=111974 "), std::string::npos) << "x264's settings text";
    EXPECT_EQ(bytes.find("moof"), std::string::npos) << "a regular movie";
    EXPECT_GE(test::number(video["duration"]), 2.0);

    // The system audio.
    const fs::path sound = *folder / "recorded_output_system.m4a";
    const auto audio = test::probe(sound)["streams"][0];
    EXPECT_EQ(audio["codec_name"], "aac");
    EXPECT_EQ(audio["sample_rate"], "44100");
    EXPECT_EQ(audio["channels"], 2);
    const auto pcm = test::decodeMono(sound);
    EXPECT_GE(test::firstLoudSec(pcm), 0.0) << "the tone is in the file";

    // The log.
    std::string log;
    for (const auto& e : fs::directory_iterator(*folder / "log"))
        log += test::fileBytes(e.path());
    EXPECT_NE(log.find("开始录制会话: " + folder->filename().string()), std::string::npos);
    EXPECT_NE(log.find("Finished writing video file"), std::string::npos);
    EXPECT_NE(log.find("Finished writing system audio file"), std::string::npos);

    // Every location, also of files not recorded.
    const auto config = project::ProjectManager::shared().videoConfig(*folder);
    const auto& paths = config->filePaths();
    EXPECT_EQ(paths.videoURL(), movie);
    EXPECT_EQ(paths.systemAudioURL(), sound);
    EXPECT_EQ(paths.cameraVideoURL(), *folder / "recorded_output_camera.mp4");
    EXPECT_EQ(paths.microphoneAudioURL(), *folder / "recorded_output_mic.m4a");
    EXPECT_EQ(paths.mouseDataURL(), *folder / "recorded_output_mouse.json");
    EXPECT_EQ(paths.keyboardDataURL(), *folder / "recorded_output_keyboard.json");
    EXPECT_TRUE(fs::exists(*folder / "recorded_output_mouse.json"));

    // The editor is open on the project; the control bar is gone.
    auto& wm = shell::WindowManager::shared();
    const auto name = project::ProjectManager::shared().projectDisplayName(*folder);
    ASSERT_TRUE(name);
    EXPECT_TRUE(wm.window(QString::fromStdString(*name)));
    EXPECT_FALSE(wm.window(QStringLiteral("recordingControlBar")));

    if (const char* keep = std::getenv("DADERUZ_KEEP_TEST_OUTPUT"); keep && *keep) {
        const fs::path target = fs::path(keep) / folder->filename();
        fs::create_directories(target);
        fs::copy(*folder, target, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
}

TEST_F(RecordEngineOwnDisplay, NoPictureIsWrittenBeforeTheFirstMouseEvent)
{
    ASSERT_TRUE(start(false));
    const auto folder = engine().currentProjectDirectory();
    ASSERT_TRUE(folder);
    QElapsedTimer sinceStart;
    sinceStart.start();
    m_screen.command("move"); // pictures keep coming while the pointer stays still
    test::pumpFor(1500);
    auto& states = record::RecordingStateManager::shared();
    EXPECT_EQ(m_started, 0);
    const auto screen = states.state(record::RecordingSource::screen);
    EXPECT_TRUE(screen && screen->isReady()) << "pictures arrived";
    const auto mouse = states.state(record::RecordingSource::mouse);
    EXPECT_TRUE(mouse && mouse->isPreparing());
    const double stillSec = static_cast<double>(sinceStart.elapsed()) / 1000;

    // Relative moves are input events (absolute ones are warps, seen as well).
    ASSERT_TRUE(test::pumpUntil(
        [&] {
            if (m_started == 0)
                test::run("xdotool mousemove_relative -- 3 3");
            return m_started > 0;
        },
        10000));
    test::pumpFor(1000);
    test::run("xdotool mousemove_relative -- 5 0");
    test::pumpFor(300);
    const double recordedSec = static_cast<double>(sinceStart.elapsed()) / 1000;
    ASSERT_TRUE(test::runEngine([](auto done) { engine().stopRecordingAsync(done); }));

    // The still stretch before the first mouse event is not in the movie.
    const auto video = test::probe(*folder / "recorded_output.mp4")["streams"][0];
    const double duration = test::number(video["duration"]);
    EXPECT_LT(duration, recordedSec - stillSec + 0.5);
    // The last move lies on the movie's time line, near its end.
    std::ifstream events(*folder / "recorded_output_mouse.json");
    const auto mouseEvents = nlohmann::json::parse(events);
    ASSERT_FALSE(mouseEvents.empty());
    EXPECT_EQ(mouseEvents.back()["eventType"], "mouseMoved");
    const double lastMove = mouseEvents.back()["timestamp"].get<double>();
    EXPECT_GT(lastMove, 0.5);
    EXPECT_LT(lastMove, duration);
    EXPECT_TRUE(fs::exists(*folder / "cursors.json"));
}

TEST_F(RecordEngineOwnDisplay, WithoutInputEventsTheRecordingEndsInAProjectWithEmptyEventFilesAndAWarning)
{
    engine().setInputPlatform([] {
        auto listener = std::make_unique<platform::null::ScriptedInputListener>();
        listener->failStartWith(base::Error{"InputListener", 2, "the X server has no XInput extension"});
        record::MouseTracker::Platform input;
        input.listener = std::move(listener);
        return input;
    });
    ASSERT_TRUE(start(false));
    const auto folder = engine().currentProjectDirectory();
    ASSERT_TRUE(folder);
    // The movie does not wait for a mouse that cannot be heard.
    m_screen.command("move");
    ASSERT_TRUE(test::pumpUntil([&] { return m_started > 0; }, 10000));
    test::pumpFor(500);
    ASSERT_TRUE(test::runEngine([](auto done) { engine().stopRecordingAsync(done); }));
    test::pumpFor(200);

    EXPECT_EQ(test::fileBytes(*folder / "recorded_output_mouse.json"), "[]");
    EXPECT_EQ(test::fileBytes(*folder / "recorded_output_keyboard.json"), "[]");
    EXPECT_TRUE(fs::exists(*folder / "cursors.json"));
    const QString warning = project::localized(QStringLiteral("mouse_events_not_recorded"));
    EXPECT_EQ(m_notices.filter(warning).size(), 1) << m_notices.join(QLatin1Char('|')).toStdString();
    const auto name = project::ProjectManager::shared().projectDisplayName(*folder);
    ASSERT_TRUE(name);
    EXPECT_TRUE(shell::WindowManager::shared().window(QString::fromStdString(*name))) << "the editor opens";
}

TEST_F(RecordEngineOwnDisplay, TracksStayInSyncAcrossAStillScreenAndAPause)
{
    ASSERT_TRUE(start());
    const auto folder = engine().currentProjectDirectory();
    ASSERT_TRUE(folder);
    ASSERT_TRUE(waitUntilStarted()); // one changed picture, then stillness
    test::pumpFor(2000);
    m_screen.command("go"); // the motion, then at once the tone
    const auto tone = m_screen.waitFor("tone");
    const auto moving = m_screen.waitFor("moving");
    ASSERT_TRUE(tone && moving);
    test::pumpFor(2000);
    engine().togglePause();
    test::pumpFor(3000);
    engine().togglePause();
    test::pumpFor(1500);
    test::run("xdotool mousemove_relative -- 2 0");
    test::pumpFor(1500);
    ASSERT_TRUE(test::runEngine([](auto done) { engine().stopRecordingAsync(done); }));

    const fs::path movie = *folder / "recorded_output.mp4";
    const fs::path sound = *folder / "recorded_output_system.m4a";
    // 2 s still + 2 s moving + 3 s moving after the pause.
    const double movieSec = test::number(test::probe(movie)["format"]["duration"]);
    EXPECT_NEAR(movieSec, 7.0, 0.5);
    // The move after the pause is stamped without the paused time.
    std::ifstream events(*folder / "recorded_output_mouse.json");
    const auto mouseEvents = nlohmann::json::parse(events);
    ASSERT_FALSE(mouseEvents.empty());
    EXPECT_NEAR(mouseEvents.back()["timestamp"].get<double>(), movieSec - 1.5, 0.3);
    const auto pcm = test::decodeMono(sound);
    EXPECT_NEAR(static_cast<double>(pcm.size()) / 44100.0, movieSec, 0.05);

    // The first picture after the still stretch is the first moving one.
    const auto packets = test::probe(movie, "-select_streams v -show_entries packet=pts_time")["packets"];
    std::vector<double> times;
    for (const auto& p : packets)
        times.push_back(test::number(p["pts_time"]));
    std::sort(times.begin(), times.end());
    const auto firstMoving = std::find_if(times.begin(), times.end(), [](double t) { return t > 1.0; });
    ASSERT_NE(firstMoving, times.end());
    const double toneSec = test::firstLoudSec(pcm);
    // The helper started the tone this long before the motion (a negative lead: after it).
    const double toneLead = static_cast<double>(*moving - *tone) / 1e9;
    EXPECT_NEAR(toneSec + toneLead, *firstMoving, 0.05)
        << "tone at " << toneSec << " s, motion at " << *firstMoving << " s";
    EXPECT_NEAR(*firstMoving, 2.0, 0.3);
    // The pause left no hole: the motion goes on (a still screen would show
    // as a hole too, so the tolerance stays well below the 3 s paused).
    for (size_t i = 1; i < times.size(); ++i) {
        if (times[i - 1] > 2.5) {
            EXPECT_LT(times[i] - times[i - 1], 1.0) << "at " << times[i];
        }
    }
}

TEST_F(RecordEngineOwnDisplay, StartStopAndCancelOnlyActWhenTheyShould)
{
    const size_t folders = folderCount(); // the projects of earlier tests
    // Nothing runs: stop and cancel do nothing.
    EXPECT_TRUE(test::runEngine([](auto done) { engine().stopRecordingAsync(done); }));
    EXPECT_TRUE(test::runEngine([](auto done) { engine().cancelRecordingAsync(done); }));
    test::pumpFor(100);
    EXPECT_EQ(m_canceled + m_stopProcessing, 0);
    EXPECT_EQ(folderCount(), folders);

    // Without the control bar nothing starts and no folder is made.
    shell::WindowManager::shared().closeWindow(QStringLiteral("recordingControlBar"));
    test::pumpFor(100);
    auto refused = start();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, static_cast<int>(record::RecordEngineError::noDisplay));
    EXPECT_FALSE(engine().isRecording());
    EXPECT_EQ(folderCount(), folders);

    // A second start while recording changes nothing.
    showControlBar();
    ASSERT_TRUE(start());
    const auto folder = engine().currentProjectDirectory();
    ASSERT_TRUE(folder);
    auto second = start(false);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().code, static_cast<int>(record::RecordEngineError::alreadyRecording));
    EXPECT_EQ(engine().currentProjectDirectory(), folder);
    ASSERT_TRUE(engine().currentRecordingConfig());
    EXPECT_TRUE(engine().currentRecordingConfig()->recordSystemAudio);
    EXPECT_EQ(folderCount(), folders + 1);

    // Cancel removes the whole folder and brings the main window back.
    ASSERT_TRUE(waitUntilStarted());
    test::pumpFor(500);
    ASSERT_TRUE(test::runEngine([](auto done) { engine().cancelRecordingAsync(done); }));
    test::pumpFor(200);
    EXPECT_EQ(m_canceled, 1);
    EXPECT_FALSE(fs::exists(*folder));
    EXPECT_EQ(folderCount(), folders);
    EXPECT_FALSE(engine().isRecording());
    EXPECT_FALSE(engine().currentProjectDirectory());
    EXPECT_TRUE(shell::WindowManager::shared().window(QStringLiteral("main")));
    EXPECT_FALSE(shell::WindowManager::shared().window(QStringLiteral("recordingControlBar")));
}

TEST_F(RecordEngineOwnDisplay, StopBeforeAnyPictureOpensNoEditor)
{
    // The mouse never moves: the movie never begins.
    ASSERT_TRUE(start(false));
    const auto folder = engine().currentProjectDirectory();
    ASSERT_TRUE(folder);
    test::pumpFor(500);
    ASSERT_TRUE(test::runEngine([](auto done) { engine().stopRecordingAsync(done); }));
    test::pumpFor(200);
    EXPECT_EQ(m_started, 0);
    EXPECT_FALSE(fs::exists(*folder));
    auto& wm = shell::WindowManager::shared();
    EXPECT_TRUE(wm.window(QStringLiteral("main")));
    EXPECT_EQ(wm.identifiers(), QStringList{QStringLiteral("main")}) << "no editor";
    ASSERT_EQ(m_notices.size(), 1);
    EXPECT_EQ(m_notices.front(), project::localized(QStringLiteral("recording_empty")));
}

TEST_F(RecordEngineOwnDisplay, AFailingSystemAudioWriterLeavesARecordingWithoutIt)
{
    auto factories = record::RecordEngine::realWriterFactories();
    factories.audio = [](const fs::path&, const platform::AudioWriterSettings&)
        -> base::Result<std::unique_ptr<platform::MediaWriter>> {
        return base::fail(platform::kMediaWriterErrorDomain, static_cast<int>(platform::MediaWriterError::cannotCreateFile),
                          "No space left on device");
    };
    engine().setWriterFactories(factories);
    ASSERT_TRUE(start());
    engine().setWriterFactories(record::RecordEngine::realWriterFactories());
    const auto folder = engine().currentProjectDirectory();
    ASSERT_TRUE(folder);
    ASSERT_TRUE(waitUntilStarted("go"));
    test::pumpFor(1000);
    ASSERT_TRUE(test::runEngine([](auto done) { engine().stopRecordingAsync(done); }));
    EXPECT_TRUE(fs::exists(*folder / "recorded_output.mp4"));
    EXPECT_FALSE(fs::exists(*folder / "recorded_output_system.m4a"));
    test::pumpFor(100);
    ASSERT_FALSE(m_notices.isEmpty());
    EXPECT_TRUE(m_notices.front().startsWith(project::localized(QStringLiteral("system_audio_not_recorded"))));
    EXPECT_TRUE(m_notices.front().contains(QStringLiteral("No space left on device")));
}

TEST_F(RecordEngineOwnDisplay, AStopAfterAStreamErrorStillFinishesTheWriters)
{
    // The capture reads a second X server, which then goes away.
    auto other = test::OwnXServer::start({});
    ASSERT_TRUE(other);
    auto moving = other->startProcess({QStringLiteral(DZ_MOVING_SCREEN), QStringLiteral("--no-audio"),
                                       QStringLiteral("--go-after-ms"), QStringLiteral("0")},
                                      QStringLiteral("moving"));
    ASSERT_TRUE(moving);
    platform::CaptureBackend::setShared(std::make_shared<platform::x11::X11CaptureBackend>(other->display().toStdString()));
    ASSERT_TRUE(start(false));
    const auto folder = engine().currentProjectDirectory();
    ASSERT_TRUE(folder);
    ASSERT_TRUE(waitUntilStarted());
    test::pumpFor(1500);
    other->killServer();
    EXPECT_TRUE(test::pumpUntil([&] { return !m_notices.isEmpty(); }, 10000));
    platform::CaptureBackend::setShared(nullptr);
    EXPECT_TRUE(engine().isRecording()) << "the stop is the user's";
    ASSERT_TRUE(test::runEngine([](auto done) { engine().stopRecordingAsync(done); }));

    const fs::path movie = *folder / "recorded_output.mp4";
    EXPECT_EQ(test::fileBytes(movie).find("moof"), std::string::npos) << "finished as a regular movie";
    EXPECT_GE(test::number(test::probe(movie)["format"]["duration"]), 1.0);
    EXPECT_TRUE(m_notices.front().startsWith(project::localized(QStringLiteral("recording_stream_stopped"))))
        << m_notices.front().toStdString();
    const auto name = project::ProjectManager::shared().projectDisplayName(*folder);
    ASSERT_TRUE(name);
    EXPECT_TRUE(shell::WindowManager::shared().window(QString::fromStdString(*name))) << "the editor opens";
}

// Records until killed; run by RecordEngineRigs.KilledRecordingLeavesAPlayableMovie.
TEST_F(RecordEngineOwnDisplay, RecordsUntilKilled)
{
    if (!qEnvironmentVariableIsSet(kCrashChildVar))
        GTEST_SKIP() << "runs as the child of the crash test";
    ASSERT_TRUE(start());
    ASSERT_TRUE(waitUntilStarted("go"));
    std::printf("recording %s\n", engine().currentProjectDirectory()->c_str());
    std::fflush(stdout);
    test::pumpFor(60000);
    FAIL() << "not killed";
}
} // namespace

TEST(RecordEngineRigs, EndToEndTestsPassOnServersOfTheirOwn)
{
    if (test::OwnXServer::runningOnOwnDisplay())
        GTEST_SKIP();
    // All but the crash test's child run.
    test::expectPassingOnOwnServers(QStringLiteral("RecordEngineOwnDisplay.*"), 1);
}

TEST(RecordEngineRigs, KilledRecordingLeavesAPlayableMovie)
{
    if (test::OwnXServer::runningOnOwnDisplay())
        GTEST_SKIP();
    QString error;
    const auto x = test::OwnXServer::start({}, &error);
    DZ_REQUIRE_RIG(x, "Xvfb: " + error.toStdString());
    const auto sound = test::OwnSoundServer::start(&error);
    DZ_REQUIRE_RIG(sound, "PulseAudio: " + error.toStdString());
    const auto useSound = sound->useInThisProcess();
    qputenv(kCrashChildVar, "1");
    qputenv("DADERUZ_TEST_OWN_DISPLAY", "1");
    QString line;
    auto child = x->startProcess({QCoreApplication::applicationFilePath(),
                                  QStringLiteral("--gtest_filter=RecordEngineOwnDisplay.RecordsUntilKilled")},
                                 QStringLiteral("recording "), &line);
    qunsetenv(kCrashChildVar);
    qunsetenv("DADERUZ_TEST_OWN_DISPLAY");
    ASSERT_TRUE(child) << "the recording did not start";
    QThread::sleep(5);
    ::kill(static_cast<pid_t>(child->processId()), SIGKILL);
    child->waitForFinished(5000);

    const fs::path movie = fs::path(line.mid(10).toStdString()) / "recorded_output.mp4";
    const auto info = test::probe(movie, "-count_frames -show_streams -show_format");
    ASSERT_EQ(info["streams"].size(), 1u);
    EXPECT_GE(test::number(info["format"]["duration"]), 4.0);
    EXPECT_GE(test::number(info["streams"][0]["nb_read_frames"]), 4 * 30) << "frames of at least four seconds";
    const fs::path childHome = movie.parent_path().parent_path().parent_path().parent_path().parent_path();
    if (childHome.filename().string().starts_with("daderuz-test-")) {
        std::error_code ec;
        fs::remove_all(childHome, ec);
    }
}
