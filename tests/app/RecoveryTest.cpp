// What becomes of a recording its user never chose for, and of archives
// whose descriptions cannot be read, across launches of the program.
#include "ArchiveFixture.h"
#include "LaunchRig.h"
#include "project/ProjectTestSupport.h"
#include "render/ExportFixture.h"

#include "app/AppDelegate.h"
#include "app/DaderuzApplication.h"
#include "app/StoppedLook.h"
#include "base/NotificationNames.h"
#include "base/SettingsKeys.h"
#include "project/ProjectManager.h"
#include "record/RecordingConfig.h"
#include "support/MediaCheck.h"
#include "support/OwnSoundServer.h"
#include "support/OwnXServer.h"
#include "support/RecordingDriver.h"
#include "ui/editor/VideoEditView.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace daderuz;
namespace fs = std::filesystem;
using test::pumpFor;
using test::pumpUntil;
using test::run;

bool windowShown(const std::string& identifier)
{
    QWidget* w = shell::WindowManager::shared().window(QString::fromStdString(identifier));
    return w && w->isVisible();
}

// A project's look and zoom blocks as its description keeps them, without
// what differs between two equal projects: the blocks' identities and the
// motion intensity (a scene keeps its own, a description the default).
project::SceneConfig comparable(project::SceneConfig look)
{
    look.motionIntensity = 0;
    for (auto& block : look.scenes)
        block.id.clear();
    return look;
}

// Opens `archive` as the editor opens an archive and checks that it shows
// `stopped` (the look and the zoom blocks of the same recording's editor
// after a normal stop; when none is given, of the scene the editor makes
// for a fresh recording of the same files): the default look, the automatic
// blocks. Then exports it.
void expectOpensAsStopped(const fs::path& archive, std::optional<project::SceneConfig> stopped, bool withBlocks)
{
    auto& projects = project::ProjectManager::shared();
    const fs::path folder = test::makeTempFolder("reopened");
    const auto opened = projects.openOldProject(archive, folder);
    ASSERT_TRUE(opened) << opened.error().describe() << ": the application refuses the archive";
    testing::internal::CaptureStdout();
    auto editor = std::make_unique<scene::Scene3D>(folder, std::optional<fs::path>(archive));
    if (!stopped)
        stopped = scene::Scene3D(folder).snapshot();
    (void)testing::internal::GetCapturedStdout();
    const project::SceneConfig look = comparable(editor->snapshot());
    EXPECT_EQ(look, comparable(*stopped)) << nlohmann::ordered_json(look).dump() << "\n  vs the stopped one\n"
                                          << nlohmann::ordered_json(comparable(*stopped)).dump();
    // The default look of a screen recording, not the start's placeholder.
    EXPECT_EQ(look.scale, scene::Scene3D::kScreenRecordingScale);
    EXPECT_GT(look.elevation, 0);
    EXPECT_GT(look.cornerRadius, 0);
    if (withBlocks) {
        EXPECT_FALSE(look.scenes.empty()) << "the automatic zoom blocks of its events";
    }

    const auto& config = *editor->videoConfig();
    const render::Renderer::Size size{std::floor(config.inputWidth() / 4) * 2, std::floor(config.inputHeight() / 4) * 2};
    auto copy = std::make_unique<scene::Scene3D>(editor->snapshot(), editor->videoConfig(), folder);
    test::ExportRun run;
    auto renderer = test::startExport(run, std::move(copy), size, 10, folder / "exported.mp4");
    renderer.reset();
    test::pumpUntilEnded({&run});
    EXPECT_TRUE(run.result.has_value()) << run.result.error().describe();
    EXPECT_TRUE(fs::is_regular_file(folder / "exported.mp4"));
    editor.reset();
    projects.removeVideoConfigCache(folder);
}

