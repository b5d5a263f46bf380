// The real executable, launched under the X server with a fresh home.
#include "ArchiveFixture.h"
#include "LaunchRig.h"
#include "app/FileHandOver.h"
#include "base/PartialFileRecord.h"
#include "platform/SecretStore.h"
#include "project/ProjectManager.h"
#include "project/Store.h"
#include "support/MediaCheck.h"
#include "support/OwnXServer.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using daderuz::test::Launch;
using daderuz::test::UserHome;
using daderuz::test::waitFor;

using daderuz::test::kLoginWindow;

// Each test gets a fresh UserHome, so its log, settings, runtime folder and cache start empty, and
// every launch within one test shares them as one user's launches would.
class LaunchFixture : public ::testing::Test {
protected:
    // Each test reads window titles and sizes through xdotool, so the rig check for an X server
    // runs before any launch.
    void SetUp() override { DZ_REQUIRE_RIG(daderuz::test::haveXServer(), "X server"); }

    // Seals a signed-in user with a token into the home, as a login would
    // have (the key in the file the application uses without a Secret Service).
    void storeSignedInUser() const
    {
        // Same .local/share folder as the XDG_DATA_HOME each launch is given, so the sealed user
        // lies where the launched program reads its data.
        const QString data = m_home.path() + QStringLiteral("/.local/share/Daderuz");
        // Settings file under the .config folder that environment() passes as XDG_CONFIG_HOME.
        daderuz::base::UserDefaults defaults(m_home.path() + QStringLiteral("/.config/Daderuz/Daderuz.conf"));
        // A file-based secret store, because environment() points the session bus at a socket that
        // does not exist, so a launch finds no Secret Service; the last path is a folder nothing
        // here reads.
        daderuz::project::Store store(defaults, daderuz::platform::makeFileSecretStore(data + QStringLiteral("/secrets")),
                                      data + QStringLiteral("/unused"));
        // Only the token and uid are filled in; the test needs a user that looks signed in, not a
        // real account.
        daderuz::project::StoredUserInfo user;
        user.token = "stored-token";
        user.uid = 7;
        ASSERT_TRUE(store.setUserInfo(user));
    }

    UserHome m_home;
};

// A plain launch in a fresh home: the start-up line in the log, then exactly the login window.
TEST_F(LaunchFixture, PlainLaunchWritesTheLaunchLineAndShowsTheLoginWindow)
{
    Launch app(m_home);
    // The start-up line is awaited first, so a launch that dies early prints its log rather than
    // an empty window list.
    EXPECT_TRUE(waitFor([&] { return m_home.log().contains(QStringLiteral("[INFO] Application did finish launching")); }))
        << m_home.log().toStdString();
    // The whole list is compared, so an extra window (a start window or a message) fails the check
    // as surely as a missing login window.
    EXPECT_TRUE(waitFor([&] { return app.visibleWindows() == QStringList{kLoginWindow}; }))
        << app.visibleWindows().join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(app.running());
    // A fresh home has no other instance, so the log must never report one.
    EXPECT_FALSE(m_home.log().contains(QStringLiteral("Found existing instance")));
}

