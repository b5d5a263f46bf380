/*
 * Checks ProjectManager's handling of recording folders. New project folders go in a private root,
 * are named from the clock and are registered as protected. Clean-up removes earlier runs' folders
 * but spares any folder held by a live instance, in this process or another, with holds kept as
 * lock files under tempRecord.locks. Other tests cover display names, cache keys, loading video
 * settings from movie files through MediaProbe, per-project loggers, packing interrupted or
 * unsaved recordings into .vorx archives, and clean-up run as an unprivileged user. Several tests
 * fork or run a child process so that a manager's end, or its process's exit, releases what it
 * holds.
 */
#include "project/ProjectManager.h"

#include "ProjectTestSupport.h"
#include "base/ProjectLogger.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace daderuz;
using namespace daderuz::project;
namespace fs = std::filesystem;

namespace {

class ProjectManagerTest : public test::ProjectManagerFixture {
protected:
    // The folder all project folders of this manager are created in.
    fs::path root() const { return manager->projectRoot(); }
};

} // namespace

TEST_F(ProjectManagerTest, NewProjectLivesInAPrivateRootWithItsDescriptionAndConfig)
{
    const auto folder = manager->setupNewProject();
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->parent_path(), root());
    struct stat st {};
    ASSERT_EQ(::stat(root().c_str(), &st), 0);
    // The root is made owner-only (0700), whatever its mode was before.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(fs::is_regular_file(*folder / "project.json"));
    // A new folder is registered as protected, which is what keeps clean-up away from it while
    // this manager lives.
    EXPECT_TRUE(manager->protectedDirectories().contains(folder->string()));

    const auto config = manager->videoConfig(*folder);
    EXPECT_EQ(config->filePaths().projectDirectory(), *folder);
    // No movie has been read, so the width is the default, the same 3456 a new description
    // records.
    EXPECT_EQ(config->inputWidth(), 3456); // defaults, no movie read
    // videoConfig caches per folder and hands back the same object on a second call.
    EXPECT_EQ(manager->videoConfig(*folder), config);
    // Nothing of the locking machinery lands inside the project folder.
    EXPECT_EQ(test::snapshot(*folder).size(), 1u);
}

TEST_F(ProjectManagerTest, TwoProjectsWithinOneSecondGetTwoFoldersAndDates)
{
    const auto first = manager->setupNewProject();
    const auto second = manager->setupNewProject(); // the clock has not moved
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(first->filename(), "2025-01-31 09:05:07");
    // The second call slept until the next second, so the two names, and the dates they come from,
    // differ.
    EXPECT_EQ(second->filename(), "2025-01-31 09:05:08"); // waited for the next second
    // Exactly one sleep was needed to reach a free second.
    EXPECT_EQ(clock.sleeps, 1);
    // The display name is the stored name followed by the recording date in parentheses.
    EXPECT_EQ(manager->projectDisplayName(*second).value(), "Recording 2025-01-31 09:05:08 (2025-01-31 09:05:08)");
    EXPECT_TRUE(fs::exists(*first / "project.json"));

    // setupOldProject follows the same rule and writes no description.
    const auto old = manager->setupOldProject();
    ASSERT_TRUE(old);
    // An old project takes the next free second after the two new ones and is left empty, with no
    // project.json.
    EXPECT_EQ(old->filename(), "2025-01-31 09:05:09");
    EXPECT_TRUE(fs::is_empty(*old));
}

