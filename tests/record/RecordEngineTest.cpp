// The recording engine end to end: a real X server with a moving picture, a
// real sound server with a tone in the system audio, the real capture, writers
// and project folders, checked with ffprobe. The recordings run on an X server
// and a sound server of their own (RecordEngineRigs), so that nothing other
// test programs show or play reaches them.
#include "base/BoundedQueue.h"
#include "base/Clock.h"
#include "base/EventPump.h"
#include "base/NotificationCenter.h"
#include "base/NotificationNames.h"
#include "base/ProjectLogger.h"
#include "base/SettingsKeys.h"
#include "platform/CaptureBackend.h"
#include "platform/null/ScriptedInput.h"
#include "platform/DesktopCaptureBackend.h"
#include "project/LanguageManager.h"
#include "project/ProjectManager.h"
#include "project/VideoConfig.h"
#include "record/CaptureEnvironment.h"
#include "record/RecordEngine.h"
#include "record/RecordEngineHost.h"
#include "record/RecordingPauseState.h"
#include "record/RecordingStateManager.h"
#include "shell/WindowManager.h"
#include "ForwardingWriter.h"
#include "HeldBackWriter.h"
#include "support/ToneCheck.h"
#include "support/TonePlayer.h"
#include "support/MediaCheck.h"
#include "support/NextLaunch.h"
#include "support/RecordingDriver.h"
#include "support/OwnSoundServer.h"
#include "support/OwnXServer.h"
#include "support/SmallFileSystem.h"
#include "support/TestEnv.h"