// A recording its user never chose for: ended by SIGTERM while it ran, or
// by a quit while its editor was open. The next launch of the program packs
// it into "<name> (recovered).vorx" in the videos folder and tells the user;
// a recording after that leaves the archive alone.
//
// The recordings run in children on servers of their own, in a home that
// the test names (kRecoveryHome), as the program runs them: the delegate,
// the engine, the signals wired as main() wires them. The launch between
// them is the real executable.
constexpr const char* kRecoveryHome = "DADERUZ_TEST_RECOVERY_HOME";
constexpr const char* kRecoveryEnd = "DADERUZ_TEST_RECOVERY_END";

TEST(RecoveryOwnDisplay, RecordsInTheGivenHomeAndEndsAsTold)
{
    const QString home = qEnvironmentVariable(kRecoveryHome);
    const QString end = qEnvironmentVariable(kRecoveryEnd);
    if (!test::OwnXServer::runningOnOwnDisplay() || home.isEmpty())
        GTEST_SKIP() << "runs in a child of Recovery";
    for (const auto& [name, path] : {std::pair{"HOME", QString()}, {"XDG_CONFIG_HOME", QStringLiteral("/.config")},
                                     {"XDG_DATA_HOME", QStringLiteral("/.local/share")},
                                     {"XDG_CACHE_HOME", QStringLiteral("/.cache")}})
        qputenv(name, (home + path).toLocal8Bit());
    base::registerLaunchDefaults();
    app::AppDelegate delegate;
    auto* application = qobject_cast<app::DaderuzApplication*>(qApp);
    ASSERT_TRUE(application);
    application->quitOnSignals();
    const auto quitting = QObject::connect(qApp, &QCoreApplication::aboutToQuit, &delegate,
                                           [&delegate] { delegate.applicationWillTerminate(); });

    int started = 0;
    const auto token = test::countPosts(base::notifications::kRecordingStarted, started);
    test::MovingScreen screen;
    ASSERT_TRUE(screen.start());
    auto& engine = record::RecordEngine::shared();
    shell::WindowManager::shared().showRecordingControlBar(QStringLiteral("00:00:00"));
    const auto start = test::runEngine([&](auto done) { engine.startRecordingAsync(record::RecordingConfig{}, done); });
    ASSERT_TRUE(start) << start.error().describe();
    ASSERT_TRUE(engine.currentProjectDirectory());
    const fs::path folder = *engine.currentProjectDirectory();
    ASSERT_EQ(folder.string().rfind(home.toStdString(), 0), 0u) << folder << " in the home given";
    ASSERT_TRUE(test::waitUntilRecordingStarted(screen, started, "go"));
    // A user at work: the pointer moves and clicks, twice, far apart.
    pumpFor(500);
    test::run("xdotool mousemove 300 300 sleep 0.2 mousemove 500 420 sleep 0.2 click 1 sleep 0.3 mousemove 700 500");
    pumpFor(2500);
    test::run("xdotool mousemove 1500 800 sleep 0.2 mousemove 1400 700 sleep 0.2 click 1 sleep 0.3 mousemove 1300 600");
    pumpFor(1500);
    std::ofstream(home.toStdString() + "/" + end.toStdString() + ".folder") << folder.string();

    if (end == QStringLiteral("sigterm")) {
        QTimer::singleShot(0, [] { ::raise(SIGTERM); });
        QApplication::exec(); // until the signal quits it
    } else {
        const auto stop = test::runEngine([&](auto done) { engine.stopRecordingAsync(done); });
        ASSERT_TRUE(stop) << stop.error().describe();
        const auto id = project::ProjectManager::shared().projectDisplayName(folder);
        ASSERT_TRUE(id);
        ASSERT_TRUE(pumpUntil([&] { return windowShown(*id); }, 60000)) << "the editor opens";
        // What the editor shows after the stop, for the recovered archive to match.
        auto* editor = shell::WindowManager::shared().window(QString::fromStdString(*id))->findChild<ui::VideoEditView*>();
        ASSERT_TRUE(editor);
        std::ofstream(home.toStdString() + "/" + end.toStdString() + ".look.json")
            << nlohmann::ordered_json(editor->scene().snapshot()).dump();
        if (end == QStringLiteral("quit")) {
            QTimer::singleShot(0, [] { app::DaderuzApplication::quitApplication(); });
            QApplication::exec(); // until the quit
        } else {
            test::cancelRecordingAndCloseWindows();
        }
    }
    QObject::disconnect(quitting);
    EXPECT_TRUE(fs::exists(folder / "recorded_output.mp4"));
}