TEST_F(ProjectManagerTest, CleanupDeletesEarlierRunsButNotThisRunsHiddenEntriesOrLinkTargets)
{
    // Left by an earlier run: a folder, a stray file, a hidden file, a link to a folder outside.
    const fs::path outside = test::makeTempFolder("outside");
    test::writeText(outside / "precious.txt", "keep");
    // Leftovers of an earlier run: a dated folder with nested content, a stray file, a hidden
    // file, and two directory links to an outside folder, one at the top and one deep inside.
    test::writeText(root() / "2024-12-24 10:00:00" / "project.json", "{}");
    test::writeText(root() / "2024-12-24 10:00:00" / "cursors" / "c_1.png", "png");
    test::writeText(root() / "stray.txt", "x");
    test::writeText(root() / ".DS_Store", "x");
    fs::create_directory_symlink(outside, root() / "link-out");
    fs::create_directory_symlink(outside, root() / "2024-12-24 10:00:00" / "cursors" / "deep-link");

    const auto mine = manager->setupNewProject(); // cleans up first
    ASSERT_TRUE(mine);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(root()))
        left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    // Only the hidden entry and this run's folder remain. The old folder, the stray file and the
    // top-level link are gone.
    EXPECT_EQ(left, (std::vector<std::string>{".DS_Store", mine->filename().string()}));
    // Links are removed, not followed: the outside folder's file survives, even through the link
    // nested inside the deleted folder.
    EXPECT_EQ(test::readText(outside / "precious.txt"), "keep");

    const auto opened = manager->setupOldProject();
    ASSERT_TRUE(opened);
    // A clean-up during the run spares both folders this manager made, the new one and the old
    // one.
    manager->cleanupOldRecordings();
    EXPECT_TRUE(fs::exists(*mine / "project.json"));
    EXPECT_TRUE(fs::exists(*opened));

    // While this run lives, another one leaves them; a later run deletes them.
    ProjectManager other(test::managerOptions(base));
    other.cleanupOldRecordings();
    EXPECT_TRUE(fs::exists(*mine));
    // Destroying the first manager releases its hold, so the next manager's clean-up deletes both
    // of its folders.
    manager.reset();
    ProjectManager later(test::managerOptions(base));
    later.cleanupOldRecordings();
    EXPECT_FALSE(fs::exists(*mine));
    EXPECT_FALSE(fs::exists(*opened));
}

TEST_F(ProjectManagerTest, CleanupOfASecondInstanceLeavesTheFirstInstancesProjectAlone)
{
    // The first instance runs in a child process and keeps its project open
    // until the test closes the pipe.
    int toParent[2], toChild[2];
    ASSERT_EQ(::pipe(toParent), 0);
    ASSERT_EQ(::pipe(toChild), 0);
    // The child plays a first instance. It creates a project, sends the path up the pipe, then
    // blocks until the parent closes its end, keeping the project held meanwhile.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(toParent[0]);
        ::close(toChild[1]);
        ProjectManager first(test::managerOptions(base)); // real clock
        const auto folder = first.setupNewProject();
        // On failure an empty path is sent, which makes the parent's n > 0 check fail.
        const std::string path = folder ? folder->string() : "";
        (void)!::write(toParent[1], path.data(), path.size());
        ::close(toParent[1]);
        char c;
        (void)!::read(toChild[0], &c, 1); // returns when the parent closes its end
        ::_exit(0);
    }
    ::close(toParent[1]);
    ::close(toChild[0]);
    std::string path(4096, '\0');
    const ssize_t n = ::read(toParent[0], path.data(), path.size());
    ::close(toParent[0]);
    // Zero bytes mean the child's setup failed or it exited before writing.
    ASSERT_GT(n, 0);
    path.resize(static_cast<size_t>(n));
    const fs::path theirs(path);
    ASSERT_TRUE(fs::exists(theirs / "project.json"));
    test::writeText(root() / "2020-01-01 00:00:00" / "project.json", "{}"); // a crashed run's folder

    ProjectManager second(test::managerOptions(base));
    // The second instance deletes the crashed run's folder but not the folder the child still
    // holds.
    second.cleanupOldRecordings();
    EXPECT_TRUE(fs::exists(theirs / "project.json"));
    EXPECT_FALSE(fs::exists(root() / "2020-01-01 00:00:00"));

    ::close(toChild[1]); // the first instance quits
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Once the child has exited, its hold is gone: its folder is deleted and no lock file is left
    // behind.
    second.cleanupOldRecordings();
    EXPECT_FALSE(fs::exists(theirs));
    EXPECT_TRUE(fs::is_empty(base / "Daderuz" / "tempRecord.locks")); // no stale lock files either
}

