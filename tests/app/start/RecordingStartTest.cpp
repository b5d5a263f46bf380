// A recording started from the main window, with a microphone and the system
// audio chosen (as stored in the settings), while the sound server is slow
// (held with SIGSTOP from before the press), refuses connections (held, its
// queue of connections full), or gone (killed before the press, maybe
// started again after it; or not there when the application started, and
// started before the press), and stopped by the stop hot key: the movie has
// the screen from the press, the main window's thread never waits on the
// sound server, the sound tracks join when the server answers (silence
// before, every track as long as the movie), a stop given while the server
// is still held keeps the movie up to the stop, and the user is told which
// sound is missing, and why. A server started again after the press has both
// tracks join at their time (against a parec copy of each source); one
// started after the application has the main window show the stored
// microphone before the press. Each case runs on an X server and a sound
// server of its own (RecordingStartRigs), so the held server is nobody
// else's.
#include "app/AppDelegate.h"
#include "base/Clock.h"
#include "base/NotificationCenter.h"
#include "base/NotificationNames.h"
#include "base/SettingsKeys.h"
#include "base/UserDefaults.h"
#include "project/LanguageManager.h"
#include "project/ProjectManager.h"
#include "record/AudioManager.h"
#include "record/RecordEngine.h"
#include "record/RecordingStateManager.h"
#include "ui/recording/MainWindowViewModel.h"
#include "shell/GlobalShortcuts.h"
#include "shell/WindowIdentifiers.h"
#include "shell/WindowManager.h"
#include "support/FakeAccountService.h"
#include "support/SignedInUser.h"
#include "support/TestEnv.h"
#include "support/MediaCheck.h"
#include "support/OwnSoundServer.h"
#include "support/RecordingDriver.h"
#include "support/ToneCheck.h"
#include "support/TonePlayer.h"
#include "ui/recording/ContentView.h"
#include "ui/recording/RecordButton.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace daderuz;
namespace ids = shell::windows;
namespace fs = std::filesystem;

constexpr int kStopKey = 0x7A; // the stop shortcut: Control-F1
constexpr int kNever = 600000;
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

enum class Server {
    held,         // stands still (SIGSTOP) from before the press
    refusing,     // the same, its queue of connections full: a connection is refused
    killed,       // killed a second before the press
    awayAtLaunch, // not there when the application starts; started before the press
};

struct StartCase {
    const char* name;
    Server server;
    // When the held server is let go, or the killed one started again, after
    // the press; not before the stop: held or gone through it.
    int backMs;
    int stopMs; // the stop hot key, after the press
    bool tracksJoin; // both sound tracks carry sound from then on
    // Each track's sound stands at its time: where parec's copy of its
    // source puts it (the test tone in both).
    bool againstCopy = false;
    // When the picture changes after the press (the first picture must be
    // the one before it), if before the stop; or kPokeWhenTheFolderIsMade.
    int pokeMs = 2000;
};

const StartCase kCases[] = {
    {"HeldTwoSeconds", Server::held, 2000, 4000, true},
    {"HeldTenSeconds", Server::held, 10000, 12000, true},
    {"StoppedAfterOneSecondWhileHeld", Server::held, kNever, 1000, false},
    {"StoppedAfterTwoAndAHalfSecondsWhileHeld", Server::held, kNever, 2500, false},
    {"NoServer", Server::killed, kNever, 3500, false},
    {"RefusingTwoSeconds", Server::refusing, 2000, 4000, true},
    // Started again after the start's bound (3 s), so both are said missing first.
    {"KilledBeforeThePressStartedAgainAfterIt", Server::killed, 3500, 5000, true, true},
    {"AwayAtLaunchStartedBeforeThePress", Server::awayAtLaunch, 0, 1000, true, true},
    // The screen's picture at the press begins the movie, whatever the disk
    // and the held sound server do.
    {"PictureChangesOnceTheFolderIsMadeWhileHeld", Server::held, kNever, 2500, false, false, kPokeWhenTheFolderIsMade},
};

// The servers started again by these cases: they serve the rest of the
// program's run (their processes end with it).
std::vector<std::unique_ptr<test::OwnSoundServer>>& serversStartedAgain()
{
    static std::vector<std::unique_ptr<test::OwnSoundServer>> servers;
    return servers;
}

// Starts the server of this process again after it was killed, with the
// microphone's source; its process id, or -1.
pid_t startServerAgain()
{
    QString error;
    auto server = test::OwnSoundServer::startAgainInUse(&error);
    EXPECT_TRUE(server) << error.toStdString();
    if (!server)
        return -1;
    const auto pid = static_cast<pid_t>(server->processId());
    serversStartedAgain().push_back(std::move(server));
    EXPECT_GE(test::OwnSoundServer::loadModule("module-null-sink sink_name=micsrc"), 0);
    EXPECT_GE(test::OwnSoundServer::loadModule("module-remap-source source_name=mic master=micsrc.monitor"), 0);
    return pid;
}

