// The microphone and the camera in real recordings: a real X server with a
// moving picture, a real sound server with a tone played into the
// microphone's sink, the synthetic camera, the real writers, checked with
// ffprobe. The recordings run on servers of their own (DeviceRecordingRigs),
// where sources can be loaded and unloaded without other programs noticing.
#include "base/EventPump.h"
#include "base/NotificationCenter.h"
#include "base/NotificationNames.h"
#include "base/SettingsKeys.h"
#include "platform/null/SyntheticCamera.h"
#include "project/LanguageManager.h"
#include "project/ProjectManager.h"
#include "record/AudioDeviceManager.h"
#include "record/RecordEngine.h"
#include "record/RecordingStateManager.h"
#include "shell/CameraPreviewView.h"
#include "shell/WindowManager.h"
#include "support/MediaCheck.h"
#include "support/OwnSoundServer.h"
#include "support/RecordingDriver.h"
#include "support/TestEnv.h"
#include "support/TonePlayer.h"

#include <QElapsedTimer>
#include <QProcess>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

using namespace daderuz;
namespace fs = std::filesystem;

namespace {

using test::OwnSoundServer;

std::string projectLog(const fs::path& folder)
{
    std::string log;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder / "log", ec))
        log += test::fileBytes(e.path());
    return log;
}

double durationSec(const fs::path& file) { return test::number(test::probe(file)["format"]["duration"]); }

// One frame of a movie stream: the writer counts time in thousandths of a
// frame ("1/30000").
double frameSec(const nlohmann::json& stream)
{
    const std::string base = stream["time_base"].get<std::string>();
    const auto slash = base.find('/');
    return 1000 * std::stod(base.substr(0, slash)) / std::stod(base.substr(slash + 1));
}

// Picture times of a movie, in order.
std::vector<double> pictureTimes(const fs::path& movie)
{
    const auto packets = test::probe(movie, "-select_streams v -show_entries packet=pts_time")["packets"];
    std::vector<double> times;
    for (const auto& p : packets)
        times.push_back(test::number(p["pts_time"]));
    std::sort(times.begin(), times.end());
    return times;
}