// A save killed half way leaves its temporary beside the archive, recorded in
// the home: the next launch removes it, and nothing else there.
TEST_F(LaunchFixture, ALaunchRemovesTheTemporaryOfASaveKilledHalfWay)
{
    // A throwaway folder outside the home holds the archive and its temporary, so only the record
    // in the home's cache links them.
    QTemporaryDir place;
    const std::filesystem::path dir = place.path().toStdString();
    const std::filesystem::path temporary = dir / ".kept.99-0.partial.vorx";
    // The archive beside the temporary; its content is checked at the end to prove the launch
    // removed only the recorded file.
    std::ofstream(dir / "kept.vorx") << "the archive";
    {
        // The child must write its record into the same cache the launch will read, so
        // XDG_CACHE_HOME is set for this scope before fork and the child inherits it.
        const auto sameCache = daderuz::test::setEnvForScope("XDG_CACHE_HOME", m_home.path() + QStringLiteral("/.cache"));
        // A forked writer can die by SIGKILL without running any cleanup, just as a save killed
        // half way would.
        const pid_t writer = ::fork();
        if (writer == 0) {
            // O_EXCL makes the open fail if the file already exists, so the record always
            // describes a file this child created.
            const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            // Records the temporary in the home's cache while its descriptor is open.
            const auto record = daderuz::base::files::PartialFileRecord::make(temporary, fd);
            ::raise(record && ::write(fd, "half", 4) == 4 ? SIGKILL : SIGABRT);
            ::_exit(1);
        }
        // waitpid fills status with how the child ended.
        int status = 0;
        ::waitpid(writer, &status, 0);
        // The child raises SIGKILL only when the record was made and all four bytes were written,
        // and SIGABRT otherwise; only SIGKILL shows the setup worked.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    }
    // The killed child left its temporary behind; without it the launch would have nothing to
    // remove.
    ASSERT_TRUE(std::filesystem::exists(temporary));

    // A plain launch with no arguments; the removal happens at start-up.
    Launch app(m_home);
    // Polls until the temporary disappears; on a timeout the log is printed to show what the
    // launch did.
    EXPECT_TRUE(waitFor([&] { return !std::filesystem::exists(temporary); })) << m_home.log().toStdString();
    // The line is written after the removal: wait for it too.
    EXPECT_TRUE(waitFor([&] { return m_home.log().contains(QStringLiteral("Removed the leftover temporary file")); }))
        << m_home.log().toStdString();
    // The archive beside the temporary keeps its bytes: the launch removes only what the record
    // names.
    EXPECT_EQ(daderuz::test::fileBytes(dir / "kept.vorx"), "the archive");
    EXPECT_TRUE(app.running());
}

// A sealed token with no server to check it against must still leave the user at the login window.
TEST_F(LaunchFixture, AStoredTokenThatCannotBeCheckedYetStillGivesTheLoginWindow)
{
    // The token is sealed before the launch, so the program reads it during start-up.
    storeSignedInUser();
    Launch app(m_home);
    EXPECT_TRUE(waitFor([&] { return app.visibleWindows() == QStringList{kLoginWindow}; }))
        << app.visibleWindows().join(QLatin1Char(',')).toStdString();
    // The stored user must be readable; a message that it cannot be opened would mean the sealing
    // and the program disagree on the key file.
    EXPECT_FALSE(m_home.log().contains(QStringLiteral("cannot be opened"))) << m_home.log().toStdString();
}

TEST_F(LaunchFixture, LaunchWithAnArchiveOpensOnlyItsEditor)
{
    // The archive is built into the home; its name gives the editor's title.
    const QString archive = daderuz::test::makeProjectArchive(m_home.path(), QStringLiteral("Demo"));
    ASSERT_FALSE(archive.isEmpty());
    Launch app(m_home, {archive});
    // Exactly one window, the editor titled with the project name at 1200x800.
    EXPECT_TRUE(waitFor([&] { return app.visibleWindows() == QStringList{QStringLiteral("Demo 1200x800")}; }))
        << app.visibleWindows().join(QLatin1Char(',')).toStdString() << m_home.log().toStdString();
    // A pause of half a second lets a late start window appear before the list is checked again.
    waitFor([] { return false; }, 500);
    EXPECT_EQ(app.visibleWindows(), QStringList{QStringLiteral("Demo 1200x800")}) << "no start window besides";
}

TEST_F(LaunchFixture, AnArchiveLaunchedWhileAnInstanceRunsIsHandedToIt)
{
    // The first instance must be fully up, showing its login window, before the second launch, or
    // the second might not find it.
    Launch first(m_home);
    ASSERT_TRUE(waitFor([&] { return first.visibleWindows() == QStringList{kLoginWindow}; }));
    const QString archive = daderuz::test::makeProjectArchive(m_home.path(), QStringLiteral("Handed"));
    ASSERT_FALSE(archive.isEmpty());

    // The second launch gets the archive as an argument and should pass it to the first instance.
    Launch second(m_home, {archive});
    // The second process must exit on its own, having handed the archive over.
    ASSERT_TRUE(second.waitForExit(daderuz::test::kWaitLimitMs));
    EXPECT_EQ(second.exitCode(), 0);
    // The editor opens in the first instance, which keeps running.
    EXPECT_TRUE(waitFor([&] { return first.visibleWindows().contains(QStringLiteral("Handed 1200x800")); }))
        << first.visibleWindows().join(QLatin1Char(',')).toStdString() << m_home.log().toStdString();
    // One start-up line in the shared log shows the second launch never started a second program.
    EXPECT_EQ(m_home.log().count(QStringLiteral("Application did finish launching")), 1);
}

TEST_F(LaunchFixture, AFailedOpenAtTheFirstLaunchLogsItsLineTellsTheUserAndLeavesNoFolder)
{
    // An archive of stray files without a description.
    const QString strays = m_home.path() + QStringLiteral("/strays");
    // A folder holding only a stray movie file, packed below into an archive that has no project
    // description.
    QDir().mkpath(strays);
    QFile stray(strays + QStringLiteral("/recorded_output.mp4"));
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly) && stray.write("not a movie") > 0);
    stray.close();
    const QString noDescription = m_home.path() + QStringLiteral("/no-description.vorx");
    ASSERT_TRUE(daderuz::project::ProjectManager::shared().createArchive(strays.toStdString(),
                                                                         noDescription.toStdString()));
    // Three ways to fail: an archive that cannot be read, a path with no file, and an archive with
    // no description.
    const struct {
        const char* what;
        QString archive;
    } cases[] = {{"broken", daderuz::test::makeCorruptArchive(m_home.path())},
                 {"missing", m_home.path() + QStringLiteral("/missing.vorx")},
                 {"no description", noDescription}};
    // Working folder for opened projects in the home's cache; after a failed open it must stay
    // empty.
    const QDir root(m_home.path() + QStringLiteral("/.cache/Daderuz/tempRecord"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Launches share the home's log, so each case counts the error lines already there and
        // waits for exactly one more.
        const int failuresBefore = m_home.log().count(QStringLiteral("[ERROR] Failed to open kemo file: "));
        Launch app(m_home, {c.archive});
        EXPECT_TRUE(waitFor([&] {
            return m_home.log().count(QStringLiteral("[ERROR] Failed to open kemo file: ")) == failuresBefore + 1;
        })) << m_home.log().toStdString();
        // The only window is the message (titled as the menu's "Open Project").
        const auto onlyTheMessage = [&] {
            const QStringList shown = app.visibleWindows();
            // The message's title is the menu's Open Project title in whichever language the
            // interface uses; it must be the only window.
            return shown.size() == 1 && (shown[0].startsWith(QStringLiteral("Open Project ")) ||
                                         shown[0].startsWith(QString::fromUtf8("打开项目 ")) ||
                                         shown[0].startsWith(QString::fromUtf8("開啟專案 ")));
        };
        EXPECT_TRUE(waitFor(onlyTheMessage)) << app.visibleWindows().join(QLatin1Char(',')).toStdString();
        // A short pause before checking the program, so a crash just after the message is still
        // caught.
        waitFor([] { return false; }, 300);
        EXPECT_TRUE(app.running());
        // A failed open must leave no folder behind in the working folder.
        EXPECT_TRUE(root.entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty())
            << root.entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(QLatin1Char(',')).toStdString();
    }
}