TEST(Recovery, AProjectLeftWithoutAChoiceComesBackAsARecoveredArchiveThatTheNextRecordingLeavesAlone)
{
    if (test::OwnXServer::runningOnOwnDisplay())
        GTEST_SKIP();
    DZ_REQUIRE_RIG(test::haveXServer(), "X server");
    QString error;
    const auto x = test::OwnXServer::start({}, &error);
    DZ_REQUIRE_RIG(x, "Xvfb: " + error.toStdString());
    const auto sound = test::OwnSoundServer::start(&error);
    DZ_REQUIRE_RIG(sound, "PulseAudio: " + error.toStdString());
    const auto useSound = sound->useInThisProcess();

    for (const char* end : {"sigterm", "quit"}) {
        SCOPED_TRACE(end);
        QTemporaryDir homeDir;
        const QString home = homeDir.path();
        const fs::path videos = home.toStdString() + "/Videos";
        fs::create_directories(videos);
        // As a desktop session sets it up.
        fs::create_directories(home.toStdString() + "/.config");
        std::ofstream(home.toStdString() + "/.config/user-dirs.dirs") << "XDG_VIDEOS_DIR=\"$HOME/Videos\"\n";
        const auto inHome = test::setEnvForScope(kRecoveryHome, home);
        const auto recordAndEnd = [&](const char* how) {
            const auto ending = test::setEnvForScope(kRecoveryEnd, QString::fromLatin1(how));
            QString output;
            EXPECT_EQ(x->runThisProgram(QStringLiteral("RecoveryOwnDisplay.*"), &output), 0) << output.toStdString();
            EXPECT_FALSE(output.contains(QStringLiteral("[  SKIPPED ]"))) << output.toStdString();
        };
        recordAndEnd(end);
        const fs::path folder = test::fileBytes(home.toStdString() + "/" + end + ".folder");
        ASSERT_TRUE(fs::exists(folder / "recorded_output.mp4")) << "kept: no choice was made";

        // The next launch, in the same home.
        const auto recovered = [&]() -> std::optional<fs::path> {
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(videos, ec))
                if (e.path().filename().string().ends_with(" (recovered).vorx"))
                    return e.path();
            return std::nullopt;
        };
        {
            test::UserHome runtime;
            QProcessEnvironment sameHome;
            sameHome.insert(QStringLiteral("HOME"), home);
            sameHome.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
            sameHome.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
            sameHome.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
            test::Launch app(runtime, {}, QStringLiteral(DADERUZ_EXECUTABLE), sameHome);
            const auto log = [&] {
                QString all;
                const QDir logs(home + QStringLiteral("/.local/share/Daderuz/Logs"));
                for (const QString& file : logs.entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name)) {
                    QFile f(logs.filePath(file));
                    if (f.open(QIODevice::ReadOnly))
                        all += QString::fromUtf8(f.readAll());
                }
                return all;
            };
            ASSERT_TRUE(test::waitFor([&] { return recovered() && log().contains(QStringLiteral("Told the user of the recovered recording")); }))
                << log().right(3000).toStdString() << "\n--- output:\n" << app.output().toStdString() << "\n--- its own home: " << runtime.log().right(2000).toStdString();
            EXPECT_TRUE(app.running());
        }
        const fs::path archive = *recovered();
        std::string listing;
        ASSERT_EQ(run("tar -tf " + test::quoted(archive), &listing), 0);
        EXPECT_NE(listing.find("recorded_output.mp4"), std::string::npos) << listing;
        EXPECT_NE(listing.find("project.json"), std::string::npos) << listing;
        EXPECT_FALSE(fs::exists(folder)) << "packed, then removed";
        const std::string packed = test::fileBytes(archive);
        // It opens as the recording's editor showed it after the stop (for
        // the quit), as a stopped recording of its files (for the signal).
        std::optional<project::SceneConfig> stopped;
        if (const fs::path look = home.toStdString() + "/" + end + ".look.json"; fs::exists(look))
            stopped = nlohmann::ordered_json::parse(test::fileBytes(look)).get<project::SceneConfig>();
        EXPECT_EQ(stopped.has_value(), std::string(end) == "quit");
        expectOpensAsStopped(archive, stopped, true);

        // A recording after it: its clean-up leaves the archive alone.
        recordAndEnd("again");
        EXPECT_EQ(test::fileBytes(archive), packed);
        EXPECT_FALSE(recovered() != archive) << "nothing else recovered";
    }
}

