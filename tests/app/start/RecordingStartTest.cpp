// A recording started from the main window, with a microphone and the system
// audio chosen, while the sound server is slow (held with SIGSTOP from
// before the press) or gone, and stopped by the stop hot key: the movie has
// the screen from the press, the main window's thread never waits on the
// sound server, the sound tracks join when the server answers (silence
// before, every track as long as the movie), a stop given while the server
// is still held keeps the movie up to the stop, and the user is told which
// sound is missing. Each case runs on an X server and a sound server of its
// own (RecordingStartRigs), so the held server is nobody else's.
#include "app/AppDelegate.h"
#include "base/NotificationCenter.h"
#include "base/NotificationNames.h"
#include "base/SettingsKeys.h"
#include "project/LanguageManager.h"
#include "project/ProjectManager.h"
#include "record/AudioManager.h"
#include "record/RecordEngine.h"
#include "shell/GlobalShortcuts.h"
#include "shell/WindowIdentifiers.h"
#include "shell/WindowManager.h"
#include "support/FakeAccountService.h"
#include "support/SignedInUser.h"
#include "support/TestEnv.h"
#include "support/MediaCheck.h"
#include "support/OwnSoundServer.h"
#include "support/RecordingDriver.h"
#include "support/TonePlayer.h"
#include "ui/recording/ContentView.h"
#include "ui/recording/RecordButton.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace daderuz;
namespace ids = shell::windows;
namespace fs = std::filesystem;

constexpr int kStopKey = 0x7A; // the stop shortcut: Control-F1
constexpr int kNoServer = -1;
// The longest the main thread may go without serving its event loop from the
// press on: half the least it would wait on a held sound server (the
// start's bound, RecordEngine::kSoundStartWait).
constexpr qint64 kMainThreadBoundMs = record::RecordEngine::kSoundStartWait.count() / 2;
// The picture changes as soon as the recording's folder is there: the
// capture's first picture is taken before the start writes its files, so
// the change is never in it (before, the capture began after the folder,
// the recording mark and "project.json" were written and synced, and the
// change was in it: the movie began with the screen of 0.1-0.4 s after the
// press, 1.1 s once the system audio's held start held the stream's lock).
constexpr int kPokeWhenTheFolderIsMade = 0;

struct StartCase {
    const char* name;
    // When the held server is let go, after the press; kNoServer: it is
    // ended before the press. Not before the stop: held through it.
    int letGoMs;
    int stopMs; // the stop hot key, after the press
    bool tracksJoin; // both sound tracks carry sound from the let-go on
    // When the picture changes after the press (the first picture must be
    // the one before it), if before the stop; or kPokeWhenTheFolderIsMade.
    int pokeMs = 2000;
};

const StartCase kCases[] = {
    {"HeldTwoSeconds", 2000, 4000, true},
    {"HeldTenSeconds", 10000, 12000, true},
    {"StoppedAfterOneSecondWhileHeld", 60000, 1000, false},
    {"StoppedAfterTwoAndAHalfSecondsWhileHeld", 60000, 2500, false},
    {"NoServer", kNoServer, 3500, false},
    // The screen's picture at the press begins the movie, whatever the disk
    // and the held sound server do.
    {"PictureChangesOnceTheFolderIsMadeWhileHeld", 60000, 2500, false, kPokeWhenTheFolderIsMade},
};

// Runs xdotool with `args` on a thread of its own; the outcome tells whether
// it started. posix_spawn, not QProcess::startDetached: on loaded cores the
// latter held the main thread for seconds (once for good) waiting on its
// forked child; and not on the main thread either: the spawn waits there
// until the child runs (0.1-0.2 s on loaded cores), and the test took that
// for the product's main thread waiting on the sound server. Keep the
// outcome until the main thread's watch has stopped: its end waits for the
// spawn.
std::future<bool> sendInput(std::vector<std::string> args)
{
    return std::async(std::launch::async, [args = std::move(args)]() mutable {
        args.insert(args.begin(), "xdotool");
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t child = -1;
        if (::posix_spawnp(&child, "xdotool", nullptr, nullptr, argv.data(), environ) != 0)
            return false;
        ::waitpid(child, nullptr, 0);
        return true;
    });
}

QWidget* shownWindow(const char* identifier)
{
    QWidget* w = shell::WindowManager::shared().window(QString::fromLatin1(identifier));
    return w && w->isVisible() ? w : nullptr;
}