TEST_F(LaunchFixture, ASecondPlainLaunchHandsOverButACopyOfTheProgramRunsBeside)
{
    QElapsedTimer launching;
    launching.start();
    Launch first(m_home);
    ASSERT_TRUE(waitFor([&] { return first.visibleWindows() == QStringList{kLoginWindow}; }));
    // Kept only for the failure message below, which the sanitizer build leaves out.
    [[maybe_unused]] const qint64 firstLaunchMs = launching.elapsed();

    // The same program again: the running instance takes over, as when it is
    // clicked, at once; one left without an answer would wait out the
    // hand-over's time limit.
    launching.restart();
    // A plain launch of the same executable while the first one runs.
    Launch second(m_home);
    // A third of the wait limit: a second launch that has to wait out the hand-over's time limit
    // would show up as a slow exit here.
    ASSERT_TRUE(second.waitForExit(daderuz::test::kWaitLimitMs / 3));
    EXPECT_EQ(second.exitCode(), 0);
    [[maybe_unused]] const qint64 secondLaunchMs = launching.elapsed();
#if !defined(__SANITIZE_ADDRESS__) // there, starting the program alone takes longer than the limit
    // The hand-over must finish before its own time-out, so a running instance that did not answer
    // would fail this check.
    EXPECT_LT(secondLaunchMs, daderuz::app::FileHandOver::kTimeoutMs)
        << "the second launch ended after " << secondLaunchMs << " ms, the first one showed its window after "
        << firstLaunchMs << " ms; an unanswered hand-over gives up after " << daderuz::app::FileHandOver::kTimeoutMs
        << " ms";
#endif
    // The first instance logs that a launch was handed over to it.
    EXPECT_TRUE(waitFor([&] { return m_home.log().contains(QStringLiteral("handed over to this instance")); }))
        << m_home.log().toStdString();
    // A plain hand-over opens no new window: the first instance still shows only its login window.
    EXPECT_EQ(first.visibleWindows(), QStringList{kLoginWindow});
    // One start-up line means one status item.
    EXPECT_EQ(m_home.log().count(QStringLiteral("Application did finish launching")), 1) << "one status item";
    EXPECT_TRUE(first.running());

    // Another copy of the program is another program: it runs beside the first.
    const QString copy = m_home.path() + QStringLiteral("/copy/daderuz");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(copy).absolutePath()));
    // A copy of the executable at another path, launched with the same home.
    ASSERT_TRUE(QFile::copy(QStringLiteral(DADERUZ_EXECUTABLE), copy));
    Launch other(m_home, {}, copy);
    // The copy notices the running instance but keeps starting anyway.
    EXPECT_TRUE(waitFor([&] { return m_home.log().contains(QStringLiteral("[INFO] Found existing instance of the application")); }))
        << m_home.log().toStdString();
    // Two start-up lines: the copy ran to the end of its start-up beside the first.
    EXPECT_TRUE(waitFor([&] { return m_home.log().count(QStringLiteral("Application did finish launching")) == 2; }));
    EXPECT_TRUE(first.running());
    EXPECT_TRUE(other.running());
}