// An event file's text as the recorder writes it, one record a line; where
// each record begins in it.
std::string eventFileText(const nlohmann::json& records, std::vector<size_t>* starts)
{
    std::string text = "[\n";
    for (size_t i = 0; i < records.size(); ++i) {
        starts->push_back(text.size());
        text += "  " + records[i].dump() + (i + 1 < records.size() ? ",\n" : "\n");
    }
    return text + "]";
}

// The member `name` of the archive `archive`.
std::string archiveMember(const fs::path& archive, const char* name)
{
    std::string bytes;
    run("tar -xOf " + test::quoted(archive) + " --wildcards '*" + name + "'", &bytes);
    return bytes;
}

// Recordings left in every state a crash or a full disk leaves them, each
// recovered at the next launch into an archive that opens with the look and
// the automatic zoom blocks of a stopped recording and exports: none becomes
// an archive the application refuses. An event file emptied or cut by a
// crash keeps every whole record it holds. A recording without its screen
// movie cannot become a project: it stays where it is, with its mark.
TEST(Recovery, EveryRecordingLeftBehindOpensAsAStoppedOneAndExports)
{
    DZ_REQUIRE_RIG(test::run("ffmpeg -version >/dev/null 2>&1") == 0, "the ffmpeg command-line tool");
    enum class Damage {
        none,
        noMouseEvents,
        emptyMouseEvents,
        mouseEventsCut,
        keyboardEventsCut,
        cutEnd,
        cutLastPacket,
        noDescription,
        noScreenMovie
    };
    const struct {
        const char* what;
        Damage damage;
        bool unsaved; // stopped, its editor open at the quit; else killed while recording
    } cases[] = {
        {"quit with the editor open", Damage::none, true},
        {"killed while recording", Damage::none, false},
        {"a missing mouse-event file", Damage::noMouseEvents, false},
        {"an empty mouse-event file", Damage::emptyMouseEvents, false},
        {"a mouse-event file cut inside a record", Damage::mouseEventsCut, false},
        {"a keyboard-event file cut inside a string", Damage::keyboardEventsCut, false},
        {"a movie cut at its end (its closing index lost)", Damage::cutEnd, false},
        {"a movie cut inside its last packet", Damage::cutLastPacket, false},
        {"a missing description", Damage::noDescription, false},
        {"a missing screen movie", Damage::noScreenMovie, false},
    };
    // Typed text with the list's and the records' own brackets and quotes.
    nlohmann::json keys = nlohmann::json::array();
    for (const char* typed : {"}", "]", "\\", "{", "\"", "x"})
        for (const bool pressed : {true, false})
            keys.push_back({{"characters", typed},
                            {"isPressed", pressed},
                            {"keyCode", 30},
                            {"position", {{"x", 20}, {"y", 40}}},
                            {"timestamp", 1.5 + 0.1 * static_cast<double>(keys.size())}});
    // Per case, the event file a damage cut and the records it must keep.
    std::map<size_t, std::pair<const char*, nlohmann::json>> kept;
    const fs::path base = test::makeTempFolder("left-behind");
    test::TestWallClock clock;
    auto options = test::managerOptions(base, &clock);
    options.recoveryFolder = base / "Videos";
    fs::create_directories(options.recoveryFolder);
    std::vector<fs::path> folders;
    {
        project::ProjectManager earlier(options); // its locks go with it, as with its process
        for (const auto& c : cases) {
            clock.now += std::chrono::seconds(5);
            const auto folder = earlier.setupNewProject();
            ASSERT_TRUE(folder);
            folders.push_back(*folder);
            earlier.markRecordingUnderWay(*folder);
            const fs::path movie = *folder / "recorded_output.mp4";
            // As the recorder writes it: an empty index up front, quarter-second fragments.
            ASSERT_EQ(test::run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=640x400:r=30 -t 4 -c:v libx264 "
                                "-preset ultrafast -bf 0 -pix_fmt yuv420p -movflags empty_moov+default_base_moof "
                                "-frag_duration 250000 " + test::quoted(movie)),
                      0);
            ASSERT_TRUE(earlier.updateRecordMetaData(*folder, {640, 400}, 1, project::StreamType::screen));
            // The pointer at work twice, each time with a click, resting between.
            nlohmann::json mouse = nlohmann::json::array();
            for (int i = 0; i * 0.016 < 4; ++i) {
                const double t = i * 0.016;
                const bool busy = (t > 0.5 && t < 1.2) || (t > 2.6 && t < 3.3);
                const double x = busy ? 320 + 250 * std::sin(t * 6) : (t < 2 ? 320 : 500);
                const double y = busy ? 200 + 150 * std::cos(t * 5) : (t < 2 ? 200 : 300);
                const bool click = i == 50 || i == 180;
                mouse.push_back({{"position", {{"x", x}, {"y", y}}},
                                 {"eventType", click ? "leftMouseDown" : "mouseMoved"},
                                 {"timestamp", t},
                                 {"cursorType", "arrow"}});
                if (click)
                    mouse.push_back({{"position", {{"x", x}, {"y", y}}},
                                     {"eventType", "leftMouseUp"},
                                     {"timestamp", t + 0.008},
                                     {"cursorType", "arrow"}});
            }
            std::vector<size_t> mouseStarts;
            const std::string mouseText = eventFileText(mouse, &mouseStarts);
            std::ofstream(*folder / "recorded_output_mouse.json") << mouseText;
            std::vector<size_t> keyStarts;
            const std::string keyText = eventFileText(keys, &keyStarts);
            std::ofstream(*folder / "recorded_output_keyboard.json") << keyText;
            // Cut within record `at`; the records before it are whole.
            const auto cut = [&](const char* name, const std::string& text, const nlohmann::json& records,
                                 size_t cutAt, size_t at) {
                std::ofstream(*folder / name, std::ios::trunc) << text.substr(0, cutAt);
                kept[folders.size() - 1] = {
                    name, nlohmann::json(records.begin(), records.begin() + static_cast<long>(at))};
            };
            if (c.unsaved) {
                earlier.markRecordingUnsaved(*folder);
                earlier.markRecordingStopped(*folder);
            }
            switch (c.damage) {
            case Damage::none:
                break;
            case Damage::noMouseEvents:
                fs::remove(*folder / "recorded_output_mouse.json");
                break;
            case Damage::emptyMouseEvents:
                cut("recorded_output_mouse.json", mouseText, mouse, 0, 0);
                break;
            case Damage::mouseEventsCut: {
                // After the pointer's first spell of work, before its second.
                const size_t at = mouse.size() / 2;
                cut("recorded_output_mouse.json", mouseText, mouse, mouseStarts[at] + 40, at);
                break;
            }
            case Damage::keyboardEventsCut: {
                // Right after the backslash that escapes a typed quote, a
                // record after another such quote.
                const size_t at = 9;
                ASSERT_EQ(keys[at]["characters"], "\"");
                cut("recorded_output_keyboard.json", keyText, keys, keyText.find('\\', keyStarts[at]) + 1, at);
                break;
            }
            case Damage::cutEnd: {
                const std::string bytes = test::fileBytes(movie);
                fs::resize_file(movie, bytes.size() - 40);
                break;
            }
            case Damage::cutLastPacket: {
                const auto packets = test::probe(movie, "-show_packets")["packets"];
                ASSERT_FALSE(packets.empty());
                fs::resize_file(movie, std::stoull(packets.back()["pos"].get<std::string>()) + 1);
                break;
            }
            case Damage::noDescription:
                fs::remove(*folder / "project.json");
                break;
            case Damage::noScreenMovie:
                fs::remove(movie);
                break;
            }
        }
    }

    // The next launch.
    project::ProjectManager next(options);
    next.setStoppedLookWriter(app::writeStoppedLook);
    const auto archives = next.recoverInterruptedRecordings();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.what);
        const std::string name = folders[i].filename().string();
        const auto archive = std::find_if(archives.begin(), archives.end(), [&](const fs::path& a) {
            return a.filename().string() == "Recording " + name + " (recovered).vorx";
        });
        if (c.damage == Damage::noScreenMovie) {
            EXPECT_EQ(archive, archives.end()) << "no archive the application would refuse";
            EXPECT_TRUE(fs::exists(folders[i] / "project.json")) << "what was recorded stays";
            EXPECT_TRUE(fs::exists(options.lockFolder / (name + ".recording"))) << "and is tried again";
            continue;
        }
        ASSERT_NE(archive, archives.end());
        EXPECT_FALSE(fs::exists(folders[i])) << "packed, then removed";
        if (const auto damaged = kept.find(i); damaged != kept.end()) {
            const auto& [name, records] = damaged->second;
            EXPECT_EQ(nlohmann::json::parse(archiveMember(*archive, name), nullptr, false), records)
                << name << ": " << archiveMember(*archive, name);
        }
        expectOpensAsStopped(*archive, std::nullopt,
                             c.damage != Damage::noMouseEvents && c.damage != Damage::emptyMouseEvents);
    }
}