#include <fmt/format.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <numeric>
#include <set>
#include <string_view>
#include <thread>
#include <vector>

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
    EXPECT_EQ(video["time_base"], "1/60000");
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
    EXPECT_TRUE(project::ProjectManager::shared().isMarkedUnsaved(*folder)) << "kept until its user chooses";

    if (const char* keep = std::getenv("DADERUZ_KEEP_TEST_OUTPUT"); keep && *keep) {
        const fs::path target = fs::path(keep) / folder->filename();
        fs::create_directories(target);
        fs::copy(*folder, target, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
}

TEST_F(RecordEngineOwnDisplay, AMouseThatNeverMovesLosesNoSecondOfPictureOrSound)
{
    QElapsedTimer sinceStarted;
    const auto token = base::NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(base::notifications::kRecordingStarted), base::NotificationCenter::Delivery::MainThread,
        [&](const base::Notification&) { sinceStarted.start(); });
    QElapsedTimer sinceStartCall;
    sinceStartCall.start();
    ASSERT_TRUE(start());
    const auto folder = engine().currentProjectDirectory();
    ASSERT_TRUE(folder);
    m_screen.command("go"); // motion and tone; the pointer stays where it is
    ASSERT_TRUE(test::pumpUntil([&] { return m_started > 0; }, 10000)) << "the movie begins without the mouse";
    test::pumpFor(10000);
    const double recordedSec = static_cast<double>(sinceStarted.elapsed()) / 1000;
    ASSERT_TRUE(test::runEngine([](auto done) { engine().stopRecordingAsync(done); }));
    const double spanSec = static_cast<double>(sinceStartCall.elapsed()) / 1000;

    // The movie holds at least the time between the started notice reaching
    // this thread and the stop, and no more than the whole span from the
    // start call to the stop's end (a loaded machine delivers the notice
    // tenths of a second after the first picture).
    const double movieSec = test::number(test::probe(*folder / "recorded_output.mp4")["format"]["duration"]);
    EXPECT_GE(movieSec, recordedSec - 0.2) << "seconds of picture were lost";
    EXPECT_LE(movieSec, spanSec + 0.1);
    const auto pcm = test::decodeMono(*folder / "recorded_output_system.m4a");
    EXPECT_NEAR(static_cast<double>(pcm.size()) / 44100.0, movieSec, 0.2);
    // The pointer read at the start is the first mouse record, at time 0.
    std::ifstream events(*folder / "recorded_output_mouse.json");
    const auto mouseEvents = nlohmann::json::parse(events);
    ASSERT_EQ(mouseEvents.size(), 1u);
    EXPECT_EQ(mouseEvents[0]["timestamp"].get<double>(), 0.0);
    EXPECT_EQ(mouseEvents[0]["eventType"], "mouseMoved");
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

namespace {

// The counts of the project log's last "Screen pictures: " line.
struct ScreenPictureCounts {
    long written = -1;
    long dropped = -1;
    long changed = -1;
};

ScreenPictureCounts screenPictureCounts(const fs::path& folder)
{
    ScreenPictureCounts counts;
    std::error_code ec;
    for (const auto& log : fs::directory_iterator(folder / "log", ec)) {
        const std::string text = test::fileBytes(log.path());
        const size_t at = text.rfind("Screen pictures: ");
        if (at == std::string::npos)
            continue;
        const char* line = text.c_str() + at;
        long bytes = 0;
        if (std::sscanf(line, "Screen pictures: %ld written (%ld bytes), %ld dropped by the writer's queue; the "
                              "capture gave %ld changed",
                        &counts.written, &bytes, &counts.dropped, &counts.changed) != 4)
            ADD_FAILURE() << "unexpected line: " << text.substr(at, text.find('\n', at) - at);
    }
    return counts;
}

// How often each screen capture of this process waited for a consumer to
// give a buffer back (or put a change off), as its last words in the
// application log tell; oldest first.
// What the screen captures that ended so far told in the application log:
// reads that waited for the writer (with changes put off for it), and
// wake-ups that came half an interval late or later.
struct CaptureDelays {
    long waited = 0;
    long lateWakeUps = 0;
};

std::vector<CaptureDelays> captureDelays()
{
    base::log::flush();
    std::vector<CaptureDelays> delays;
    constexpr std::string_view kWords = "waited for a free buffer ";
    for (const auto& file : base::ProjectLogger::shared().systemLogger().logFiles()) {
        const std::string text = test::fileBytes(file);
        for (size_t at = text.find(kWords); at != std::string::npos; at = text.find(kWords, at + 1)) {
            long waited = 0;
            long putOff = 0;
            long late = 0;
            if (std::sscanf(text.c_str() + at,
                            "waited for a free buffer %ld times; %ld changes went with a later tick; %ld wake-ups",
                            &waited, &putOff, &late) == 3)
                delays.push_back({waited + putOff, late});
        }
    }
    return delays;
}

// The cadence stripe of one picture of a movie: its step number, the
// picture's time in the movie in seconds, and whether the stripe is there at
// all (every block black or white, not the grey screen beneath).
struct CadencePicture {
    int step = 0;
    double sec = 0;
    bool striped = false;
};

std::vector<CadencePicture> cadencePictures(const fs::path& movie)
{
    const auto frames = test::decodeGrayFrames(movie, "scale=1920:1080,crop=960:80:640:400,scale=12:1:flags=area", 12);
    const auto packets = test::probe(movie, "-select_streams v -show_entries packet=pts_time")["packets"];
    std::vector<double> times;
    for (const auto& p : packets)
        times.push_back(test::number(p["pts_time"]));
    std::sort(times.begin(), times.end());
    EXPECT_EQ(frames.size(), times.size());
    std::vector<CadencePicture> pictures;
    for (size_t i = 0; i < std::min(frames.size(), times.size()); ++i) {
        CadencePicture picture{0, times[i], true};
        for (int bit = 0; bit < 12; ++bit) {
            const auto level = static_cast<unsigned char>(frames[i][static_cast<size_t>(bit)]);
            picture.step |= (level > 128 ? 1 : 0) << bit;
            picture.striped = picture.striped && (level < 64 || level > 192);
        }
        pictures.push_back(picture);
    }
    return pictures;
}

// The real movie writer behind an encoder that takes `perPicture` for each
// picture: pictures wait in a queue as long and as full as the real one's,
// holding the capture's pixels, and a full queue drops by the same policy.
class SlowMovieWriter final : public platform::MediaWriter {
public:
    SlowMovieWriter(std::unique_ptr<platform::MediaWriter> real, const platform::VideoWriterSettings& settings,
                    std::chrono::milliseconds perPicture)
        : m_real(std::move(real)), m_queue(settings.queueCapacity, settings.overflow), m_perPicture(perPicture)
    {
    }
    ~SlowMovieWriter() override { stopDraining(); }
    const fs::path& path() const override { return m_real->path(); }
    Status status() const override { return m_real->status(); }
    std::optional<base::Error> error() const override { return m_real->error(); }
    Stats stats() const override
    {
        Stats s = m_real->stats();
        s.dropped += m_dropped.load();
        return s;
    }
    int encodedWidth() const override { return m_real->encodedWidth(); }
    int encodedHeight() const override { return m_real->encodedHeight(); }
    base::VoidResult startWriting() override
    {
        auto started = m_real->startWriting();
        if (started)
            m_drain = std::thread([this] {
                while (auto sample = m_queue.pop()) {
                    std::this_thread::sleep_for(m_perPicture);
                    if (auto appended = m_real->appendVideo(*sample); !appended)
                        ADD_FAILURE() << appended.error().message;
                }
            });
        return started;
    }
    base::VoidResult startSession(base::MediaTime t) override { return m_real->startSession(t); }
    bool isReadyForMoreMediaData() const override { return m_real->isReadyForMoreMediaData(); }
    base::Result<platform::AppendOutcome> appendVideo(const platform::VideoSample& sample) override
    {
        switch (m_queue.push(sample)) {
        case base::PushOutcome::queued:
            return platform::AppendOutcome::queued;
        case base::PushOutcome::queuedDroppedOldest:
            ++m_dropped;
            return platform::AppendOutcome::queuedDroppedOldest;
        default:
            ++m_dropped;
            return platform::AppendOutcome::dropped;
        }
    }
    base::Result<platform::AppendOutcome> appendAudio(const platform::AudioSample& sample) override
    {
        return m_real->appendAudio(sample);
    }
    void endSession(base::MediaTime t) override { m_real->endSession(t); }
    void markAsFinished() override
    {
        stopDraining();
        m_real->markAsFinished();
    }
    void finishWriting(Completion completion) override
    {
        stopDraining();
        m_real->finishWriting(std::move(completion));
    }

private:
    void stopDraining()
    {
        m_queue.close();
        if (m_drain.joinable())
            m_drain.join();
    }

    std::unique_ptr<platform::MediaWriter> m_real;
    base::BoundedQueue<platform::VideoSample> m_queue;
    const std::chrono::milliseconds m_perPicture;
    std::atomic<long> m_dropped{0};
    std::thread m_drain;
};

// The real movie writer, noting for each picture handed to it the step its
// cadence stripe shows (read from the capture's own pixels) and the time the
// engine gave it (on the process clock, less the pauses), before the writer
// rounds it to its frame grid.
class StripeNotingWriter final : public test::ForwardingWriter {
public:
    struct Noted {
        int step = 0;
        bool striped = false;
        double sec = 0;
    };
    struct Log {
        std::mutex mutex;
        std::vector<Noted> noted;
    };
    StripeNotingWriter(std::unique_ptr<platform::MediaWriter> real, std::shared_ptr<Log> log)
        : ForwardingWriter(std::move(real)), m_log(std::move(log))
    {
    }
    base::Result<platform::AppendOutcome> appendVideo(const platform::VideoSample& sample) override
    {
        Noted noted{0, sample.format == platform::VideoPixelFormat::bgrx && sample.data && sample.width >= 1600 &&
                           sample.height >= 480,
                    sample.presentationTime.seconds()};
        for (int bit = 0; bit < 12 && noted.striped; ++bit) {
            // The middle of block `bit` of the stripe (80 × 80 each, from 640,400); green of BGRX.
            const uint8_t level = sample.data[static_cast<size_t>(440) * static_cast<size_t>(sample.bytesPerRow) +
                                              static_cast<size_t>(640 + bit * 80 + 40) * 4 + 1];
            noted.step |= (level > 128 ? 1 : 0) << bit;
            noted.striped = level < 64 || level > 192;
        }
        {
            std::lock_guard lock(m_log->mutex);
            m_log->noted.push_back(noted);
        }
        return ForwardingWriter::appendVideo(sample);
    }
private:
    std::shared_ptr<Log> m_log;
};

} // namespace

TEST_F(RecordEngineOwnDisplay, TracksStayInSyncAcrossAStillScreenAndAPause)
{
    // How far the sound after the pause may stand from its place: under the
    // 10 ms that sound left out or repeated at the resume moves it (9.0 to
    // 13.0 ms measured), above what a sound build showed under load (-2.5 to
    // +4.4 ms: sound is kept or cut a buffer at a time at the pause's edges).
    // Stamps after the pause moved by 10 ms alone do not move the sound: the
    // writer places sound that follows on within 20 ms of its stamps where it
    // follows on. The pause's own count is held to the test's calls to the
    // microsecond below.
    constexpr double kSoundAcrossPauseMs = 6.5;
    // The helper steps every tick of 60 Hz and 0.618 of one (the golden
    // ratio's part), so the steps fall at every phase of the capture's
    // ticks, spread evenly, on both sides of the pause whatever phase the
    // pause sets the ticks to anew. The least time from a step to the
    // picture that shows it is then the capture's own latency on both sides.
    constexpr int64_t kStepNs = 26'967'000;
    // How far that least time may differ across the pause: under the 10 ms a
    // pause miscounted for the pictures moves it (8.4 to 10.3 ms measured),
    // above what a sound build showed, quiet or on two cores beside three
    // busy loops (0.6 to 3.8 ms per side, at most 2.2 ms apart in over 60
    // runs; 0.9 ms in the 10 that judged about 110 steps a side).
    // A sanitizer build judges as many times fewer steps, so its least time
    // lies as much further from the latency.
    constexpr double kLeastDelayAcrossPauseSec = 0.005 * test::kPictureCountDivisor;
    // The first read after a step comes within a tick, where the tick's
    // phase puts it (16.4 ms seen), and the answer a little after. A sanitizer
    // build reads and encodes as many times slower as it is given fewer
    // pictures to judge, and its steps are read as much later.
    constexpr double kTypicalReadSec = (1.0 / 60 + 0.005) * test::kPictureCountDivisor;
    // The movie begins after the start is asked for and before the wait for
    // it returns, and ends once the stop is asked for: on a loaded machine
    // these lie apart, so times in the movie are held against both.
    auto stripes = std::make_shared<StripeNotingWriter::Log>();
    auto factories = record::RecordEngine::realWriterFactories();
    factories.movie = [stripes](const fs::path& file, const platform::VideoWriterSettings& settings)
        -> base::Result<std::unique_ptr<platform::MediaWriter>> {
        auto real = platform::MediaWriter::makeMovieWriter(file, settings);
        if (!real)
            return std::unexpected(real.error());
        return std::make_unique<StripeNotingWriter>(std::move(*real), stripes);
    };
    engine().setWriterFactories(factories);
    const int64_t startAskedNs = base::nowNs();
    const auto started = start();
    engine().setWriterFactories(record::RecordEngine::realWriterFactories());
    ASSERT_TRUE(started);
    const auto folder = engine().currentProjectDirectory();
    ASSERT_TRUE(folder);
    ASSERT_TRUE(waitUntilStarted()); // one changed picture, then stillness
    const int64_t startedNs = base::nowNs();
    test::pumpFor(2000);
    m_screen.command("go"); // the motion, then at once the tone
    const auto tone = m_screen.waitFor("tone");
    const auto moving = m_screen.waitFor("moving");
    ASSERT_TRUE(tone && moving);
    // The helper's tone gives way to the test tone, which tells how far the
    // sound moves across the pause.
    test::pumpFor(500);
    m_screen.command("hush");
    test::pumpFor(300);
    QProcess testTone;
    ASSERT_TRUE(test::startTonePlayer(testTone, QStringLiteral("sys"), 48000));
    // Each picture from here on tells when it was drawn: about 110 steps on
    // each side of the pause (a run whose helper or capture was starved
    // for a while judged 22 before it).
    m_screen.command(("cadence " + std::to_string(kStepNs / 1000)).c_str());
    test::pumpFor(3000);
    // The engine takes its own time of each toggle: between these.
    const int64_t pauseAskedNs = base::nowNs();
    engine().togglePause();
    const int64_t pausedNs = base::nowNs();
    test::pumpFor(3000);
    const int64_t resumeAskedNs = base::nowNs();
    engine().togglePause();
    const int64_t resumedNs = base::nowNs();
    const int64_t countedNs = std::llround(engine().timeOffset().seconds() * 1e9);
    // Whole frames of the screen are taken out: less than a frame of it stays.
    const int64_t frameNs = 1'000'000'000 / base::Defaults::frameRate();
    EXPECT_GE(countedNs, resumeAskedNs - pausedNs - frameNs) << "the pause counted short";
    EXPECT_EQ(countedNs % frameNs, 0) << "whole frames of the screen taken out";
    EXPECT_LE(countedNs, resumedNs - pauseAskedNs + 1000) << "the pause counted long";
    const double pausedSec = static_cast<double>(countedNs) / 1e9;
    test::pumpFor(1500);
    test::run("xdotool mousemove_relative -- 2 0");
    const int64_t movedNs = base::nowNs();
    test::pumpFor(1500);
    const int64_t stopAskedNs = base::nowNs();
    const int64_t startNs = std::llround(record::RecordingStateManager::shared().sourceRecordingTime().seconds() * 1e9);
    ASSERT_TRUE(test::runEngine([](auto done) { engine().stopRecordingAsync(done); }));
    const int64_t stoppedNs = base::nowNs();
    testTone.kill();
    testTone.waitForFinished(3000);

    const fs::path movie = *folder / "recorded_output.mp4";
    const fs::path sound = *folder / "recorded_output_system.m4a";
    // 2 s still + about 4 s moving + 3 s moving after the pause, as long as
    // this machine took for them.
    const double movieSec = test::number(test::probe(movie)["format"]["duration"]);
    const double shortestSec = static_cast<double>(stopAskedNs - startedNs) / 1e9 - pausedSec;
    const double longestSec = static_cast<double>(stoppedNs - startAskedNs) / 1e9 - pausedSec;
    EXPECT_GE(movieSec, shortestSec - 0.05) << "movie " << movieSec << " s; from the first picture shown to the stop "
                                            << shortestSec << " s less the " << pausedSec << " s paused";
    EXPECT_LE(movieSec, longestSec + 0.05) << "movie " << movieSec << " s; from the start to the stopped recording "
                                           << longestSec << " s less the " << pausedSec << " s paused";
    // The move after the pause is stamped without the paused time.
    std::ifstream events(*folder / "recorded_output_mouse.json");
    const auto mouseEvents = nlohmann::json::parse(events);
    ASSERT_FALSE(mouseEvents.empty());
    const double moveBeforeStopSec = static_cast<double>(stopAskedNs - movedNs) / 1e9;
    EXPECT_NEAR(mouseEvents.back()["timestamp"].get<double>(), movieSec - moveBeforeStopSec, 0.3)
        << "the move came " << moveBeforeStopSec << " s before the stop of a " << movieSec << " s movie";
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
    // The motion began when the helper said so, on the movie's time line.
    const double motionAfterStartedSec = static_cast<double>(*moving - startedNs) / 1e9;
    const double motionAfterAskedSec = static_cast<double>(*moving - startAskedNs) / 1e9;
    EXPECT_GE(*firstMoving, motionAfterStartedSec - 0.05)
        << "first moving picture at " << *firstMoving << " s; the motion began " << motionAfterStartedSec
        << " s after the first picture was shown";
    EXPECT_LE(*firstMoving, motionAfterAskedSec + 0.05)
        << "first moving picture at " << *firstMoving << " s; the motion began " << motionAfterAskedSec
        << " s after the start was asked for";
    std::printf("sync: movie %.3f s (from %.3f to %.3f), sound %.3f s, tone at %.3f + %.3f, motion at %.3f (from %.3f "
                "to %.3f)\n",
                movieSec, shortestSec, longestSec, static_cast<double>(pcm.size()) / 44100.0, toneSec, toneLead,
                *firstMoving, motionAfterStartedSec, motionAfterAskedSec);
    // The sound across the pause: the test tone played on, so the recording
    // leaves out exactly the paused time, at the pause, and nothing else.
    const double pauseAtSec = static_cast<double>(pauseAskedNs - startNs) / 1e9; // in the movie
    {
        const auto samples = test::decodeMono(sound, 48000);
        const auto from = static_cast<size_t>(std::max(0.0, pauseAtSec - 1.0) * 48000);
        std::vector<float> after;
        for (size_t n = std::min(from, samples.size()); n < samples.size(); ++n)
            after.push_back(static_cast<float>(samples[n]) / 32768.0f);
        const auto report = test::toneBreaks(after, 48000);
        ASSERT_GE(report.firstSec, 0) << "the test tone is recorded: " << report.refused;
        double movedMs = 0;
        bool atPause = false;
        for (const auto& b : report.breaks) {
            movedMs += b.netJumpMs;
            atPause = atPause || std::fabs(b.atSec - (pauseAtSec - static_cast<double>(from) / 48000)) < 0.1;
        }
        EXPECT_TRUE(atPause) << "the sound breaks at the pause, " << pauseAtSec << " s:"
                             << test::describeBreaks(report.breaks);
        EXPECT_NEAR(movedMs, pausedSec * 1000, kSoundAcrossPauseMs)
            << "the sound moved across the pause by " << movedMs << " ms for " << pausedSec * 1000
            << " ms paused:" << test::describeBreaks(report.breaks);
        std::printf("sound: moved by %.3f ms across %.3f ms paused (counted between %.3f and %.3f ms), %zu breaks\n",
                    movedMs, pausedSec * 1000, static_cast<double>(resumeAskedNs - pausedNs) / 1e6,
                    static_cast<double>(resumedNs - pauseAskedNs) / 1e6, report.breaks.size());
    }

    // Each picture of the stripe, at the time the engine gave it (before the
    // writer rounds it to its frame grid), stands where it was on the screen,
    // those after the pause moved back by exactly the time paused: a picture
    // showing step n is stamped when its read was answered, after step n was
    // painted, which was after step n - 1 was reported on the server. A read
    // answered late to a starved capture stands late, one picture at a time,
    // while a pause miscounted moves all pictures after it: the least time
    // from a step to its first picture is the same on each side of the
    // pause. It is measured from the time the step was due on the helper's
    // grid, which the step can never have been painted before: a helper
    // starved between painting and reporting reports late, which put four
    // pictures of one loaded run 3.4 to 6.4 ms before their report.
    std::map<int, int64_t> shown; // step -> when it was on the server
    for (const auto& [step, ns] : m_screen.steps())
        shown[step] = ns;
    // When a step reported at `reportedNs` was due: the latest step of its
    // number on the helper's grid before its report.
    const auto dueSec = [&](int step, int64_t reportedNs) {
        int64_t due = reportedNs / kStepNs;
        while (due % 4096 != step)
            --due;
        return static_cast<double>(due * kStepNs) / 1e9;
    };
    constexpr double kSlackSec = 0.001;
    int beforePause = 0;
    int afterPause = 0;
    int misplaced = 0;
    std::string firstMisplaced;
    std::array<std::vector<double>, 2> sinceShown; // before, after the pause: stands after its step's report by
    std::array<std::vector<double>, 2> sinceDue;   // and after its step was due
    std::set<int> firstOfStep;
    std::vector<StripeNotingWriter::Noted> noted;
    {
        std::lock_guard lock(stripes->mutex);
        noted = stripes->noted;
    }
    for (const auto& [step, striped, sec] : noted) {
        const auto drawn = shown.find(step);
        const auto previous = shown.find((step + 4095) % 4096); // the stripe counts modulo 4096
        if (!striped || drawn == shown.end() || previous == shown.end())
            continue; // the screen before the stripe, or its first step
        const bool after = drawn->second > (pausedNs + resumeAskedNs) / 2;
        ++(after ? afterPause : beforePause);
        const double at = sec + (after ? pausedSec : 0.0); // the engine's times are the process clock's, less pauses
        const double early = static_cast<double>(previous->second) / 1e9 - kSlackSec - at;
        // The first picture of each step: the capture reads a step once or
        // twice, and a second read's picture is as late as the first's plus
        // a tick.
        if (firstOfStep.insert(step).second) {
            sinceShown[after ? 1 : 0].push_back(at - static_cast<double>(drawn->second) / 1e9);
            sinceDue[after ? 1 : 0].push_back(at - dueSec(step, drawn->second));
        }
        if (early > 0 && misplaced++ == 0)
            firstMisplaced = "step " + std::to_string(step) + " at " + std::to_string(sec) + " s stands " +
                             std::to_string(early * 1000) + " ms before it was drawn";
    }
    EXPECT_EQ(misplaced, 0) << "pictures out of place, the first: " << firstMisplaced;
    EXPECT_GT(beforePause, 10 / test::kPictureCountDivisor);
    EXPECT_GT(afterPause, 10 / test::kPictureCountDivisor);
    std::array<double, 2> least{};
    for (size_t side = 0; side < sinceShown.size(); ++side) {
        auto& since = sinceShown[side];
        auto& due = sinceDue[side];
        ASSERT_FALSE(due.empty()) << "no step read " << (side == 1 ? "after" : "before") << " the pause";
        std::sort(since.begin(), since.end());
        std::sort(due.begin(), due.end());
        const double median = since[since.size() / 2];
        // Most steps are read before the next tick.
        EXPECT_LE(median, kTypicalReadSec) << "half the pictures " << (side == 1 ? "after" : "before")
                                           << " the pause stand " << median * 1000
                                           << " ms after their step was reported";
        // The second least: one picture read early on the server's clock
        // (a stamp may lie up to 2 ms before the read's answer) is not the
        // capture's latency. A sanitizer build may read as few as three
        // steps before the pause.
        least[side] = due[std::min<size_t>(1, due.size() - 1)];
        std::printf("stripe: %zu steps, half read within %.1f ms of their report, the latest %.1f ms; the least "
                    "after they were due %.2f ms (the second), %.2f ms\n",
                    since.size(), median * 1000, since.back() * 1000, least[side] * 1000, due[0] * 1000);
    }
    EXPECT_NEAR(least[1], least[0], kLeastDelayAcrossPauseSec)
        << "the pictures after the pause moved by the difference: the least time from a step to its picture was "
        << least[0] * 1000 << " ms before the pause and " << least[1] * 1000 << " ms after it";

    // The same pictures where the movie shows them: the n-th picture of the
    // file is the n-th the engine gave its writer (the first at the session
    // start), and none stands more than 2 ms before its step was due, nor
    // before its own stamp, however the pause set the capture's ticks
    // against the movie's.
    ASSERT_GE(times.size(), noted.size()) << "pictures the writer took are missing from the movie";
    int earlyInMovie = 0;
    std::string firstEarlyInMovie;
    for (size_t n = 0; n < noted.size(); ++n) {
        const auto& [step, striped, sec] = noted[n];
        const double inMovie = noted.front().sec + times[n];
        const auto drawn = shown.find(step);
        double dueEarly = -1;
        if (striped && drawn != shown.end()) {
            const bool after = drawn->second > (pausedNs + resumeAskedNs) / 2;
            dueEarly = dueSec(step, drawn->second) - (after ? pausedSec : 0.0) - inMovie;
        }
        const double stampEarly = sec - inMovie;
        if ((dueEarly > 0.002 || stampEarly > 0.002) && earlyInMovie++ == 0) {
            firstEarlyInMovie = fmt::format("picture {} at {:.4f} s in the movie, {:.2f} ms before its stamp", n,
                                            times[n], stampEarly * 1000);
            if (dueEarly > -1)
                firstEarlyInMovie += fmt::format(", {:.2f} ms before step {} was due", dueEarly * 1000, step);
        }
    }
    EXPECT_EQ(earlyInMovie, 0) << "pictures in the movie before what they show, the first: " << firstEarlyInMovie;
}

// An encoder slower than the screen changes: the capture waits for the
// writer, so pictures come later and fewer, but none that was read is lost,
// and each still stands in the movie while what it shows was on screen.
TEST_F(RecordEngineOwnDisplay, ABusyEncoderDelaysPicturesInsteadOfDroppingThem)
{
    auto factories = record::RecordEngine::realWriterFactories();
    factories.movie = [](const fs::path& file, const platform::VideoWriterSettings& settings)
        -> base::Result<std::unique_ptr<platform::MediaWriter>> {
        auto real = platform::MediaWriter::makeMovieWriter(file, settings);
        if (!real)
            return std::unexpected(real.error());
        return std::make_unique<SlowMovieWriter>(std::move(*real), settings, std::chrono::milliseconds(70));
    };
    engine().setWriterFactories(factories);
    const size_t capturesBefore = captureDelays().size();
    ASSERT_TRUE(start(false));
    engine().setWriterFactories(record::RecordEngine::realWriterFactories());
    const auto folder = engine().currentProjectDirectory();
    ASSERT_TRUE(folder);
    ASSERT_TRUE(waitUntilStarted());
    const int64_t startNs = std::llround(record::RecordingStateManager::shared().sourceRecordingTime().seconds() * 1e9);
    m_screen.command("cadence"); // a new picture every 33 ms, twice what the encoder takes
    test::pumpFor(5000);
    ASSERT_TRUE(test::runEngine([](auto done) { engine().stopRecordingAsync(done); }));

    const auto counts = screenPictureCounts(*folder);
    EXPECT_EQ(counts.dropped, 0);
    EXPECT_EQ(counts.written, counts.changed) << "every picture the capture read is in the movie";
    const auto delays = captureDelays();
    ASSERT_EQ(delays.size(), capturesBefore + 1) << "the capture tells how long it waited";
    EXPECT_GT(delays.back().waited, 10) << "the capture waited for the writer";

    std::map<int, int64_t> shown; // step -> when it was on the server
    for (const auto& [step, ns] : m_screen.steps())
        shown[step] = ns;
    const auto pictures = cadencePictures(*folder / "recorded_output.mp4");
    // The writer fell behind: far fewer pictures than steps.
    EXPECT_LT(pictures.size(), shown.size() * 3 / 4) << pictures.size() << " pictures for " << shown.size() << " steps";
    // In order, and none stands before what it shows was drawn: step n is
    // painted only after step n - 1 was reported on the server (a loaded
    // helper reports late, so its own report is no bound).
    constexpr double kFrame = 1.0 / 60;
    int checked = 0;
    int last = -1;
    for (const auto& [step, sec, striped] : pictures) {
        const auto before = shown.find(step - 1);
        if (!shown.contains(step) || before == shown.end())
            continue; // the still screen before the stripe, or its first step
        ++checked;
        // The stripe shows the step modulo 4096 (about 136 s of steps), so
        // a run may see it wrap: 4095 is followed by 0.
        int unwrapped = step;
        while (last >= 0 && unwrapped < last - 2048)
            unwrapped += 4096;
        EXPECT_GE(unwrapped, last) << "pictures out of order";
        last = unwrapped;
        // Movie times are whole frames: half a frame of rounding.
        const double at = static_cast<double>(startNs) / 1e9 + sec;
        const double earliest = static_cast<double>(before->second) / 1e9;
        EXPECT_GE(at, earliest - 1.5 * kFrame)
            << "step " << step << " stands " << (earliest - at) * 1000 << " ms before it can have been drawn";
    }
    // About 70 pictures on a quiet machine, far fewer when the slow writer
    // itself is starved: enough to judge the order and the stamps by.
    EXPECT_GT(checked, 15 / test::kPictureCountDivisor) << checked << " pictures of steps whose previous step was seen";
    std::printf("busy encoder: %zu pictures for %zu steps, %ld written, %ld dropped\n", pictures.size(), shown.size(),
                counts.written, counts.dropped);
}

TEST_F(RecordEngineOwnDisplay, EveryScreenChangeIsInTheMovieAndUnchangedTicksStayIdle)
{
    const size_t capturesBefore = captureDelays().size();
    ASSERT_TRUE(start(false));
    const auto folder = engine().currentProjectDirectory();
    ASSERT_TRUE(folder);
    ASSERT_TRUE(waitUntilStarted());
    m_screen.command("cadence"); // a new picture on every second tick of 60 Hz
    test::pumpFor(15000);
    const int64_t stopNs = base::nowNs();
    ASSERT_TRUE(test::runEngine([](auto done) { engine().stopRecordingAsync(done); }));

    // The helper's steps, each with the time it was on the server, until the next.
    const auto steps = m_screen.steps();
    // 450 steps are asked for; a helper starved of the CPU paints fewer, and
    // fewer are shown long enough to count. Enough are left to judge the
    // capture by as long as over half of them were.
    ASSERT_GT(steps.size(), 250u);
    const auto frames = cadencePictures(*folder / "recorded_output.mp4");
    std::set<int> seen;
    for (const auto& picture : frames)
        seen.insert(picture.step);
    // A step the helper itself painted late (shown for less than 25 ms) is
    // not held against the capture.
    int expected = 0;
    std::vector<int> missed;
    for (size_t i = 0; i + 1 < steps.size(); ++i) {
        if (steps[i + 1].second - steps[i].second < 25'000'000 || steps[i + 1].second > stopNs - 50'000'000)
            continue;
        ++expected;
        if (!seen.contains(steps[i].first))
            missed.push_back(steps[i].first);
    }
    EXPECT_GT(expected, 250) << expected << " changes shown for 25 ms or more of " << steps.size()
                             << " the helper painted in 15 s (one per 33 ms asked for)";
    // Pictures the writer's queue had to drop (an encoder starved of CPU by
    // a loaded machine: it says so in the log) are not the capture's misses.
    const long dropped = screenPictureCounts(*folder).dropped;
    // A capture thread that a loaded machine wakes half an interval late or
    // later may see two steps as one picture; that is timing, not a change
    // the capture failed to notice (the fault this guards against lost one
    // step in twenty on a quiet machine). The capture counts such wake-ups,
    // and each excuses one miss; one step in two hundred is allowed besides.
    // Reads that waited for the writer (an encoder starved of CPU) are told
    // in the application log; changes shown meanwhile are not the capture's
    // misses either.
    const long lateTicks = expected / 200;
    const auto delays = captureDelays();
    ASSERT_EQ(delays.size(), capturesBefore + 1) << "the capture tells how it was delayed";
    const long waited = delays.back().waited;
    const long lateWakeUps = delays.back().lateWakeUps;
    EXPECT_LE(static_cast<long>(missed.size()), dropped + waited + lateWakeUps + lateTicks)
        << missed.size() << " of " << expected << " changes are not in the movie; the writer dropped " << dropped
        << ", the capture waited for it " << waited << " times and woke late " << lateWakeUps << " times";
    // Unchanged ticks write nothing: about one picture per two ticks.
    const double ticks = 15.0 * 60;
    EXPECT_LT(static_cast<double>(frames.size()), 0.75 * ticks)
        << frames.size() << " pictures for " << ticks << " ticks of 60 Hz and " << expected << " changes";
    std::printf("cadence: %d changes, %zu missed, %zu pictures for %.0f ticks, %ld dropped by the writer, %ld "
                "waits for it, %ld late wake-ups\n",
                expected, missed.size(), frames.size(), ticks, dropped, waited, lateWakeUps);
}

TEST_F(RecordEngineOwnDisplay, AStillScreenIsRecordedFromTheStartUntilTheStop)
{
    QElapsedTimer recorded;
    const auto token = base::NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(base::notifications::kRecordingStarted), base::NotificationCenter::Delivery::MainThread,
        [&](const base::Notification&) { recorded.start(); });
    QElapsedTimer sinceFirstMove; // from the start asked for
    sinceFirstMove.start();
    ASSERT_TRUE(start(false));
    const auto folder = engine().currentProjectDirectory();
    ASSERT_TRUE(folder);
    // The screen never changes once the capture has its first picture.
    ASSERT_TRUE(test::pumpUntil([&] { return m_started > 0; }, 10000))
        << "a still screen must not keep the movie from beginning";
    for (int i = 0; i < 20; ++i) {
        test::run(i % 2 ? "xdotool mousemove_relative -- 4 0" : "xdotool mousemove_relative -- -4 0");
        test::pumpFor(250);
    }
    const double recordedSec = static_cast<double>(recorded.elapsed()) / 1000;
    ASSERT_TRUE(test::runEngine([](auto done) { engine().stopRecordingAsync(done); }));
    const double longestSec = static_cast<double>(sinceFirstMove.elapsed()) / 1000;

    ASSERT_TRUE(fs::exists(*folder / "recorded_output.mp4")) << "the project is kept";
    const double movieSec = test::number(test::probe(*folder / "recorded_output.mp4")["format"]["duration"]);
    // The movie begins with the first picture, before "RecordingStarted"
    // reaches this thread, and ends once the stop is asked for: on a loaded
    // machine these lie apart, so it is held against both.
    EXPECT_GE(movieSec, recordedSec - 0.05)
        << "movie " << movieSec << " s; from the start seen to the stop " << recordedSec << " s";
    EXPECT_LE(movieSec, longestSec + 0.05)
        << "movie " << movieSec << " s; from the start asked for to the stopped recording " << longestSec << " s";
    EXPECT_GE(movieSec, 4.9) << "twenty moves 250 ms apart";
    // It shows the screen: the helper's grey.
    const auto frames = test::decodeGrayFrames(*folder / "recorded_output.mp4", "scale=16:9:flags=area", 16 * 9);
    ASSERT_FALSE(frames.empty());
    EXPECT_NEAR(static_cast<unsigned char>(frames.front()[16 * 4 + 8]), 90, 12);
    std::ifstream events(*folder / "recorded_output_mouse.json");
    EXPECT_GE(nlohmann::json::parse(events).size(), 10u);
}