TEST_F(ProjectManagerTest, DisplayNamesFollowTheTimeZoneAndCarryTheEncodedArchivePath)
{
    const fs::path folder = test::makeTempFolder("named");
    test::writeText(folder / "project.json", R"({"recording_date": "2025-01-31T09:05:07Z",
        "name": "Recording 2025-01-31 09:05:07", "scene_config": {"corner_radius": 0, "elevation": 0,
        "scale": 1, "show_camera": false, "camera_position": "", "scenes": []}})");
    // Without an archive path, the date is shown in the local zone, which gives the same clock
    // time here.
    EXPECT_EQ(manager->projectDisplayName(folder).value(), "Recording 2025-01-31 09:05:07 (2025-01-31 09:05:07)");
    // An archive path is appended with a space percent-encoded, while slashes stay.
    EXPECT_EQ(manager->projectDisplayName(folder, fs::path("/home/a/My Demo.vorx")).value(),
              "Recording 2025-01-31 09:05:07 (2025-01-31 09:05:07) /home/a/My%20Demo.vorx");
    // Each UTF-8 byte of é is encoded (C3 A9), as are # and the percent sign itself (%23, %25).
    EXPECT_EQ(manager->projectDisplayName(folder, fs::path("/home/a/Démo #1%.vorx")).value(),
              "Recording 2025-01-31 09:05:07 (2025-01-31 09:05:07) /home/a/D%C3%A9mo%20%231%25.vorx");
    ::setenv("TZ", "CST-8", 1);
    EXPECT_EQ(manager->projectDisplayName(folder).value(), "Recording 2025-01-31 09:05:07 (2025-01-31 17:05:07)");
}

TEST_F(ProjectManagerTest, CacheKeysAreOneEncodingOfTheFolder)
{
    // A trailing slash and . components are removed, and the space is percent-encoded while colons
    // are kept.
    EXPECT_EQ(ProjectManager::cacheKey("/tmp/x/2025-01-31 09:05:07/"), "/tmp/x/2025-01-31%2009:05:07");
    EXPECT_EQ(ProjectManager::cacheKey("/tmp/x/./2025-01-31 09:05:07"), "/tmp/x/2025-01-31%2009:05:07");
    // plainPath only drops the trailing slash; it encodes nothing.
    EXPECT_EQ(ProjectManager::plainPath("/tmp/x/a b/"), "/tmp/x/a b");

    const fs::path folder = test::makeTempFolder("cache");
    const auto a = manager->videoConfig(folder);
    // A trailing slash gives the same cache key, so the cached object is shared.
    EXPECT_EQ(manager->videoConfig(folder.string() + "/"), a); // same folder, same object
    manager->removeVideoConfigCache(folder);
    manager->removeVideoConfigCache(folder); // no entry: still fine
    // After removal, the next call builds a fresh object.
    EXPECT_NE(manager->videoConfig(folder), a);
}

TEST_F(ProjectManagerTest, LogDirectoryIsMadeInsideTheProject)
{
    const fs::path folder = test::makeTempFolder("log");
    // logDirectory returns the project's log folder and creates it.
    EXPECT_EQ(manager->logDirectory(folder), folder / "log");
    EXPECT_TRUE(fs::is_directory(folder / "log"));
    // The path is built the same way under a folder that does not exist; only the returned path is
    // checked here.
    EXPECT_EQ(manager->logDirectory(folder / "missing" / "deeper"), folder / "missing" / "deeper" / "log");
}