TEST_F(LaunchFixture, SigtermQuitsInOrderAsTheStatusMenusQuitDoes)
{
    Launch app(m_home);
    ASSERT_TRUE(waitFor([&] { return app.visibleWindows() == QStringList{kLoginWindow}; }));
    // SIGTERM (signal 15) sent as a shell's kill would send it.
    ASSERT_EQ(::kill(static_cast<pid_t>(app.pid()), SIGTERM), 0);
    EXPECT_TRUE(app.waitForExit(5000));
    // Exit code 0 shows a normal quit, not death by the signal.
    EXPECT_EQ(app.exitCode(), 0);
    // The log line shows the program handled the signal itself.
    EXPECT_TRUE(m_home.log().contains(QStringLiteral("Quitting on signal 15"))) << m_home.log().toStdString();
}

TEST_F(LaunchFixture, AProjectNameOfMegabytesIsShownCutAndTheProgramLives)
{
    // Megabytes, within the description's read cap (a larger one is refused).
    const QString name = QStringLiteral("N").repeated(4 << 20);
    // The archive file is named after the first 16 characters, while the project inside carries
    // the full name.
    const QString archive = daderuz::test::makeProjectArchive(m_home.path(), name.left(16), name);
    ASSERT_FALSE(archive.isEmpty());
    Launch app(m_home, {archive});
    // The title is cut to 255 N characters followed by an ellipsis (U+2026), then the usual
    // geometry.
    const QString shown = QStringLiteral("N").repeated(255) + QChar(0x2026) + QStringLiteral(" 1200x800");
    EXPECT_TRUE(waitFor([&] { return app.visibleWindows() == QStringList{shown}; }))
        << app.visibleWindows().join(QLatin1Char(',')).left(600).toStdString();
    // Half a second more, to catch a crash while the overlong title is laid out and painted.
    waitFor([] { return false; }, 500);
    EXPECT_TRUE(app.running());
}