namespace {

// Records what the engine asks and reports, on the thread it is called on.
class HostDouble final : public record::RecordEngineHost {
public:
    std::optional<record::CaptureTarget> target;
    mutable std::vector<std::string> calls;
    std::optional<record::StopReport> stopReport;
    std::thread::id mainThread = std::this_thread::get_id();
    mutable bool offMain = false;

    std::optional<record::CaptureTarget> captureTarget() const override
    {
        note("asked");
        return target;
    }
    void recordingStarted(const fs::path& folder) override { note("started " + folder.string()); }
    void recordingFailed(const base::Error& reason) override { note("failed " + reason.message); }
    void recordingStopped(const record::StopReport& report) override
    {
        stopReport = report;
        note("stopped " + report.projectFolder.string());
    }
    void recordingCanceled(const fs::path& folder) override { note("canceled " + folder.string()); }
    void showWarning(const QString&, const QString& message) override { note("warning " + message.toStdString()); }

private:
    void note(std::string call) const
    {
        offMain = offMain || std::this_thread::get_id() != mainThread;
        calls.push_back(std::move(call));
    }
};

// Installs a host double for one test, and the host before it again after.
struct HostSwap {
    std::shared_ptr<HostDouble> host = std::make_shared<HostDouble>();
    std::shared_ptr<record::RecordEngineHost> before = record::RecordEngine::shared().host();
    HostSwap() { record::RecordEngine::shared().setHost(host); }
    ~HostSwap() { record::RecordEngine::shared().setHost(before); }
};

// Runs a blocking engine operation on a thread of its own while this (the
// main) thread serves no event: an operation that waited for the main thread
// would not end. Its outcome; a time-out fails the test (and then serves the
// main thread until the operation ends).
base::VoidResult withoutTheMainThread(const std::function<base::VoidResult()>& operation)
{
    auto outcome = std::async(std::launch::async, operation);
    if (outcome.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "the operation waits for the main thread";
        test::pumpUntil([&] { return outcome.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 60000);
    }
    return outcome.get();
}

} // namespace

TEST_F(RecordEngineOwnDisplay, AWholeRecordingNeedsNoWindowAndNeverWaitsForTheMainThread)
{
    // No window at all: the display to record comes with the start request.
    test::cancelRecordingAndCloseWindows();
    auto& wm = shell::WindowManager::shared();
    ASSERT_TRUE(wm.identifiers().isEmpty());
    HostSwap swap;
    HostDouble& host = *swap.host;
    const auto display = record::CaptureEnvironment::shared().mainDisplay();
    ASSERT_TRUE(display);
    host.target = record::CaptureTarget{display->displayID, {}};

    record::RecordingConfig config;
    config.recordSystemAudio = true;
    const int64_t startAskedNs = base::nowNs();
    ASSERT_TRUE(withoutTheMainThread([&] { return engine().startRecording(config, host.target); }));
    const auto folder = engine().currentProjectDirectory();
    ASSERT_TRUE(folder);
    ASSERT_TRUE(waitUntilStarted("go"));
    const int64_t startedNs = base::nowNs();
    test::pumpFor(1500);
    engine().togglePause();
    const int64_t pausedNs = base::nowNs();
    test::pumpFor(1500);
    engine().togglePause();
    const double pausedSec = static_cast<double>(base::nowNs() - pausedNs) / 1e9;
    test::pumpFor(1000);
    const int64_t stopAskedNs = base::nowNs();
    ASSERT_TRUE(withoutTheMainThread([] { return engine().stopRecording(); }));
    EXPECT_EQ(host.calls, std::vector<std::string>{"started " + folder->string()})
        << "the stop's report waits for the main thread's turn";
    test::pumpFor(200);

    EXPECT_EQ(host.calls, (std::vector<std::string>{"started " + folder->string(), "stopped " + folder->string()}));
    ASSERT_TRUE(host.stopReport);
    EXPECT_EQ(host.stopReport->projectFolder, *folder);
    EXPECT_EQ(host.stopReport->outcome, record::StopReport::Outcome::finished);
    EXPECT_FALSE(host.offMain);
    EXPECT_TRUE(wm.identifiers().isEmpty()) << "the engine opens nothing";
    // The movie and the sound lost the paused time alike; the events are written.
    const double movieSec = test::number(test::probe(*folder / "recorded_output.mp4")["format"]["duration"]);
    EXPECT_GE(movieSec, static_cast<double>(stopAskedNs - startedNs) / 1e9 - pausedSec - 0.05);
    EXPECT_LE(movieSec, static_cast<double>(stopAskedNs - startAskedNs) / 1e9 - pausedSec + 0.05)
        << "the " << pausedSec << " s paused are not in the movie";
    const auto pcm = test::decodeMono(*folder / "recorded_output_system.m4a");
    EXPECT_NEAR(static_cast<double>(pcm.size()) / 44100.0, movieSec, 0.05);
    EXPECT_TRUE(fs::exists(*folder / "recorded_output_mouse.json"));
    EXPECT_TRUE(project::ProjectManager::shared().isMarkedUnsaved(*folder)) << "kept for its editor";
}

TEST_F(RecordEngineOwnDisplay, TheHostHearsOfAFailedStartAndACancel)
{
    HostSwap swap;
    HostDouble& host = *swap.host;
    engine().setUserNotifier({}); // the warnings go to the host too
    const size_t folders = folderCount();

    // No display named: nothing starts, and the host is told why.
    auto refused = start(false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, static_cast<int>(record::RecordEngineError::noDisplay));
    test::pumpFor(100);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"asked", "failed Failed to get display ID"}));
    EXPECT_EQ(folderCount(), folders);

    host.calls.clear();
    host.target = record::controlBarCaptureTarget();
    ASSERT_TRUE(host.target);
    ASSERT_TRUE(start(false));
    const auto folder = engine().currentProjectDirectory();
    ASSERT_TRUE(folder);
    ASSERT_TRUE(waitUntilStarted());
    ASSERT_TRUE(test::runEngine([](auto done) { engine().cancelRecordingAsync(done); }));
    EXPECT_EQ(host.calls, (std::vector<std::string>{"asked", "started " + folder->string(), "canceled " + folder->string()}))
        << "each report before its operation's answer";
    EXPECT_FALSE(fs::exists(*folder));
    EXPECT_TRUE(shell::WindowManager::shared().window(QStringLiteral("recordingControlBar")))
        << "what to close is the host's choice";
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
    EXPECT_FALSE(project::ProjectManager::shared().isMarkedUnsaved(*folder));
    EXPECT_EQ(folderCount(), folders);
    EXPECT_FALSE(engine().isRecording());
    EXPECT_FALSE(engine().currentProjectDirectory());
    EXPECT_TRUE(shell::WindowManager::shared().window(QStringLiteral("main")));
    EXPECT_FALSE(shell::WindowManager::shared().window(QStringLiteral("recordingControlBar")));
}