TEST_F(ProjectManagerTest, LoadVideoConfigReadsSizesAndDurationsButNoFrameRate)
{
    const fs::path folder = test::makeTempFolder("movies");
    // 10 fps video with a 2.01 s sound track: the file lasts 2.01 s.
    ASSERT_TRUE(test::makeMovie(folder / "recorded_output.mp4", "testsrc2=size=1920x1080:rate=10", 2.01, true));

    auto config = manager->loadVideoConfig(folder);
    EXPECT_EQ(config->inputWidth(), 1920);
    EXPECT_EQ(config->inputHeight(), 1080);
    EXPECT_EQ(config->resolution(), VideoResolution::custom(1920, 1080));
    EXPECT_NEAR(config->duration(), 2.01, 1e-6);
    // The video movie's own frame rate is taken for the main input.
    EXPECT_EQ(config->fps(), 10);
    EXPECT_EQ(config->totalFrames(), 21);        // ceil(2.01 × 10)
    EXPECT_EQ(config->cameraInputWidth(), 1920); // no camera movie: defaults
    EXPECT_EQ(config->cameraDuration(), 0);
    EXPECT_EQ(config->filePaths().projectDirectory(), folder);
    // Loading sets the project directory but leaves the video URL empty.
    EXPECT_FALSE(config->filePaths().videoURL());

    ASSERT_TRUE(test::makeMovie(folder / "recorded_output_camera.mp4", "testsrc2=size=320x240:rate=25", 1.0));
    config = manager->loadVideoConfig(folder);
    EXPECT_EQ(config->cameraInputWidth(), 320);
    EXPECT_EQ(config->cameraInputHeight(), 240);
    EXPECT_NEAR(config->cameraDuration(), 1.0, 1e-6);
    // The camera frame rate stays at the default 30, not the movie's 25.
    EXPECT_EQ(config->cameraFps(), 30);
    // The camera frame count is its 1.0 s duration times the default 30 fps.
    EXPECT_EQ(config->cameraTotalFrames(), 30); // at the default 30 fps, not the movie's 25

    // videoConfig(for:) loads once and then shares.
    const auto shared = manager->videoConfig(folder);
    EXPECT_EQ(shared->inputWidth(), 1920);
    // videoConfig loads once per folder and then returns the shared object.
    EXPECT_EQ(manager->videoConfig(folder), shared);

    // A broken movie keeps the defaults.
    const fs::path broken = test::makeTempFolder("broken");
    test::writeText(broken / "recorded_output.mp4", "not a movie");
    // An unreadable movie leaves the settings at their defaults rather than failing.
    EXPECT_EQ(manager->loadVideoConfig(broken)->inputWidth(), 3456);
}

TEST(MediaProbe, ReportsVideoAndAudioAndRefusesNonMedia)
{
    const fs::path folder = test::makeTempFolder("probe");
    ASSERT_TRUE(test::makeMovie(folder / "a.mp4", "testsrc2=size=160x90:rate=10", 0.5, true));
    const auto probe = platform::MediaProbe::create();
    const auto info = probe->probe(folder / "a.mp4");
    ASSERT_TRUE(info) << info.error().describe();
    EXPECT_TRUE(info->hasVideo);
    EXPECT_TRUE(info->hasAudio);
    EXPECT_EQ(info->videoWidth, 160);
    EXPECT_EQ(info->videoHeight, 90);
    // Durations are compared loosely, since a container's reported duration need not match the
    // requested length exactly.
    EXPECT_NEAR(info->durationSec, 0.5, 0.05);

    test::writeText(folder / "b.mp4", "plain text");
    const auto bad = probe->probe(folder / "b.mp4");
    ASSERT_FALSE(bad);
    // Non-media input fails in the MediaProbe error domain, and so does a missing file.
    EXPECT_EQ(bad.error().domain, "MediaProbe");
    EXPECT_FALSE(probe->probe(folder / "missing.mp4"));
}