// Archives whose descriptions cannot be read open each in an editor of its
// own, also when handed over one after the other to the running program.
TEST(UnreadableArchives, TwoOpenedOneAfterTheOtherGiveTwoEditorWindows)
{
    DZ_REQUIRE_RIG(test::haveXServer(), "X server");
    test::UserHome home;
    const auto unreadable = [&](const QString& name) {
        const QString archive = test::makeProjectArchive(home.path(), name);
        const fs::path folder = (home.path() + QStringLiteral("/src/") + name).toStdString();
        std::ofstream(folder / "project.json", std::ios::trunc) << "{\"name\": 7, \"recording_date\": [";
        EXPECT_TRUE(project::ProjectManager::shared().createArchive(folder, archive.toStdString()));
        return archive;
    };
    const QString first = unreadable(QStringLiteral("First"));
    const QString second = unreadable(QStringLiteral("Second"));
    const QString untitled = QString::fromUtf8("未命名 1200x800");
    test::Launch app(home, {first});
    ASSERT_TRUE(test::waitFor([&] { return app.visibleWindows().count(untitled) == 1; }))
        << app.visibleWindows().join(QLatin1Char(',')).toStdString() << home.log().right(2000).toStdString();
    test::Launch handing(home, {second});
    ASSERT_TRUE(handing.waitForExit(test::kWaitLimitMs));
    EXPECT_EQ(handing.exitCode(), 0) << "handed over";
    EXPECT_TRUE(test::waitFor([&] { return app.visibleWindows().count(untitled) == 2; }))
        << app.visibleWindows().join(QLatin1Char(',')).toStdString() << home.log().right(2000).toStdString();
}

} // namespace