TEST_F(RecordEngineOwnDisplay, AScreenThatGivesNoPictureIsToldAndLeavesNoFolder)
{
    // A screen source that starts and never delivers a picture.
    class BlindScreen final : public platform::ScreenSource {
    public:
        base::VoidResult start(FrameHandler, FailureHandler) override { return {}; }
        void stop() override {}
        bool excludesWindows() const override { return false; }
    };
    class BlindCapture final : public platform::CaptureBackend {
    public:
        base::Result<platform::ShareableContent> shareableContent() override { return m_desktop.shareableContent(); }
        std::unique_ptr<platform::ScreenSource> makeScreenSource(const platform::ContentFilter&,
                                                                 const platform::StreamConfiguration&) override
        {
            return std::make_unique<BlindScreen>();
        }
        std::unique_ptr<platform::AudioSource> makeSystemAudioSource(
            const platform::StreamConfiguration& configuration) override
        {
            return m_desktop.makeSystemAudioSource(configuration);
        }

    private:
        platform::DesktopCaptureBackend m_desktop;
    };
    platform::CaptureBackend::setShared(std::make_shared<BlindCapture>());
    const auto restore = std::shared_ptr<void>(nullptr, [](void*) { platform::CaptureBackend::setShared(nullptr); });

    ASSERT_TRUE(start(false));
    const auto folder = engine().currentProjectDirectory();
    ASSERT_TRUE(folder);
    test::pumpFor(1500);
    ASSERT_TRUE(test::runEngine([](auto done) { engine().stopRecordingAsync(done); }));
    test::pumpFor(200);
    EXPECT_EQ(m_started, 0);
    EXPECT_FALSE(fs::exists(*folder));
    EXPECT_FALSE(project::ProjectManager::shared().isMarkedUnsaved(*folder));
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

// The system audio's writer held full for 1.5 s, as when its encoder is
// starved on a loaded machine: the sound waits and reaches the track whole,
// the tone unbroken from start to stop.
TEST_F(RecordEngineOwnDisplay, SystemAudioWaitsForAWriterHeldFullAndLosesNothing)
{
    QProcess tone;
    ASSERT_TRUE(test::startTonePlayer(tone, QStringLiteral("@DEFAULT_SINK@"), 48000));

    std::atomic<test::HeldBackWriter*> held{nullptr};
    auto factories = record::RecordEngine::realWriterFactories();
    factories.audio = [&held](const fs::path& file, const platform::AudioWriterSettings& settings)
        -> base::Result<std::unique_ptr<platform::MediaWriter>> {
        auto real = platform::MediaWriter::makeAudioWriter(file, settings);
        if (!real)
            return std::unexpected(real.error());
        auto writer = std::make_unique<test::HeldBackWriter>(std::move(*real));
        held = writer.get();
        return writer;
    };
    engine().setWriterFactories(factories);
    ASSERT_TRUE(start());
    engine().setWriterFactories(record::RecordEngine::realWriterFactories());
    const auto folder = engine().currentProjectDirectory();
    ASSERT_TRUE(folder);
    ASSERT_TRUE(held.load());
    ASSERT_TRUE(waitUntilStarted());
    test::pumpFor(1000);
    held.load()->held = true;
    test::pumpFor(1500);
    held.load()->held = false;
    test::pumpFor(1500);
    const int refused = held.load()->refused;
    ASSERT_TRUE(test::runEngine([](auto done) { engine().stopRecordingAsync(done); }));
    tone.kill();
    tone.waitForFinished(3000);
    EXPECT_GT(refused, 0) << "the writer was met full";

    const auto samples = test::decodeMono(*folder / "recorded_output_system.m4a", 48000);
    std::vector<float> pcm(samples.begin(), samples.end());
    const auto report = test::toneBreaks(pcm, 48000);
    ASSERT_GE(report.firstSec, 0) << "the tone is recorded: " << report.refused;
    EXPECT_TRUE(report.breaks.empty()) << "breaks:" << test::describeBreaks(report.breaks);
    const double movieSec = test::number(test::probe(*folder / "recorded_output.mp4")["format"]["duration"]);
    EXPECT_GT(report.lastSec - report.firstSec, movieSec - 0.5)
        << "the tone lasts the whole recording: it is heard from " << report.firstSec << " s to " << report.lastSec
        << " s of " << movieSec << " s";

    std::string log;
    for (const auto& e : fs::directory_iterator(*folder / "log"))
        log += test::fileBytes(e.path());
    EXPECT_EQ(log.find("Writer input is not ready for more data"), std::string::npos) << "nothing was lost";
    EXPECT_NE(log.find("System audio waiting for the writer: at most 1."), std::string::npos)
        << "the held stretch waited";
}

namespace {

// The real movie writer, but its 10th picture throws: the capture thread,
// which hands the pictures over, meets the exception.
class ThrowingMovieWriter final : public test::ForwardingWriter {
public:
    explicit ThrowingMovieWriter(std::unique_ptr<platform::MediaWriter> real) : ForwardingWriter(std::move(real)) {}
    base::Result<platform::AppendOutcome> appendVideo(const platform::VideoSample& sample) override
    {
        if (++m_pictures == 10)
            throw std::runtime_error("a fault inside the capture thread");
        return ForwardingWriter::appendVideo(sample);
    }
private:
    int m_pictures = 0;
};

} // namespace

TEST_F(RecordEngineOwnDisplay, AnExceptionInTheCaptureThreadFailsTheRecordingNotTheProcess)
{
    auto factories = record::RecordEngine::realWriterFactories();
    factories.movie = [](const fs::path& file, const platform::VideoWriterSettings& settings)
        -> base::Result<std::unique_ptr<platform::MediaWriter>> {
        auto real = platform::MediaWriter::makeMovieWriter(file, settings);
        if (!real)
            return std::unexpected(real.error());
        return std::make_unique<ThrowingMovieWriter>(std::move(*real));
    };
    engine().setWriterFactories(factories);
    ASSERT_TRUE(start(false));
    engine().setWriterFactories(record::RecordEngine::realWriterFactories());
    const auto folder = engine().currentProjectDirectory();
    ASSERT_TRUE(folder);
    ASSERT_TRUE(waitUntilStarted("go"));
    // The warning is shown; the recording keeps what it has for the stop.
    QElapsedTimer sincePoke;
    sincePoke.start();
    ASSERT_TRUE(test::pumpUntil(
        [&] {
            if (sincePoke.elapsed() > 300) { // pictures keep coming
                m_screen.command("poke");
                sincePoke.restart();
            }
            return !m_notices.isEmpty();
        },
        20000));
    EXPECT_TRUE(m_notices.front().startsWith(project::localized(QStringLiteral("recording_stream_stopped"))))
        << m_notices.front().toStdString();
    EXPECT_TRUE(m_notices.front().contains(QStringLiteral("a fault inside the capture thread")));
    ASSERT_TRUE(test::runEngine([](auto done) { engine().stopRecordingAsync(done); }));
    const fs::path movie = *folder / "recorded_output.mp4";
    EXPECT_EQ(test::fileBytes(movie).find("moof"), std::string::npos) << "finished as a regular movie";
    EXPECT_GT(test::number(test::probe(movie)["format"]["duration"]), 0.1) << "the pictures before the fault";
    EXPECT_TRUE(fs::exists(*folder / "recorded_output_mouse.json"));
}

TEST_F(RecordEngineOwnDisplay, AFullDiskIsReportedAsSuchAndWhatFitIsKept)
{
    // A really full file system: a small tmpfs over the project root (the
    // tests run as root; a file-size limit would give another error).
    const fs::path root = projectRoot();
    const auto disk = test::SmallFileSystem::mount(root, "2m");
    DZ_REQUIRE_RIG(disk, "mount -t tmpfs (root)");

    ASSERT_TRUE(start(false));
    const auto folder = engine().currentProjectDirectory();
    ASSERT_TRUE(folder);
    ASSERT_TRUE(waitUntilStarted("go"));
    // Ten pictures or more are on the disk (a loaded machine may take a while
    // to encode its first fragments), then another file takes all the room
    // but a little.
    const fs::path movie = *folder / "recorded_output.mp4";
    test::PicturesOnDisk onTheDisk;
    ASSERT_TRUE(test::waitForPicturesOnDisk(movie, [](const auto& seen) { return seen.count >= 10; }, &onTheDisk))
        << onTheDisk.count << " pictures in " << fs::file_size(movie) << " bytes of movie";
    disk->fillLeaving("16k");
    const QString full = project::localized(QStringLiteral("recording_disk_full"));
    EXPECT_TRUE(test::pumpUntil([&] { return !m_notices.filter(full).isEmpty(); }, 20000))
        << m_notices.join(QLatin1Char('|')).toStdString();
    ASSERT_TRUE(test::runEngine([](auto done) { engine().stopRecordingAsync(done); }));
    test::pumpFor(200);
    std::string listing;
    test::run("ls -la '" + folder->string() + "'; df " + root.string() + "; cat '" + folder->string() + "'/log/*", &listing);
    EXPECT_EQ(m_notices.filter(full).size(), 1) << "told once, as its own cause\n" << listing
                                                 << m_notices.join(QLatin1Char('|')).toStdString();
    // The failure names the file it could not write.
    EXPECT_EQ(listing.find("Cannot write to :"), std::string::npos) << listing;
    EXPECT_NE(listing.find("Cannot write to " + (*folder / "recorded_output").string()), std::string::npos) << listing;
    // What fit is a movie that plays, with every picture that was on the
    // disk when it filled.
    const long kept = test::picturesOnDisk(movie).count;
    EXPECT_GE(kept, onTheDisk.count);
    std::printf("full disk: %ld pictures on the disk when it filled, %ld kept\n", onTheDisk.count, kept);
    EXPECT_TRUE(fs::exists(*folder / "recorded_output_mouse.json")) << "the one written while there was room";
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
    platform::CaptureBackend::setShared(std::make_shared<platform::DesktopCaptureBackend>(other->display().toStdString()));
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

// Quitting while an operation is under way; each case runs in a process of its
// own (RecordEngineRigs), since a quit is for good. The project root is
// written to the file kQuitRootOut names, for the next launch's recovery.
constexpr const char* kQuitRootOut = "DADERUZ_TEST_QUIT_ROOT_OUT";

TEST_F(RecordEngineOwnDisplay, QuitDuringAStartLeavesFinishedFilesOrNoFolder)
{
    if (!qEnvironmentVariableIsSet("DADERUZ_TEST_QUIT_CASE"))
        GTEST_SKIP() << "runs in a process of its own";
    std::ofstream(qEnvironmentVariable(kQuitRootOut).toStdString()) << projectRoot().string();
    const bool duringStop = qgetenv("DADERUZ_TEST_QUIT_CASE") == "stop";
    if (duringStop) {
        ASSERT_TRUE(start());
        ASSERT_TRUE(waitUntilStarted("go"));
        test::pumpFor(1500);
        engine().stopRecordingAsync();
    } else {
        engine().startRecordingAsync(record::RecordingConfig{});
    }
    // The start and the stop hop to the main thread, which waits here: a
    // finish that waited for the main thread would run out of time. However
    // long the files take, the quit waits no longer than its own limit.
    QElapsedTimer quitting;
    quitting.start();
    EXPECT_TRUE(engine().finishBeforeQuit(record::RecordEngine::kQuitTimeout));
    EXPECT_LE(std::chrono::milliseconds(quitting.elapsed()), record::RecordEngine::kQuitTimeout)
        << "the quit waited " << quitting.elapsed() << " ms";
    EXPECT_FALSE(engine().isRecording());
    // Every folder left is a finished project: a regular movie and the event files.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(projectRoot(), ec)) {
        if (!e.is_directory())
            continue;
        const fs::path movie = e.path() / "recorded_output.mp4";
        ASSERT_TRUE(fs::exists(movie)) << e.path();
        EXPECT_EQ(test::fileBytes(movie).find("moof"), std::string::npos) << "finished as a regular movie";
        EXPECT_TRUE(fs::exists(e.path() / "recorded_output_mouse.json"));
    }
    if (duringStop) {
        EXPECT_EQ(folderCount(), 1u);
    }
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
    // The user keeps moving the mouse.
    for (int i = 0; i < 600; ++i) {
        test::run(i % 2 ? "xdotool mousemove_relative -- 6 0" : "xdotool mousemove_relative -- -6 0");
        test::pumpFor(100);
    }
    FAIL() << "not killed";
}
} // namespace