TEST_F(ProjectManagerTest, ProjectLogsAreSharedByDisplayNameAndFallBackToAnUncachedSink)
{
    const std::string description = R"({"recording_date": "2025-01-31T09:05:07Z", "name": "Same",
        "scene_config": {"corner_radius": 0, "elevation": 0, "scale": 1, "show_camera": false,
        "camera_position": "", "scenes": []}})";
    const fs::path a = test::makeTempFolder("logA");
    const fs::path b = test::makeTempFolder("logB");
    test::writeText(a / "project.json", description);
    test::writeText(b / "project.json", description);
    // Loggers are cached by display name, the stored name plus the date in parentheses.
    const auto sinkA = manager->projectLogger(a);
    ASSERT_TRUE(sinkA);
    EXPECT_EQ(manager->projectLogger(a), sinkA);
    // Two folders whose descriptions share a name and date get one logger and one log.
    EXPECT_EQ(manager->projectLogger(b), sinkA); // same name and date: one log
    // The shared cache holds the sink under the "name (date)" key.
    EXPECT_EQ(base::ProjectLogger::shared().cachedLogger("Same (2025-01-31 09:05:07)"), sinkA);
    EXPECT_TRUE(fs::is_directory(a / "log"));

    const fs::path unreadable = test::makeTempFolder("logC");
    testing::internal::CaptureStdout();
    // The folder has no description, so no display name can be formed.
    const auto first = manager->projectLogger(unreadable);
    const auto second = manager->projectLogger(unreadable);
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(first && second);
    // Without a display name, each call makes a new, uncached sink and prints the fallback notice
    // to stdout.
    EXPECT_NE(first, second);
    EXPECT_NE(printed.find("错误：获取项目日志记录器失败: "), std::string::npos);
    EXPECT_NE(printed.find("。创建默认日志记录器。"), std::string::npos);

    // The fallback sink still writes into the folder's own log directory, found after flushing.
    PLOGI(first, "written into the project's own log");
    base::log::flush();
    std::string logged;
    for (const auto& e : fs::recursive_directory_iterator(unreadable / "log"))
        if (e.is_regular_file())
            logged += test::readText(e.path());
    EXPECT_NE(logged.find("written into the project's own log"), std::string::npos);
    // The cached logger is released, so the entry does not outlive this test.
    base::ProjectLogger::shared().release("Same (2025-01-31 09:05:07)");
}