// Connections that fill the (held) server's queue of connections, so that
// the next one is refused; closed by the destructor.
class FullConnectionQueue {
public:
    // False when the queue could not be filled.
    bool fill()
    {
        const QString server = qEnvironmentVariable("PULSE_SERVER");
        if (!server.startsWith(QStringLiteral("unix:")))
            return false;
        const QByteArray path = server.mid(5).toLocal8Bit();
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (static_cast<size_t>(path.size()) >= sizeof(address.sun_path))
            return false;
        std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
        for (int i = 0; i < 4096; ++i) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0)
                return false;
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
                m_fds.push_back(fd);
                continue;
            }
            const int error = errno;
            ::close(fd);
            return error == EAGAIN || error == ECONNREFUSED;
        }
        return false;
    }
    void release()
    {
        for (int fd : std::exchange(m_fds, {}))
            ::close(fd);
    }
    ~FullConnectionQueue() { release(); }

private:
    std::vector<int> m_fds;
};

// parec's copy of a source (mono float at `rate`), read as it comes, with
// when (process clock) its first sample was made: no later than each read's
// arrival less the length of all it holds up to it.
class ParecCopy {
public:
    bool start(const std::string& source, int rate)
    {
        m_rate = rate;
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        std::vector<std::string> args{"parec", "-d", source, "--format=float32le", "--rate=" + std::to_string(rate),
                                      "--channels=1", "--raw", "--latency-msec=10"};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const bool spawned = ::posix_spawnp(&m_pid, "parec", &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        if (!spawned) {
            ::close(pipeFds[0]);
            return false;
        }
        m_reader = std::thread([this, fd = pipeFds[0]] {
            std::vector<char> block(4096);
            std::string pending;
            for (;;) {
                const ssize_t n = ::read(fd, block.data(), block.size());
                if (n <= 0)
                    break;
                const int64_t arrivalNs = base::nowNs();
                pending.append(block.data(), static_cast<size_t>(n));
                const size_t whole = pending.size() / sizeof(float);
                std::lock_guard lock(m_mutex);
                const size_t at = m_samples.size();
                m_samples.resize(at + whole);
                std::memcpy(m_samples.data() + at, pending.data(), whole * sizeof(float));
                pending.erase(0, whole * sizeof(float));
                const int64_t firstNs =
                    arrivalNs - static_cast<int64_t>(static_cast<double>(m_samples.size()) * 1e9 / m_rate);
                m_firstNs = std::min(m_firstNs, firstNs);
            }
            ::close(fd);
        });
        return true;
    }
    // Ends parec; its samples and when the first was made.
    std::pair<std::vector<float>, int64_t> finish()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
        if (m_reader.joinable())
            m_reader.join();
        std::lock_guard lock(m_mutex);
        return {m_samples, m_firstNs};
    }
    ~ParecCopy() { (void)finish(); }

private:
    int m_rate = 0;
    pid_t m_pid = -1;
    std::thread m_reader;
    std::mutex m_mutex;
    std::vector<float> m_samples;
    int64_t m_firstNs = std::numeric_limits<int64_t>::max();
};