// The longest the main thread went without serving its event loop while it ran.
class MainThreadWatch {
public:
    MainThreadWatch()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 gap = m_sinceTick.restart();
            if (gap > m_longestMs) {
                m_longestMs = gap;
                m_longestEndMs = m_sinceStart.elapsed();
            }
        });
    }
    void start()
    {
        m_sinceTick.start();
        m_sinceStart.start();
        m_timer.start(5);
    }
    qint64 stop()
    {
        m_timer.stop();
        return m_longestMs;
    }
    // When the longest wait ended, after start().
    [[nodiscard]] qint64 longestEndMs() const { return m_longestEndMs; }

private:
    QTimer m_timer;
    QElapsedTimer m_sinceTick;
    QElapsedTimer m_sinceStart;
    qint64 m_longestMs = 0;
    qint64 m_longestEndMs = 0;
};

// The moving screen's "poke" square (40 × 40 from 20,20 of the 1920 × 1080
// screen): blue until poked, then red.
std::string firstPokeColour(const fs::path& movie) { return test::firstPictureColour(movie, 20, 20, 40, 40); }

class RecordingStart : public ::testing::TestWithParam<StartCase> {
protected:
    void SetUp() override
    {
        if (!test::OwnXServer::runningOnOwnDisplay())
            GTEST_SKIP() << "runs on servers of its own (RecordingStartRigs)";
        const auto pid = test::OwnSoundServer::processIdInUse();
        ASSERT_TRUE(pid) << "no sound server of our own to hold";
        m_soundPid = static_cast<pid_t>(*pid);
        ASSERT_GE(test::OwnSoundServer::loadModule("module-null-sink sink_name=micsrc"), 0);
        ASSERT_GE(test::OwnSoundServer::loadModule("module-remap-source source_name=mic master=micsrc.monitor"), 0);
    }
    void TearDown() override
    {
        if (m_soundPid > 0)
            ::kill(m_soundPid, SIGCONT);
        record::RecordEngine::shared().setUserNotifier({});
        test::cancelRecordingAndCloseWindows();
    }
    [[nodiscard]] int noticesOf(const char* key) const
    {
        return static_cast<int>(m_notices.filter(project::localized(QString::fromLatin1(key))).size());
    }

    pid_t m_soundPid = -1;
    QStringList m_notices;
};