class DeviceRecording : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!test::OwnXServer::runningOnOwnDisplay())
            GTEST_SKIP() << "runs on servers of its own (DeviceRecordingRigs)";
        base::registerLaunchDefaults();
        // The microphone: a sink the helper plays into, its monitor remapped as the source "mic".
        m_micSink = OwnSoundServer::loadModule("module-null-sink sink_name=micsrc");
        m_micSource = OwnSoundServer::loadModule("module-remap-source source_name=mic master=micsrc.monitor");
        ASSERT_GE(m_micSink, 0);
        ASSERT_GE(m_micSource, 0);
        // A reader keeps the source running, so that record streams start at
        // once (a null sink's monitor wakes slowly).
        m_micReader.setStandardOutputFile(QProcess::nullDevice());
        m_micReader.start(QStringLiteral("parec"),
                          {QStringLiteral("-d"), QStringLiteral("mic"), QStringLiteral("--latency-msec=10"),
                           QStringLiteral("--raw")});
        ASSERT_TRUE(m_micReader.waitForStarted(daderuz::test::kRigReadyLimitMs));
        ASSERT_TRUE(m_screen.start({QStringLiteral("--sink"), QStringLiteral("micsrc"), QStringLiteral("--tone-hz"),
                                    QStringLiteral("440")}));
        m_tokens.push_back(test::countPosts(base::notifications::kRecordingStarted, m_started));
        engine().setUserNotifier([this](const QString&, const QString& message) { m_notices << message; });
        shell::WindowManager::shared().showRecordingControlBar(QStringLiteral("00:00:00"));
        test::pumpFor(100);
    }
    void TearDown() override
    {
        test::cancelRecordingAndCloseWindows();
        engine().setUserNotifier({});
        platform::SyntheticCamera::setPlugged(true);
        base::UserDefaults::standard().remove(QString::fromLatin1(base::settings::kEncoder));
        m_micReader.kill();
        m_micReader.waitForFinished(3000);
        for (int module : {m_micSource, m_micSink})
            if (module >= 0)
                test::run("pactl unload-module " + std::to_string(module) + " 2>/dev/null");
        test::pumpFor(50);
    }

    static record::RecordEngine& engine() { return record::RecordEngine::shared(); }

    static base::VoidResult start(const record::RecordingConfig& config)
    {
        return test::runEngine([&](auto done) { engine().startRecordingAsync(config, done); });
    }
    static base::VoidResult stop() { return test::runEngine([](auto done) { engine().stopRecordingAsync(done); }); }

    // A request with the microphone stored under "micDeviceID".
    static record::RecordingConfig withMicrophone(const QString& id, bool systemAudio)
    {
        record::AudioDeviceManager::shared().saveMicrophoneDeviceID(id);
        record::RecordingConfig config;
        config.microphone = record::AudioDevice{id, id};
        config.recordSystemAudio = systemAudio;
        return config;
    }

    // A request with the synthetic camera at 1280x720, 30 fps.
    static record::RecordingConfig withCamera()
    {
        platform::SyntheticCamera::setFormat(QSize(1280, 720), 30);
        record::RecordingConfig config;
        config.camera = platform::SyntheticCamera::syntheticDevice();
        return config;
    }

    bool waitUntilStarted(const char* command = "poke") { return test::waitUntilRecordingStarted(m_screen, m_started, command); }

    [[nodiscard]] int noticesOf(const char* key) const
    {
        return static_cast<int>(m_notices.filter(project::localized(QString::fromLatin1(key))).size());
    }

    static bool editorIsOpen(const fs::path& folder)
    {
        const auto name = project::ProjectManager::shared().projectDisplayName(folder);
        return name && shell::WindowManager::shared().window(QString::fromStdString(*name));
    }

    int m_micSink = -1;
    int m_micSource = -1;
    QProcess m_micReader;
    test::MovingScreen m_screen;
    std::vector<base::NotificationCenter::Token> m_tokens;
    int m_started = 0;
    QStringList m_notices;
};