TEST_F(ProjectManagerTest, ARecordingNotStoppedOrNotSavedIsPackedIntoTheVideosFolderBeforeItsFolderGoes)
{
    // Earlier runs, each in a process that ends without cleaning up: one
    // killed mid-recording, one that quit with the stopped recording's editor
    // still open (no save, no discard), one whose user saved or discarded it.
    enum class End { killedWhileRecording, quitBeforeChoosing, chosen };
    // A real movie: opening refuses one without a picture.
    const fs::path movieFile = test::makeTempFolder("movie") / "small.mp4";
    ASSERT_TRUE(test::makeMovie(movieFile, "testsrc2=size=64x48:rate=10", 0.3));
    const std::string movie = test::readText(movieFile);
    // Runs an earlier instance in a child process on the test clock, ending as chosen, and passes
    // the created folder's path back through a file, since the child's memory does not reach the
    // parent.
    const auto recordInChild = [&](End end) {
        const fs::path made = test::makeTempFolder("made") / "path";
        EXPECT_EQ(test::runInChild([&] {
                      ProjectManager earlier(test::managerOptions(base, &clock));
                      const auto folder = earlier.setupNewProject();
                      if (!folder)
                          return 1;
                      // Marked as under way before any output exists, so a killed run still leaves
                      // its mark.
                      earlier.markRecordingUnderWay(*folder);
                      test::writeText(*folder / "recorded_output.mp4", movie);
                      test::writeText(*folder / "recorded_output_mouse.json", "[]");
                      if (end != End::killedWhileRecording) {
                          // A stopped recording is marked unsaved before its under-way mark is
                          // replaced, so there is no moment with neither mark.
                          earlier.markRecordingUnsaved(*folder);
                          earlier.markRecordingStopped(*folder);
                      }
                      if (end == End::chosen)
                          earlier.clearUnsavedMark(*folder);
                      test::writeText(made, folder->string());
                      return 0;
                  }),
                  0);
        return fs::path(test::readText(made));
    };
    const fs::path chosen = recordInChild(End::chosen);
    // Five seconds between runs give each a distinct folder name without waiting.
    clock.now += std::chrono::seconds(5);
    const fs::path unsaved = recordInChild(End::quitBeforeChoosing); // its start cleaned the chosen one up
    clock.now += std::chrono::seconds(5);
    // Each later run's setup cleans up: the chosen recording goes, while unsaved and killed ones
    // are kept for recovery.
    const fs::path killed = recordInChild(End::killedWhileRecording); // its start left the unsaved one alone
    clock.now += std::chrono::seconds(5);
    EXPECT_FALSE(fs::exists(chosen)) << "a recording its user chose for goes as before";
    EXPECT_TRUE(fs::exists(unsaved / "recorded_output.mp4"));

    // Where packing cannot write, nothing is lost: the folders and marks stay.
    auto options = test::managerOptions(base, &clock);
    // A recovery folder that does not exist makes packing fail.
    options.recoveryFolder = base / "no such folder";
    ProjectManager failing(options);
    failing.cleanupOldRecordings();
    EXPECT_TRUE(fs::exists(killed / "recorded_output.mp4"));
    EXPECT_TRUE(fs::exists(unsaved / "recorded_output.mp4"));
    // Failing to pack deletes nothing and clears no mark.
    EXPECT_TRUE(failing.isMarkedUnsaved(unsaved));

    options.recoveryFolder = test::makeTempFolder("videos");
    ProjectManager next(options);
    std::vector<fs::path> told;
    // The notifier is called once for each archive written.
    next.setRecoveryNotifier([&](const fs::path& archive) { told.push_back(archive); });
    auto archives = next.recoverInterruptedRecordings();
    std::sort(archives.begin(), archives.end());
    std::sort(told.begin(), told.end());
    EXPECT_EQ(told, archives);
    // Archives are named "Recording <folder name> (recovered).vorx" in the recovery folder.
    const std::vector<fs::path> expected{
        options.recoveryFolder / ("Recording " + unsaved.filename().string() + " (recovered).vorx"),
        options.recoveryFolder / ("Recording " + killed.filename().string() + " (recovered).vorx")};
    EXPECT_EQ(archives, expected);
    EXPECT_FALSE(fs::exists(killed)) << "packed, then removed";
    EXPECT_FALSE(fs::exists(unsaved)) << "packed, then removed";
    // After packing, the folders are removed together with their marks and locks.
    EXPECT_TRUE(fs::is_empty(base / "Daderuz" / "tempRecord.locks")) << "no mark or lock left";

    for (const fs::path& archive : expected) {
        const fs::path unpacked = test::makeTempFolder("unpacked");
        // openOldProject unpacks an archive into a folder; the movie comes back byte for byte.
        ASSERT_TRUE(next.openOldProject(archive, unpacked));
        EXPECT_EQ(test::readText(unpacked / "recorded_output.mp4"), movie);
    }
    // Marks are gone, so a second call finds nothing to recover.
    EXPECT_TRUE(next.recoverInterruptedRecordings().empty()) << "each recording is recovered once";
}

// Run by the test below as "nobody" (setpriv), over the root it prepared.
TEST(ProjectManagerAsNobody, CleansUpLockedAndDeepFoldersAndLogsWhatItCannot)
{
    const char* given = std::getenv("DADERUZ_TEST_CLEANUP_BASE");
    // Only runs when the test below launches this binary as the unprivileged user with the base
    // set.
    if (!given)
        GTEST_SKIP() << "runs as the child of the unprivileged clean-up test";
    const fs::path base = given;
    const fs::path root = base / "Daderuz" / "tempRecord";
    // A folder with a mode-000 folder inside, and one nested 20,000 deep.
    test::writeText(root / "2020-01-01 00:00:01" / "locked" / "a.txt", "a");
    ::chmod((root / "2020-01-01 00:00:01" / "locked").c_str(), 0);
    ::chmod((root / "2020-01-01 00:00:01").c_str(), 0500);
    fs::create_directories(root / "2020-01-01 00:00:02");
    int fd = ::open((root / "2020-01-01 00:00:02").c_str(), O_RDONLY | O_DIRECTORY);
    // Built with mkdirat and openat relative to the open parent: the full path, about 40,000 bytes
    // of "d/", is far beyond what a single path name may hold.
    for (int i = 0; i < 20000 && fd >= 0; ++i) {
        ASSERT_EQ(::mkdirat(fd, "d", 0700), 0);
        const int sub = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = sub;
    }
    ASSERT_GE(fd, 0);
    ::close(fd);

    ProjectManager later(test::managerOptions(base));
    ASSERT_TRUE(later.setupNewProject()); // cleans up first
    // Both the locked folder and the very deep folder are gone.
    EXPECT_FALSE(fs::exists(root / "2020-01-01 00:00:01"));
    EXPECT_FALSE(fs::exists(root / "2020-01-01 00:00:02"));
    EXPECT_TRUE(fs::exists(root / "2020-01-01 00:00:03" / "theirs.txt"));
    const std::string log = test::appLogText();
    // A folder another user owns stays, and the failure is logged with its path.
    EXPECT_NE(log.find("could not remove all of " + (root / "2020-01-01 00:00:03").string()), std::string::npos) << log;
}