TEST_F(LaunchFixture, QuitFromTheStatusMenuEndsTheProgramWithAnEditorOpen)
{
    QString error;
    // A separate X server, so the tray host below does not change the display the other tests use.
    const auto x = daderuz::test::OwnXServer::start({}, &error);
    DZ_REQUIRE_RIG(x, "Xvfb: " + error.toStdString());
    // Launches and xdotool calls from here on use this server while onIt lives.
    const auto onIt = x->useInThisProcess();
    // trayer acts as the tray host, giving the status item a place to embed.
    auto tray = x->startProcess({QStringLiteral("trayer"), QStringLiteral("--edge"), QStringLiteral("top"),
                                 QStringLiteral("--align"), QStringLiteral("right"), QStringLiteral("--widthtype"),
                                 QStringLiteral("request"), QStringLiteral("--height"), QStringLiteral("24")});
    DZ_REQUIRE_RIG(tray, "trayer");
    // Half a second for the tray to come up before the program looks for it.
    waitFor([] { return false; }, 500);

    const QString archive = daderuz::test::makeProjectArchive(m_home.path(), QStringLiteral("Demo"));
    ASSERT_FALSE(archive.isEmpty());
    QElapsedTimer opening;
    opening.start();
    Launch app(m_home, {archive});
    ASSERT_TRUE(waitFor([&] { return app.visibleWindows().contains(QStringLiteral("Demo 1200x800")); }))
        << app.visibleWindows().join(QLatin1Char(',')).toStdString() << m_home.log().toStdString();
    // How long it took to launch into the editor; this scales both limits below.
    const qint64 openingMs = opening.elapsed();

    // The status item: the process's small window embedded in the tray.
    QString item;
    ASSERT_TRUE(waitFor([&] {
        for (const QString& w : app.windows()) {
            // Each entry is "id WxH"; section 1 is the geometry, split into width and height.
            const QStringList size = w.section(QLatin1Char(' '), 1).split(QLatin1Char('x'));
            // Between 1 and 32 pixels wide and at most 32 high marks the embedded status item; the
            // last such window found wins.
            if (size.size() == 2 && size[0].toInt() > 0 && size[0].toInt() <= 32 && size[1].toInt() <= 32)
                item = w.section(QLatin1Char(' '), 0, 0);
        }
        return !item.isEmpty();
    })) << app.windows().join(QLatin1Char(',')).toStdString();

    // As a user does: the item's menu, then its quit entry.
    ASSERT_EQ(daderuz::test::run("xdotool mousemove --window " + item.toStdString() + " 10 10 click 3"), 0);
    waitFor([] { return false; }, 500);
    QElapsedTimer quitting;
    quitting.start();
    // With the menu open, Up lands on the last entry, which is quit, and Return chooses it.
    ASSERT_EQ(daderuz::test::run("xdotool key Up Return"), 0); // quit is the last entry
    // Waits as long as this machine took to open the editor (a sanitizer
    // build is that much slower), and judges the time below.
    EXPECT_TRUE(app.waitForExit(static_cast<int>(std::max<qint64>(5000, 2 * openingMs)))) << m_home.log().toStdString();
    // Nothing is left to wait for: the quit takes no longer than two seconds,
    // or than this machine took to open the editor.
    const qint64 quitMs = quitting.elapsed();
    // The same 4000 ms opening gives a limit of max(2000, 4000) = 4000 ms for the quit.
    EXPECT_LT(quitMs, std::max<qint64>(2000, openingMs))
        << "the quit took " << quitMs << " ms; launching into the editor took " << openingMs << " ms\n"
        << m_home.log().right(4000).toStdString();
    EXPECT_EQ(app.exitCode(), 0);
}

} // namespace