TEST_F(DeviceRecording, TheMicrophoneTrackKeepsStepWithTheScreenAcrossAPause)
{
    QElapsedTimer sinceStart;
    sinceStart.start();
    ASSERT_TRUE(start(withMicrophone(QStringLiteral("mic"), true)));
    const auto folder = engine().currentProjectDirectory();
    ASSERT_TRUE(folder);
    ASSERT_TRUE(waitUntilStarted());
    QElapsedTimer recorded;
    recorded.start();
    test::pumpFor(1000);
    engine().togglePause();
    QElapsedTimer paused;
    paused.start();
    test::pumpFor(2000);
    engine().togglePause();
    const double pausedSec = static_cast<double>(paused.elapsed()) / 1000;
    test::pumpFor(1000);
    m_screen.command("go"); // the motion and, with it, the tone into the microphone
    const auto tone = m_screen.waitFor("tone");
    const auto moving = m_screen.waitFor("moving");
    ASSERT_TRUE(tone && moving);
    test::pumpFor(1500);
    const double elapsedSec = static_cast<double>(recorded.elapsed()) / 1000;
    const double sinceStartSec = static_cast<double>(sinceStart.elapsed()) / 1000;
    ASSERT_TRUE(stop());
    EXPECT_TRUE(m_notices.isEmpty()) << m_notices.join(QLatin1Char('|')).toStdString();

    const fs::path movie = *folder / "recorded_output.mp4";
    const fs::path mic = *folder / "recorded_output_mic.m4a";
    const fs::path system = *folder / "recorded_output_system.m4a";
    const auto micInfo = test::probe(mic);
    const auto& stream = micInfo["streams"][0];
    EXPECT_EQ(stream["codec_name"], "aac");
    EXPECT_EQ(stream["sample_rate"], "44100");
    EXPECT_EQ(stream["channels"], 2);
    // The measured average: a mostly silent track takes less than the set rate, never more.
    EXPECT_GT(test::number(stream["bit_rate"]), 0);
    EXPECT_LE(test::number(stream["bit_rate"]), 96000 * 1.05);

    // Every track lost the same paused time and spans the movie. The movie
    // begins with the capture's first picture, taken before the start's
    // files are written and "RecordingStarted" is told (0.4 s before it on
    // 2 busy cores): between the two, less the pause.
    const double movieSec = durationSec(movie);
    EXPECT_GE(movieSec, elapsedSec - pausedSec - 0.3);
    EXPECT_LE(movieSec, sinceStartSec - pausedSec + 0.3);
    EXPECT_NEAR(test::number(stream["start_time"]), 0.0, 0.05);
    const auto pcm = test::decodeMono(mic);
    EXPECT_NEAR(static_cast<double>(pcm.size()) / 44100.0, movieSec, 0.05);
    EXPECT_NEAR(static_cast<double>(test::decodeMono(system).size()) / 44100.0, movieSec, 0.05);

    // The tone lies where the motion does on the movie's time line.
    const double toneSec = test::firstLoudSec(pcm);
    ASSERT_GT(toneSec, 0.0) << "the tone is in the microphone file";
    const auto times = pictureTimes(movie);
    const auto firstMoving = std::find_if(times.begin(), times.end(), [](double t) { return t > 1.5; });
    ASSERT_NE(firstMoving, times.end());
    const double toneLead = static_cast<double>(*moving - *tone) / 1e9;
    EXPECT_NEAR(toneSec + toneLead, *firstMoving, 0.05) << "tone at " << toneSec << " s, motion at " << *firstMoving;

    const std::string log = projectLog(*folder);
    for (const char* line : {"Audio format: ", "Successfully set up audio writer input", "micInput markasfinished",
                             "Starting to stop audio recorder at: ", "Finished writing mic audio file"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
    EXPECT_TRUE(editorIsOpen(*folder));
}

// Where a track's sound last reaches a quarter of its loudest: the tone's
// end. Other sound on the same source (the moving screen's tone, a player of
// an earlier test still ending) adds to the loudest while it lasts; the
// silence a writer pads is far below a quarter of the tone alone.
double lastLoudSec(const std::vector<int16_t>& pcm)
{
    int peak = 0;
    for (const int16_t s : pcm)
        peak = std::max(peak, std::abs(static_cast<int>(s)));
    for (size_t i = pcm.size(); i-- > 0;)
        if (std::abs(static_cast<int>(pcm[i])) * 4 >= peak && peak > 1600)
            return static_cast<double>(i) / 44100.0;
    return -1;
}

// A stop ends the movie and both sound tracks at one time, as the files state
// it, and the sound up to it is the sound captured then: the tone of both
// sources goes on to the last milliseconds, with no silence padded after it.
TEST_F(DeviceRecording, EveryTrackEndsWithTheMovieInTheSoundCapturedUntilThen)
{
    QProcess systemTone;
    QProcess micTone;
    ASSERT_TRUE(test::startTonePlayer(systemTone, QStringLiteral("@DEFAULT_SINK@"), 250, 48000));
    ASSERT_TRUE(test::startTonePlayer(micTone, QStringLiteral("micsrc"), 250, 44100));
    ASSERT_TRUE(start(withMicrophone(QStringLiteral("mic"), true)));
    const auto folder = engine().currentProjectDirectory();
    ASSERT_TRUE(folder);
    ASSERT_TRUE(waitUntilStarted());
    test::pumpFor(1500);
    ASSERT_TRUE(stop());
    for (QProcess* player : {&systemTone, &micTone}) {
        player->kill();
        player->waitForFinished(3000);
    }

    const auto streamSec = [](const fs::path& file) { return test::number(test::probe(file)["streams"][0]["duration"]); };
    const double movieSec = streamSec(*folder / "recorded_output.mp4");
    for (const char* track : {"recorded_output_mic.m4a", "recorded_output_system.m4a"}) {
        SCOPED_TRACE(track);
        const double trackSec = streamSec(*folder / track);
        EXPECT_NEAR(trackSec, movieSec, 0.001);
        const double toneEndSec = lastLoudSec(test::decodeMono(*folder / track));
        EXPECT_GT(toneEndSec, movieSec - 0.003) << "silence after the tone at " << toneEndSec << " s";
    }
    EXPECT_EQ(projectLog(*folder).find("did not arrive"), std::string::npos);
}

TEST_F(DeviceRecording, AMissingMicrophoneLeavesARecordingWithoutIt)
{
    ASSERT_TRUE(start(withMicrophone(QStringLiteral("unplugged-usb-mic"), false))) << "the start never fails for it";
    const auto folder = engine().currentProjectDirectory();
    ASSERT_TRUE(folder);
    ASSERT_TRUE(waitUntilStarted());
    test::pumpFor(500);
    ASSERT_TRUE(stop());
    test::pumpFor(100);
    EXPECT_FALSE(fs::exists(*folder / "recorded_output_mic.m4a"));
    EXPECT_GE(durationSec(*folder / "recorded_output.mp4"), 0.3);
    EXPECT_EQ(noticesOf("microphone_not_recorded"), 1) << m_notices.join(QLatin1Char('|')).toStdString();
    EXPECT_NE(projectLog(*folder).find("Unable to access microphone"), std::string::npos);
    EXPECT_TRUE(editorIsOpen(*folder));
}

TEST_F(DeviceRecording, AnUnpluggedMicrophoneKeepsWhatItRecorded)
{
    ASSERT_TRUE(start(withMicrophone(QStringLiteral("mic"), false)));
    const auto folder = engine().currentProjectDirectory();
    ASSERT_TRUE(folder);
    ASSERT_TRUE(waitUntilStarted());
    ASSERT_TRUE(test::pumpUntil(
        [] {
            const auto state = record::RecordingStateManager::shared().state(record::RecordingSource::microphone);
            return state && state->isRecording();
        },
        5000));
    m_screen.command("go");
    ASSERT_TRUE(m_screen.waitFor("tone"));
    test::pumpFor(1000);
    ASSERT_EQ(test::run("pactl unload-module " + std::to_string(m_micSource)), 0);
    m_micSource = -1;
    ASSERT_TRUE(test::pumpUntil([&] { return noticesOf("microphone_not_recorded") > 0; }, 10000));
    EXPECT_TRUE(engine().isRecording());
    test::pumpFor(1000);
    ASSERT_TRUE(stop());

    const fs::path mic = *folder / "recorded_output_mic.m4a";
    ASSERT_TRUE(fs::exists(mic));
    const double movieSec = durationSec(*folder / "recorded_output.mp4");
    // The tone before the unplug is there; the time after it is silent.
    const auto pcm = test::decodeMono(mic);
    EXPECT_NEAR(static_cast<double>(pcm.size()) / 44100.0, movieSec, 0.05) << "kept, and ending with the others";
    EXPECT_GE(test::firstLoudSec(pcm), 0.0);
    const std::vector<int16_t> tail(pcm.end() - 44100 / 2, pcm.end());
    EXPECT_LT(test::firstLoudSec(tail), 0.0);
    EXPECT_EQ(noticesOf("microphone_not_recorded"), 1);
    EXPECT_TRUE(editorIsOpen(*folder));
}

TEST_F(DeviceRecording, TheCameraMovieSharesTheDeviceWithThePreviewAndLosesThePausedTime)
{
    auto& wm = shell::WindowManager::shared();
    const auto request = withCamera();
    wm.showCameraPreview(*request.camera);
    // The movie begins after the start is asked for and before the wait
    // below returns, and ends once the stop is asked for: on a loaded machine
    // these lie apart, so the movie is held against both.
    QElapsedTimer sinceStart;
    sinceStart.start();
    ASSERT_TRUE(start(request));
    const auto folder = engine().currentProjectDirectory();
    ASSERT_TRUE(folder);
    ASSERT_TRUE(waitUntilStarted());
    QElapsedTimer recorded;
    recorded.start();
    const int shownBefore = wm.previewLayer() ? wm.previewLayer()->framesShown() : 0;
    test::pumpFor(1000);
    ASSERT_TRUE(wm.previewLayer());
    // Ten pictures take a third of a second; a loaded machine gets more time
    // (a ThreadSanitizer build fewer pictures).
    constexpr int kPreviewPictures = 10 / test::kPictureCountDivisor;
    EXPECT_TRUE(
        test::pumpUntil([&] { return wm.previewLayer()->framesShown() > shownBefore + kPreviewPictures; }, 5000))
        << "the preview goes on while recording: " << wm.previewLayer()->framesShown() - shownBefore
        << " pictures shown in " << recorded.elapsed() << " ms";
    engine().togglePause();
    QElapsedTimer paused;
    paused.start();
    test::pumpFor(5000);
    engine().togglePause();
    const double pausedSec = static_cast<double>(paused.elapsed()) / 1000;
    test::pumpFor(1000);
    const double shortestSec = static_cast<double>(recorded.elapsed()) / 1000 - pausedSec;
    ASSERT_TRUE(stop());
    const double longestSec = static_cast<double>(sinceStart.elapsed()) / 1000 - pausedSec;

    // Complete when the editor opens: a regular movie that decodes cleanly.
    const fs::path camera = *folder / "recorded_output_camera.mp4";
    EXPECT_TRUE(editorIsOpen(*folder));
    const std::string bytes = test::fileBytes(camera);
    EXPECT_EQ(bytes.find("moof"), std::string::npos);
    std::string errors;
    EXPECT_EQ(test::run("ffmpeg -v error -i '" + camera.string() + "' -f null - 2>&1", &errors), 0);
    EXPECT_TRUE(errors.empty()) << errors;

    const auto video = test::probe(camera)["streams"][0];
    EXPECT_EQ(video["codec_name"], "h264");
    EXPECT_EQ(video["width"], 1280);
    EXPECT_EQ(video["height"], 720);
    EXPECT_NE(bytes.find("bitrate=22118 "), std::string::npos) << "1280 x 720 x 24 bit/s in x264's settings";
    EXPECT_NE(bytes.find("keyint=60 "), std::string::npos) << "a key frame at least every two seconds";

    // It begins and ends with the screen movie and lost the time paused, with
    // no gap. Each track ends on its own frame grid: from half a frame before
    // the stop to a frame and a half after it.
    const fs::path screen = *folder / "recorded_output.mp4";
    const double cameraFrameSec = frameSec(video);
    const double screenFrameSec = frameSec(test::probe(screen)["streams"][0]);
    EXPECT_NEAR(test::number(video["start_time"]), 0.0, 0.05);
    const double cameraSec = durationSec(camera);
    const double screenSec = durationSec(screen);
    EXPECT_NEAR(cameraSec, screenSec, 1.5 * (cameraFrameSec + screenFrameSec))
        << "camera movie " << cameraSec << " s, screen movie " << screenSec << " s (frames of " << cameraFrameSec
        << " s and " << screenFrameSec << " s)";
    EXPECT_GE(cameraSec, shortestSec - cameraFrameSec)
        << "camera movie " << cameraSec << " s; from the first picture shown to the stop " << shortestSec
        << " s less the " << pausedSec << " s paused";
    EXPECT_LE(cameraSec, longestSec + 1.5 * cameraFrameSec)
        << "camera movie " << cameraSec << " s; from the start to the stopped recording " << longestSec
        << " s less the " << pausedSec << " s paused";
    const auto times = pictureTimes(camera);
    ASSERT_GT(times.size(), 30u / test::kPictureCountDivisor);
    // Pictures the loaded machine could not write leave short gaps; the
    // pause, none.
    for (size_t i = 1; i < times.size(); ++i)
        EXPECT_LT(times[i] - times[i - 1], pausedSec / 2)
            << "a gap of " << times[i] - times[i - 1] << " s before " << times[i] << " s (" << pausedSec << " s paused)";
    EXPECT_TRUE(m_notices.isEmpty()) << m_notices.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(wm.window(QStringLiteral("cameraPreview"))) << "the stop closes the preview";
}

TEST_F(DeviceRecording, TheCameraMovieIsHevcWhenTheEncoderSettingSaysSo)
{
    base::UserDefaults::standard().setValue(QString::fromLatin1(base::settings::kEncoder), QStringLiteral("h265"));
    ASSERT_TRUE(start(withCamera()));
    const auto folder = engine().currentProjectDirectory();
    ASSERT_TRUE(folder);
    ASSERT_TRUE(waitUntilStarted());
    test::pumpFor(800);
    ASSERT_TRUE(stop());
    EXPECT_EQ(test::probe(*folder / "recorded_output_camera.mp4")["streams"][0]["codec_name"], "hevc");
}

TEST_F(DeviceRecording, AnUnpluggedCameraLeavesTheRecordingGoingAndKeepsItsMovie)
{
    QElapsedTimer sinceStart;
    sinceStart.start();
    ASSERT_TRUE(start(withCamera()));
    const auto folder = engine().currentProjectDirectory();
    ASSERT_TRUE(folder);
    ASSERT_TRUE(waitUntilStarted());
    test::pumpFor(1000);
    const double unpluggedBySec = static_cast<double>(sinceStart.elapsed()) / 1000;
    platform::SyntheticCamera::setPlugged(false);
    ASSERT_TRUE(test::pumpUntil([&] { return noticesOf("camera_not_recorded") > 0; }, 5000));
    EXPECT_TRUE(engine().isRecording());
    test::pumpFor(1000);
    ASSERT_TRUE(stop());

    const fs::path camera = *folder / "recorded_output_camera.mp4";
    ASSERT_TRUE(fs::exists(camera));
    const auto times = pictureTimes(camera);
    ASSERT_GE(times.size(), 2u);
    // The pictures until the unplug, and the last one held to the end. A
    // camera stamps each picture when it took it; a loaded machine may lose
    // the last ones taken before the unplug, never add later ones.
    EXPECT_GT(times.size(), 3u);
    EXPECT_LE(times[times.size() - 2], unpluggedBySec)
        << "the last picture taken lies at " << times[times.size() - 2] << " s; the camera was unplugged "
        << unpluggedBySec << " s after the start at the latest";
    EXPECT_NEAR(durationSec(camera), durationSec(*folder / "recorded_output.mp4"), 0.1);
    EXPECT_EQ(noticesOf("camera_not_recorded"), 1);
    EXPECT_TRUE(editorIsOpen(*folder));
}

TEST_F(DeviceRecording, CancelRemovesTheFolderOnlyOnceTheCameraFileIsFinished)
{
    ASSERT_TRUE(start(withCamera()));
    const auto folder = engine().currentProjectDirectory();
    ASSERT_TRUE(folder);
    ASSERT_TRUE(waitUntilStarted());
    test::pumpFor(700);
    ASSERT_TRUE(test::runEngine([](auto done) { engine().cancelRecordingAsync(done); }));
    EXPECT_FALSE(fs::exists(*folder));
    test::pumpFor(500);
    EXPECT_FALSE(fs::exists(*folder)) << "nothing was written into the folder after its removal";
    EXPECT_TRUE(m_notices.isEmpty()) << m_notices.join(QLatin1Char('|')).toStdString();
}

} // namespace

TEST(DeviceRecordingRigs, EndToEndTestsPassOnServersOfTheirOwn)
{
    if (test::OwnXServer::runningOnOwnDisplay())
        GTEST_SKIP();
    test::expectPassingOnOwnServers(QStringLiteral("DeviceRecording.*"));
}