TEST_P(RecordingStart, TheMovieHasTheScreenFromThePressAndTheSoundJoinsWhenItsServerAnswers)
{
    const StartCase& c = GetParam();
    // Signed in, so the start routing opens the main window.
    const auto noBus = test::setEnvForScope("DBUS_SESSION_BUS_ADDRESS", QStringLiteral("unix:path=/nonexistent"));
    test::FakeAccountService service;
    const auto serviceUrl = test::setEnvForScope("DADERUZ_ACCOUNT_SERVICE_URL", service.origin());
    ASSERT_TRUE(test::storeSignedInUser(service));
    base::registerLaunchDefaults();
    ASSERT_TRUE(shell::GlobalShortcuts::shared().setShortcut(
        QStringLiteral("stop"), shell::Shortcut{kStopKey, shell::Shortcut::kCommandKey}));

    // The microphone and the system audio, chosen as in the settings.
    auto& audio = record::AudioManager::shared();
    ASSERT_TRUE(test::pumpUntil([&] { return audio.isLoaded(); }, 30000));
    bool chosen = false;
    audio.selectMicrophone(record::AudioDevice{QStringLiteral("mic"), QStringLiteral("mic")}, [&] { chosen = true; });
    ASSERT_TRUE(test::pumpUntil([&] { return chosen; }, 30000));
    audio.setSystemAudioEnabled(true);
    record::RecordEngine::shared().setUserNotifier(
        [this](const QString&, const QString& message) { m_notices << message; });

    app::AppDelegate delegate;
    delegate.applicationWillFinishLaunching(); // the shortcuts' hot keys
    test::MovingScreen screen;
    ASSERT_TRUE(screen.start({QStringLiteral("--no-audio")}));
    delegate.showStartWindow();
    ASSERT_TRUE(test::pumpUntil([] {
        QWidget* main = shownWindow(ids::kMain);
        return main && main->windowHandle() && main->windowHandle()->isExposed();
    }));
    auto* content = shownWindow(ids::kMain)->findChild<ui::ContentView*>();
    ASSERT_NE(content, nullptr);
    ui::RecordButton* button = content->startButton();
    ASSERT_TRUE(test::pumpUntil([&] { return button->isEnabled(); })) << "a display is selected";
    test::pumpFor(300); // laid out and painted
    const QPoint at = button->mapToGlobal(button->rect().center());
    ASSERT_EQ(test::run("xdotool mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y())), 0);

    // The server stands still (or is gone) from before the press.
    if (c.letGoMs == kNoServer) {
        ASSERT_EQ(::kill(m_soundPid, SIGKILL), 0);
        m_soundPid = -1;
    } else {
        ASSERT_EQ(::kill(m_soundPid, SIGSTOP), 0);
    }
    MainThreadWatch watch;
    watch.start();
    QElapsedTimer sincePress;
    sincePress.start();
    auto click = sendInput({"click", "1"});
    auto& engine = record::RecordEngine::shared();
    qint64 movieBeganMs = -1;
    const auto began = base::NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(base::notifications::kRecordingStarted), base::NotificationCenter::Delivery::MainThread,
        [&](const base::Notification&) { movieBeganMs = sincePress.elapsed(); });
    std::optional<fs::path> folder;
    bool poked = false;
    bool letGo = false;
    qint64 longestBlockMs = 0;
    // The picture changes after the press (2 s: a start on this loaded
    // machine took up to 1 s; it waited for the sound until 2.8 s or more
    // before): the movie's first picture is the one before it.
    const bool pokes = c.stopMs > c.pokeMs + 200;
    test::pumpUntil(
        [&] {
            if (!folder)
                folder = engine.currentProjectDirectory();
            if (pokes && !poked &&
                (c.pokeMs == kPokeWhenTheFolderIsMade ? folder.has_value() : sincePress.elapsed() >= c.pokeMs)) {
                screen.command("poke");
                poked = true;
            }
            if (c.letGoMs != kNoServer && !letGo && sincePress.elapsed() >= c.letGoMs) {
                longestBlockMs = watch.stop(); // the tone players below wait for the server
                EXPECT_EQ(::kill(m_soundPid, SIGCONT), 0);
                letGo = true;
            }
            return sincePress.elapsed() >= c.stopMs;
        },
        c.stopMs + 5000);
    qint64 soundingMs = 0;
    std::unique_ptr<QProcess> systemTone;
    std::unique_ptr<QProcess> microphoneTone;
    if (c.tracksJoin) {
        // Sound into both from shortly after the let-go; the stop comes 2 s after it.
        systemTone = std::make_unique<QProcess>();
        microphoneTone = std::make_unique<QProcess>();
        ASSERT_TRUE(test::startTonePlayer(*systemTone, QStringLiteral("sys"), 440, 48000));
        ASSERT_TRUE(test::startTonePlayer(*microphoneTone, QStringLiteral("micsrc"), 440, 44100));
        soundingMs = sincePress.elapsed(); // both sinks carry the tone from here on
        test::pumpUntil([&] { return sincePress.elapsed() >= std::max<qint64>(c.stopMs, soundingMs + 1500); },
                        20000);
    }
    const double stopSec = static_cast<double>(sincePress.elapsed()) / 1000;
    auto stopKey = sendInput({"key", "ctrl+F1"});
    if (!letGo)
        longestBlockMs = watch.stop();
    ASSERT_TRUE(click.get());
    ASSERT_TRUE(stopKey.get());
    std::printf("%s: the main thread was blocked at most %lld ms from the press (until %lld ms after it); the movie "
                "began %lld ms after the press\n",
                c.name, static_cast<long long>(longestBlockMs), static_cast<long long>(watch.longestEndMs()),
                static_cast<long long>(movieBeganMs));
    // The press closes the main window and makes the control bar: 33-57 ms
    // at most on 2 cores beside three busy loops (101 ms under
    // AddressSanitizer), up to 0.3 s on a machine at load 30. Listing the
    // microphones there waited 3 s on the held server; the least the main
    // thread could wait on it is the start's bound (1 s).
    EXPECT_LE(longestBlockMs, kMainThreadBoundMs * test::kSetUpBoundFactor)
        << "the main thread waited on the sound server";

    ASSERT_TRUE(folder) << "the press started a recording";
    const auto name = project::ProjectManager::shared().projectDisplayName(*folder);
    ASSERT_TRUE(name);
    ASSERT_TRUE(test::pumpUntil([&] { return shownWindow(name->c_str()) != nullptr; }, 60000))
        << "the stop by hot key opens the editor on the recording";
    // The editor opens while the server is still held (it waited 30 s for
    // each sound track's preview player before): 1-3 s after the stop on 2
    // busy cores.
    const double editorSec = static_cast<double>(sincePress.elapsed()) / 1000;
    std::printf("%s: the editor shown %.2f s after the press\n", c.name, editorSec);
    EXPECT_LT(editorSec - stopSec, 15) << "the editor waited for the sound server";
    std::printf("%s: the editor shown %.2f s after the press\n", c.name,
                static_cast<double>(sincePress.elapsed()) / 1000);
    EXPECT_FALSE(engine.isRecording());

    // The movie runs from the press to the stop.
    const fs::path movie = *folder / "recorded_output.mp4";
    const double movieSec = test::number(test::probe(movie)["format"]["duration"]);
    std::printf("%s: stop %.2f s after the press, the movie %.2f s long: its first picture %.2f s after the press\n",
                c.name, stopSec, movieSec, stopSec - movieSec);
    // The movie began before the picture changed (2 s; it waited 2.8 s or
    // more for the sound before), and it runs from its first picture (at
    // most when the main thread heard of it) to the stop (taken a little
    // after the key is sent).
    ASSERT_GE(movieBeganMs, 0);
    EXPECT_LT(movieBeganMs, 2000) << "the movie waited for the sound";
    EXPECT_GE(movieSec, stopSec - static_cast<double>(movieBeganMs) / 1000 - 0.1) << "the movie ends before the stop";
    EXPECT_LE(movieSec, stopSec + 0.6) << "the movie ends after the stop";
    if (pokes) {
        const std::string first = firstPokeColour(movie);
        ASSERT_EQ(first.size(), 3u);
        EXPECT_LT(static_cast<unsigned char>(first[0]), 120) << "the first picture is from after the press (red)";
        EXPECT_GT(static_cast<unsigned char>(first[2]), 120) << "the first picture is from before the poke (blue)";
    }

    if (c.tracksJoin) {
        // Both tracks, as long as the movie, silent until the server answered
        // and carrying the tone from then on.
        for (const char* file : {"recorded_output_system.m4a", "recorded_output_mic.m4a"}) {
            SCOPED_TRACE(file);
            ASSERT_TRUE(fs::exists(*folder / file));
            EXPECT_NEAR(test::number(test::probe(*folder / file)["format"]["duration"]), movieSec, 0.15);
            const auto pcm = test::decodeMono(*folder / file);
            const double loudSec = test::firstLoudSec(pcm);
            // The movie's time of a moment after the press (the stop is
            // taken a little after it is sent, so this leans early).
            const auto inMovieSec = [&](qint64 ms) { return static_cast<double>(ms) / 1000 - (stopSec - movieSec); };
            EXPECT_GT(loudSec, inMovieSec(c.letGoMs) - 0.3) << "sound before the server answered";
            EXPECT_LT(loudSec, inMovieSec(soundingMs) + 0.3) << "the track did not take the sound from its server";
            const double lastLoudSec = static_cast<double>(pcm.size()) / 44100 - 0.1;
            EXPECT_GT(test::firstLoudSec({pcm.begin() + static_cast<long>(lastLoudSec * 44100), pcm.end()}), -1)
                << "the tone runs on to the stop";
        }
    }
    // Both sound sources are said missing: at once without a server, at the
    // bound (3 s) when it is held past it; none before the bound. (A server
    // let go before the bound may still be setting up the streams then.)
    const int said = c.letGoMs == kNoServer || (c.letGoMs > 3000 && c.stopMs > 3000) ? 1 : 0;
    if (said || c.stopMs < 3000) {
        EXPECT_EQ(noticesOf("system_audio_not_recorded"), said) << m_notices.join(QStringLiteral(" | ")).toStdString();
        EXPECT_EQ(noticesOf("microphone_not_recorded"), said) << m_notices.join(QStringLiteral(" | ")).toStdString();
    }
    EXPECT_EQ(noticesOf("recording_empty"), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordingStart, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

class RecordingStartRigs : public ::testing::TestWithParam<StartCase> {};

TEST_P(RecordingStartRigs, PassOnServersOfTheirOwn)
{
    if (test::OwnXServer::runningOnOwnDisplay())
        GTEST_SKIP();
    QString output;
    std::string missing;
    const auto code = test::runOnOwnServers(
        QStringLiteral("Cases/RecordingStart.*/") + QString::fromLatin1(GetParam().name), &output, &missing);
    DZ_REQUIRE_RIG(code, missing);
    EXPECT_EQ(*code, 0) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("[  SKIPPED ]"))) << output.toStdString();
    // What the case measured, for the run's record.
    for (const QString& line : output.split(QLatin1Char('\n')))
        if (line.startsWith(QString::fromLatin1(GetParam().name) + QLatin1Char(':')))
            std::printf("%s\n", qPrintable(line));
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordingStartRigs, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

} // namespace