TEST(ProjectManagerCleanUp, TheCleanUpOfAnUnprivilegedUserRemovesLockedAndDeepFoldersAndLogsWhatItCannot)
{
    // The tests run as root, who may remove anything: the clean-up runs as
    // "nobody" (setpriv), over a root that nobody owns.
    DZ_REQUIRE_RIG(::geteuid() == 0 && test::run("command -v setpriv >/dev/null") == 0, "root and setpriv");
    constexpr uid_t kNobody = 65534;
    // Nobody must reach the folders it works in, wherever TMPDIR points (a
    // user-only folder shuts nobody out of everything below it). The one way
    // down nobody must walk anyway is the one to this program, which it runs:
    // its folders lie beside it. Inside, a temporary folder of its own.
    QByteArray pattern = (QCoreApplication::applicationDirPath() + QStringLiteral("/nobody-XXXXXX")).toLocal8Bit();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
    const fs::path own = pattern.toStdString();
    // A shared_ptr with a custom deleter acts as a scope guard: the folder is removed even when an
    // assertion returns early.
    const std::shared_ptr<void> removeOwn(nullptr, [own](void*) {
        std::error_code ec;
        fs::remove_all(own, ec);
    });
    // 0711 lets the unprivileged user pass through without listing the contents.
    ASSERT_EQ(::chmod(own.c_str(), 0711), 0); // passable, not readable
    const fs::path tmp = own / "tmp";
    const fs::path base = own / "base";
    const fs::path root = base / "Daderuz" / "tempRecord";
    const fs::path locks = base / "Daderuz" / "tempRecord.locks";
    fs::create_directories(tmp);
    fs::create_directories(root);
    fs::create_directories(locks);
    ::chmod(tmp.c_str(), 0700);
    ::chmod(root.c_str(), 0777); // left open by someone: made private again
    // Another user's folder, which nobody cannot remove.
    test::writeText(root / "2020-01-01 00:00:03" / "theirs.txt", "x");
    // The unprivileged user gets ownership of every folder it must write in.
    for (const fs::path& p : {tmp, base, base / "Daderuz", root, locks})
        ASSERT_EQ(::chown(p.c_str(), kNobody, kNobody), 0);
    std::string out;
    // Reruns this same binary under setpriv as uid and gid 65534 with no extra groups, restricted
    // to the unprivileged test, with its temporary folder and base passed in the environment.
    const int status = test::run("setpriv --reuid=65534 --regid=65534 --clear-groups env TMPDIR='" + tmp.string() +
                                     "' DADERUZ_TEST_CLEANUP_BASE='" + base.string() + "' '" +
                                     QCoreApplication::applicationFilePath().toStdString() +
                                     "' --gtest_filter=ProjectManagerAsNobody.* 2>&1",
                                 &out);
    EXPECT_EQ(status, 0) << out;
    // The child's output must report its one test passed; a skip would pass the status check
    // alone.
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
    EXPECT_TRUE(fs::exists(root / "2020-01-01 00:00:03" / "theirs.txt"));
    struct stat st {};
    ASSERT_EQ(::stat(root.c_str(), &st), 0);
    // The root is owner-only again after the unprivileged clean-up.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}