// Crafted archives handed over to a running instance, one after another:
// each ends in a clear error (the failed-open line, nothing opened) or in an
// editor, and after each the instance still lives and opens the next
// archive handed over.
TEST_F(LaunchFixture, HostileArchivesHandedOverEndInAnErrorOrAnOpenAndTheInstanceLives)
{
    // The instance that receives every crafted archive; it must outlive all of them.
    Launch first(m_home);
    ASSERT_TRUE(waitFor([&] { return first.visibleWindows() == QStringList{kLoginWindow}; }));
    const QString work = m_home.path() + QStringLiteral("/crafted");
    // Writes the text exactly as given, with no JSON library to reject or reformat it.
    const auto write = [](const std::filesystem::path& file, const std::string& text) {
        QFile f(QString::fromStdString(file.string()));
        return f.open(QIODevice::WriteOnly) && f.write(text.data(), qint64(text.size())) == qint64(text.size());
    };
    // deep(3) gives "[[[]]]": levels of empty nested arrays.
    const auto deep = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    // A folder as makeProjectArchive packs it, changed by `craft`, packed by
    // tar (which can write sparse members).
    const auto archive = [&](const QString& name, const std::function<bool(const std::filesystem::path&)>& craft) {
        const QString packed = daderuz::test::makeProjectArchive(work, name);
        const std::filesystem::path folder = (work + QStringLiteral("/src/") + name).toStdString();
        if (packed.isEmpty() || !craft(folder))
            return QString();
        // ls -A also lists hidden files, and members are named without a leading "./"; --sparse
        // lets a sparse file be stored as a sparse member.
        const std::string command = "tar --sparse --format=pax -cf '" + packed.toStdString() + "' -C '" +
                                    folder.string() + "' $(ls -A '" + folder.string() + "')";
        return daderuz::test::run(command) == 0 ? packed : QString();
    };
    // refused logs an error and opens nothing; untitled opens an editor with the default title;
    // opens opens an editor under the title given in detail.
    enum class Outcome { refused, untitled, opens };
    const struct {
        const char* what;
        QString archive;
        Outcome outcome;
        QString detail; // the window that opens, or the reason of a refusal
    } cases[] = {
        {"description nesting 100,000 deep",
         archive(QStringLiteral("DeepDescription"),
                 [&](const auto& f) {
                     // A description otherwise valid, with scene_config nested 100,000 levels
                     // deep.
                     return write(f / "project.json", R"({"name": "DeepDescription", "recording_date": )"
                                                      R"("2025-01-31T09:05:07Z", "scene_config": )" +
                                                          deep(100000) + "}");
                 }),
         Outcome::untitled},
        {"event file nesting 100,000 deep",
         archive(QStringLiteral("DeepEvents"),
                 [&](const auto& f) { return write(f / "recorded_output_mouse.json", deep(100000)); }),
         Outcome::opens, QStringLiteral("DeepEvents 1200x800")},
        {"a sparse 30 GB member",
         archive(QStringLiteral("Sparse"),
                 [](const auto& f) {
                     // truncate makes a 30 GB file that takes almost no disk, which tar then
                     // stores as a sparse member.
                     return daderuz::test::run("truncate -s 30G '" + (f / "recorded_output_camera.mp4").string() +
                                               "'") == 0;
                 }),
         Outcome::refused, QStringLiteral("Refusing a sparse member")},
        {"100,000 members",
         archive(QStringLiteral("Crowded"),
                 [](const auto& f) {
                     // 100,000 empty files, far over the 5000-member limit the refusal names.
                     std::filesystem::create_directories(f / "many");
                     for (int i = 0; i < 100000; ++i)
                         if (!QFile(QString::fromStdString((f / "many" / std::to_string(i)).string()))
                                  .open(QIODevice::WriteOnly))
                             return false;
                     return true;
                 }),
         Outcome::refused, QStringLiteral("Refusing an archive of more than 5000 members")},
        {"a 17 MB name (beyond the description's read cap)",
         archive(QStringLiteral("Huge"),
                 [&](const auto& f) {
                     // 17 << 20 is 17,825,792 characters of name, beyond the read cap, so the
                     // description is not read.
                     return write(f / "project.json", R"({"name": ")" + std::string(17 << 20, 'N') +
                                                          R"(", "recording_date": "2025-01-31T09:05:07Z", )"
                                                          R"("scene_config": {}})");
                 }),
         Outcome::untitled},
        {"a date of the year 10000",
         archive(QStringLiteral("Year10000"),
                 [&](const auto& f) {
                     QFile file(QString::fromStdString((f / "project.json").string()));
                     if (!file.open(QIODevice::ReadOnly))
                         return false;
                     QString text = QString::fromUtf8(file.readAll());
                     file.close();
                     // Only the date text is replaced, so every other field stays valid and the
                     // outcome turns on the date alone.
                     text.replace(QStringLiteral("2025-01-31T09:05:07Z"), QStringLiteral("9999-12-31T23:59:59-23:59"));
                     return write(f / "project.json", text.toStdString());
                 }),
         Outcome::untitled},
    };
    // The title of an editor opened without a readable description.
    const QString untitled = QString::fromUtf8("未命名 1200x800");
    const QString failed = QStringLiteral("[ERROR] Failed to open kemo file: ");
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.archive.isEmpty());
        // The shared log keeps lines from earlier rounds, so refusals are counted against this
        // round's starting count.
        const int failuresBefore = m_home.log().count(failed);
        // Each crafted archive goes through a hand-over; the launch that hands it over never
        // parses it.
        Launch handing(m_home, {c.archive});
        ASSERT_TRUE(handing.waitForExit(daderuz::test::kWaitLimitMs));
        // Whatever the archive holds, the handing launch exits 0 once it has handed the archive
        // over.
        EXPECT_EQ(handing.exitCode(), 0) << "handed over";
        switch (c.outcome) {
        case Outcome::refused:
            EXPECT_TRUE(waitFor([&] { return m_home.log().count(failed) == failuresBefore + 1; }))
                << m_home.log().right(2000).toStdString();
            EXPECT_TRUE(m_home.log().contains(c.detail)) << m_home.log().right(2000).toStdString();
            break;
        case Outcome::untitled:
            EXPECT_TRUE(waitFor([&] { return first.visibleWindows().contains(untitled); }))
                << first.visibleWindows().join(QLatin1Char(',')).left(600).toStdString();
            break;
        case Outcome::opens:
            EXPECT_TRUE(waitFor([&] { return first.visibleWindows().contains(c.detail); }))
                << first.visibleWindows().join(QLatin1Char(',')).left(600).toStdString();
            break;
        }
        // Still alive, still taking hand-overs.
        const QString next = QStringLiteral("After%1").arg(++round);
        const QString valid = daderuz::test::makeProjectArchive(work, next);
        ASSERT_FALSE(valid.isEmpty());
        // A valid archive handed over right after the crafted one shows the instance still answers
        // and opens projects.
        Launch again(m_home, {valid});
        ASSERT_TRUE(again.waitForExit(daderuz::test::kWaitLimitMs));
        EXPECT_TRUE(waitFor([&] { return first.visibleWindows().contains(next + QStringLiteral(" 1200x800")); }))
            << first.visibleWindows().join(QLatin1Char(',')).left(600).toStdString() << m_home.log().right(2000).toStdString();
        ASSERT_TRUE(first.running());
    }
    // A single start-up line over all rounds: no handing launch ever started an instance of its
    // own.
    EXPECT_EQ(m_home.log().count(QStringLiteral("Application did finish launching")), 1) << "one instance throughout";
}