TEST(RecordEngineRigs, EndToEndTestsPassOnServersOfTheirOwn)
{
    if (test::OwnXServer::runningOnOwnDisplay())
        GTEST_SKIP();
    // All but the crash test's child and the quit cases run.
    test::expectPassingOnOwnServers(QStringLiteral("RecordEngineOwnDisplay.*"), 2);
}

TEST(RecordEngineRigs, QuittingDuringAStartOrAStopFinishesItsFiles)
{
    if (test::OwnXServer::runningOnOwnDisplay())
        GTEST_SKIP();
    QTemporaryDir dir;
    const QString rootFile = dir.filePath(QStringLiteral("root"));
    const auto toldRoot = test::setEnvForScope(kQuitRootOut, rootFile);
    const auto keepHome = test::setEnvForScope("DADERUZ_TEST_KEEP_HOME", QStringLiteral("1"));
    for (const char* during : {"start", "stop"}) {
        SCOPED_TRACE(during);
        const auto quitCase = test::setEnvForScope("DADERUZ_TEST_QUIT_CASE", QString::fromLatin1(during));
        QFile::remove(rootFile);
        test::expectPassingOnOwnServers(QStringLiteral("RecordEngineOwnDisplay.QuitDuringAStart*"));
        // The recording the quit left (a start quit once its recording runs
        // stops it, one quit before leaves no folder) waits for its user's
        // choice: the next launch recovers it with its pictures.
        const fs::path root = test::fileBytes(rootFile.toStdString());
        ASSERT_FALSE(root.empty());
        const auto opened = test::openRecoveredAtTheNextLaunch(root);
        if (std::string_view(during) == "stop") {
            EXPECT_EQ(opened.size(), 1u);
        }
        for (const fs::path& project : opened) {
            const auto info = test::probe(project / "recorded_output.mp4", "-count_frames -show_streams");
            ASSERT_EQ(info["streams"].size(), 1u);
            EXPECT_GT(test::number(info["streams"][0]["nb_read_frames"]), 0);
        }
        test::removeChildHome(test::homeOfProjectRoot(root));
    }
}