// How far (s) the tone in `track` (its movie time, from `atSec` on) stands
// from where the copy puts the same tone: the copy's first sample made at
// `copyFirstNs`, the movie's time 0 at `movieStartNs` (process clock).
std::optional<double> placementAgainstCopy(const std::vector<int16_t>& track, const std::vector<float>& copy, int rate,
                                           double atSec, int64_t copyFirstNs, int64_t movieStartNs)
{
    const std::vector<float> pcm(track.begin(), track.end());
    const double copySec = static_cast<double>(copy.size()) / rate;
    const auto inTrack = test::toneOffsetAt(pcm, rate, atSec, 0.2);
    const auto inCopy = test::toneOffsetAt(copy, rate, copySec - 0.5, 0.2);
    if (!inTrack || !inCopy)
        return std::nullopt;
    // The tone's time is each one's own time plus its offset; the same
    // moment is movie time y = copy time x + (copy start - movie start).
    const double lap = test::TestTone{}.sweepLapSec;
    double error = (*inCopy - *inTrack) - static_cast<double>(copyFirstNs - movieStartNs) / 1e9;
    error = std::remainder(error, lap);
    return error;
}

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

    // The microphone and the system audio, chosen as stored in the settings.
    auto& ud = base::UserDefaults::standard();
    for (const char* k : {base::settings::kSelectedMicrophoneID, base::settings::kMicDeviceID})
        ud.setValue(QString::fromLatin1(k), QStringLiteral("mic"));
    for (const char* k : {base::settings::kIsMicrophoneEnabled, base::settings::kIsSystemAudioEnabled})
        ud.setValue(QString::fromLatin1(k), true);
    if (c.server == Server::awayAtLaunch) {
        ASSERT_TRUE(test::OwnSoundServer::killInUse()); // before the application looks for it
        m_soundPid = -1;
    }
    auto& audio = record::AudioManager::shared();
    ASSERT_TRUE(test::pumpUntil([&] { return audio.isLoaded(); }, 30000));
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
    const auto shownMicrophone = [&] {
        const auto& mic = content->model().selectedMicrophone();
        return mic ? mic->id : QStringLiteral("none");
    };
    if (c.server == Server::awayAtLaunch) {
        // The server comes after the main window: it shows the stored
        // microphone once the server lists it (about a second).
        test::pumpFor(500);
        ASSERT_FALSE(content->model().selectedMicrophone()) << "no server lists it yet";
        m_soundPid = startServerAgain();
        ASSERT_GT(m_soundPid, 0);
        QElapsedTimer sinceBack;
        sinceBack.start();
        const bool shown = test::pumpUntil([&] { return shownMicrophone() == QLatin1String("mic"); }, 10000);
        std::printf("%s: the main window shows the microphone \"%s\" %lld ms after the server started\n", c.name,
                    qPrintable(shownMicrophone()), static_cast<long long>(sinceBack.elapsed()));
        ASSERT_TRUE(shown) << "the main window shows " << shownMicrophone().toStdString();
    } else {
        ASSERT_TRUE(test::pumpUntil([&] { return shownMicrophone() == QLatin1String("mic"); }, 10000));
    }
    ASSERT_TRUE(content->model().recordSystemAudio());
    ui::RecordButton* button = content->startButton();
    ASSERT_TRUE(test::pumpUntil([&] { return button->isEnabled(); })) << "a display is selected";
    test::pumpFor(300); // laid out and painted
    const QPoint at = button->mapToGlobal(button->rect().center());
    ASSERT_EQ(test::run("xdotool mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y())), 0);

    // The server stands still (or is gone) from before the press.
    FullConnectionQueue fullQueue;
    if (c.server == Server::killed) {
        ASSERT_TRUE(test::OwnSoundServer::killInUse());
        m_soundPid = -1;
        test::pumpFor(1000);
    } else if (c.server == Server::held || c.server == Server::refusing) {
        ASSERT_EQ(::kill(m_soundPid, SIGSTOP), 0);
        if (c.server == Server::refusing) {
            ASSERT_TRUE(fullQueue.fill()) << "the held server's queue of connections cannot be filled";
        }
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
    const bool comesBack = c.server != Server::awayAtLaunch && c.backMs < kNever;
    bool back = false;
    qint64 longestBlockMs = 0;
    // Until the test's own waits on the server (its restart, the tone players).
    bool watching = true;
    const auto stopWatch = [&] {
        if (std::exchange(watching, false))
            longestBlockMs = watch.stop();
    };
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
            if (comesBack && !back && sincePress.elapsed() >= c.backMs) {
                stopWatch();
                if (c.server == Server::killed)
                    m_soundPid = startServerAgain();
                else
                    EXPECT_EQ(::kill(m_soundPid, SIGCONT), 0);
                fullQueue.release();
                back = true;
            }
            return sincePress.elapsed() >= c.stopMs;
        },
        c.stopMs + 5000);
    qint64 soundingMs = 0;
    std::unique_ptr<QProcess> systemTone;
    std::unique_ptr<QProcess> microphoneTone;
    ParecCopy systemCopy;
    ParecCopy microphoneCopy;
    if (c.tracksJoin) {
        stopWatch(); // the tone players wait for the server
        if (c.againstCopy) {
            ASSERT_TRUE(systemCopy.start("sys.monitor", 48000));
            ASSERT_TRUE(microphoneCopy.start("mic", 44100));
        }
        // Sound into both from shortly after the let-go; the stop comes 2 s after it.
        systemTone = std::make_unique<QProcess>();
        microphoneTone = std::make_unique<QProcess>();
        if (c.againstCopy) {
            ASSERT_TRUE(test::startTonePlayer(*systemTone, QStringLiteral("sys"), 48000));
            ASSERT_TRUE(test::startTonePlayer(*microphoneTone, QStringLiteral("micsrc"), 44100));
        } else {
            ASSERT_TRUE(test::startTonePlayer(*systemTone, QStringLiteral("sys"), 440, 48000));
            ASSERT_TRUE(test::startTonePlayer(*microphoneTone, QStringLiteral("micsrc"), 440, 44100));
        }
        soundingMs = sincePress.elapsed(); // both sinks carry the tone from here on
        test::pumpUntil([&] { return sincePress.elapsed() >= std::max<qint64>(c.stopMs, soundingMs + 1500); },
                        20000);
    }
    const double stopSec = static_cast<double>(sincePress.elapsed()) / 1000;
    auto stopKey = sendInput({"key", "ctrl+F1"});
    stopWatch();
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
    EXPECT_FALSE(engine.isRecording());
    const int64_t movieStartNs =
        record::RecordingStateManager::shared().sourceRecordingTime().convertScale(1'000'000'000).value;
    auto [systemSamples, systemFirstNs] = systemCopy.finish();
    auto [microphoneSamples, microphoneFirstNs] = microphoneCopy.finish();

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
        struct Judged {
            const char* file;
            int rate;
            const std::vector<float>& copy;
            int64_t copyFirstNs;
        };
        for (const Judged& track : {Judged{"recorded_output_system.m4a", 48000, systemSamples, systemFirstNs},
                                    Judged{"recorded_output_mic.m4a", 44100, microphoneSamples, microphoneFirstNs}}) {
            SCOPED_TRACE(track.file);
            ASSERT_TRUE(fs::exists(*folder / track.file));
            EXPECT_NEAR(test::number(test::probe(*folder / track.file)["format"]["duration"]), movieSec, 0.15);
            const auto pcm = test::decodeMono(*folder / track.file, track.rate);
            const double loudSec = test::firstLoudSec(pcm, track.rate);
            std::printf("%s: %s has sound from %.3f s of %.3f s\n", c.name, track.file, loudSec,
                        static_cast<double>(pcm.size()) / track.rate);
            // The movie's time of a moment after the press (the stop is
            // taken a little after it is sent, so this leans early).
            const auto inMovieSec = [&](qint64 ms) { return static_cast<double>(ms) / 1000 - (stopSec - movieSec); };
            ASSERT_GE(loudSec, 0) << "no sound in the track";
            EXPECT_GT(loudSec, inMovieSec(c.backMs) - 0.3) << "sound before the server answered";
            EXPECT_LT(loudSec, inMovieSec(soundingMs) + 0.3) << "the track did not take the sound from its server";
            const double lastLoudSec = static_cast<double>(pcm.size()) / track.rate - 0.1;
            EXPECT_GT(test::firstLoudSec({pcm.begin() + static_cast<long>(lastLoudSec * track.rate), pcm.end()},
                                         track.rate),
                      -1)
                << "the tone runs on to the stop";
            if (c.againstCopy) {
                const auto placed = placementAgainstCopy(pcm, track.copy, track.rate, loudSec + 0.3,
                                                         track.copyFirstNs, movieStartNs);
                ASSERT_TRUE(placed) << "the tone cannot be placed in the track or in parec's copy";
                std::printf("%s: %s stands %.2f ms from where parec's copy puts its tone\n", c.name, track.file,
                            *placed * 1e3);
                // The copy's start is known to within its reader's wake-up
                // (at most a millisecond or so).
                EXPECT_LT(std::fabs(*placed), 0.005) << "the track's sound is not at its time";
            }
        }
    }
    // Both sound sources are said missing, with the reason: when the server
    // is gone or held at the start's bound (3 s), and none before the bound.
    // (A server let go before the bound may still be setting up the streams
    // then.)
    const bool awayAtBound = c.server != Server::awayAtLaunch && c.backMs > 3000 && c.stopMs > 3000;
    const int said = awayAtBound ? 1 : 0;
    const QString notices = m_notices.join(QStringLiteral(" | "));
    if (said || c.stopMs < 3000 || c.server == Server::awayAtLaunch) {
        EXPECT_EQ(noticesOf("system_audio_not_recorded"), said) << notices.toStdString();
        EXPECT_EQ(noticesOf("microphone_not_recorded"), said) << notices.toStdString();
    }
    if (said && c.server == Server::killed) {
        // The true reason: no server took the connection, not one that is
        // slow to answer (each in the interface's language).
        const auto reason = [](const char* key) {
            return project::localized(QString::fromLatin1(key)).section(QStringLiteral("%1"), 1);
        };
        EXPECT_EQ(m_notices.filter(reason("sound_reason_no_server")).size(), 2) << notices.toStdString();
        EXPECT_EQ(m_notices.filter(reason("sound_reason_no_answer")).size(), 0) << notices.toStdString();
    }
    EXPECT_EQ(m_notices.filter(QStringLiteral("is not connected")).size(), 0) << notices.toStdString();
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