TEST(RecordEngineRigs, AKilledRecordingIsRecoveredWithItsMovieAndEventsAtTheNextLaunch)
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
    const fs::path folder = line.mid(10).trimmed().toStdString();
    const fs::path childHome = test::homeOfProjectRoot(folder.parent_path());
    // Killed once the movie on the disk holds seven seconds: it is written
    // as it goes. (A sanitizer build's writer is seconds behind the screen,
    // so the kill waits for the movie rather than for a clock.)
    const fs::path movie = folder / "recorded_output.mp4";
    test::PicturesOnDisk written;
    ASSERT_TRUE(
        test::waitForPicturesOnDisk(movie, [](const auto& seen) { return seen.lastSec >= 7.0; }, &written, false))
        << written.lastSec << " s of movie on the disk";
    ::kill(static_cast<pid_t>(child->processId()), SIGKILL);
    child->waitForFinished(daderuz::test::kRigReadyLimitMs);
    const test::PicturesOnDisk leftByTheKill = test::picturesOnDisk(movie);
    // Written a fragment at a time, each under a quarter second: that much
    // at most (besides what the encoder held) was lost with the process.
    EXPECT_LT(test::longestFragmentSec(movie), 0.5);
    // As the kill left it: a save under way leaves its temporary file beside
    // the event file, and the times show when each file was written last.
    std::string listing;
    test::run("ls -la --full-time " + test::quoted(folder) + " 2>&1", &listing);

    // The next launch packs the killed instance's recording, and the archive
    // opens as a project: every picture that the kill left on the disk (of
    // seven seconds at least), mouse events to 6 s at least.
    const auto recovered = test::openRecoveredAtTheNextLaunch(folder.parent_path());
    ASSERT_EQ(recovered.size(), 1u);
    const fs::path& opened = recovered.front();
    const test::PicturesOnDisk kept = test::picturesOnDisk(opened / "recorded_output.mp4");
    std::printf("killed: %ld pictures to %.2f s on the disk, %ld to %.2f s recovered\n", leftByTheKill.count,
                leftByTheKill.lastSec, kept.count, kept.lastSec);
    EXPECT_GE(kept.count, leftByTheKill.count);
    EXPECT_GE(kept.lastSec, leftByTheKill.lastSec);
    std::ifstream events(opened / "recorded_output_mouse.json");
    const auto mouseEvents = nlohmann::json::parse(events);
    ASSERT_FALSE(mouseEvents.empty());
    EXPECT_GE(mouseEvents.back()["timestamp"].get<double>(), 6.0)
        << mouseEvents.size() << " mouse records; the folder after the kill:\n" << listing
        << test::newestLogEnd(opened / "log") << test::newestLogEnd(childHome / ".local/share/Daderuz/Logs");
    EXPECT_TRUE(fs::exists(opened / "recorded_output_keyboard.json"));
    EXPECT_TRUE(fs::exists(opened / "cursors.json"));
    test::removeChildHome(childHome);
}
