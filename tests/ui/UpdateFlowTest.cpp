// The whole update flow against a loopback HTTPS feed: the controller, the
// driver, the updater, the real update window and the project archive's
// secure unpacking, installing into a temporary application folder whose
// program is a stand-in script.
#include "HttpsFeedServer.h"
#include "base/EventPump.h"
#include "base/SettingsKeys.h"
#include "base/UserDefaults.h"
#include "platform/update/FeedUpdater.h"
#include "platform/update/UpdateFiles.h"
#include "project/LanguageManager.h"
#include "project/ProjectArchive.h"
#include "shell/UpdateController.h"
#include "support/TestEnv.h"
#include "ui/update/UpdateNotificationWindow.h"

#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace {

namespace fs = std::filesystem;
using daderuz::platform::UpdateChoice;
using daderuz::platform::update::FeedUpdater;
using daderuz::shell::CustomUserDriver;
using daderuz::shell::UpdateController;
using daderuz::test::HttpsFeedServer;
using daderuz::test::pumpUntil;
using daderuz::ui::UpdateNotificationWindow;
using Result = UpdateController::UpdateCheckResult;

// Both paths are routes on the loopback server. The feed at kFeed names the archive by the URL of
// kArchive, so every test that calls offer() serves both.
const QString kFeed = QStringLiteral("/feed.json");
const QString kArchive = QStringLiteral("/Daderuz-2.0.0.tar");

// The real window, with every state it was asked to show written down.
class SpyWindow final : public daderuz::shell::UpdateWindow {
public:
    // Each override appends a state name to log and then forwards the call to the real window.
    // Tests can then check the order of requested states and also click the real buttons.
    void showChecking(std::function<void()> cancel) override
    {
        log << QStringLiteral("checking");
        real.showChecking(std::move(cancel));
    }
    void showUpdateAvailable(bool ready, Answer completion) override
    {
        // The bool goes through arg as a number, so a ready update logs "available:1".
        // InstallOnNextLaunch waits for exactly that entry.
        log << QStringLiteral("available:%1").arg(ready);
        real.showUpdateAvailable(ready, std::move(completion));
    }
    void showDownloading(double percent) override
    {
        log << QStringLiteral("downloading");
        // Every reported percentage is kept in order, so the install test can check that the
        // values start at 0, only rise and end at 100.
        percents.push_back(percent);
        real.showDownloading(percent);
    }
    void showReadyToInstall(std::function<void()> completion) override
    {
        log << QStringLiteral("ready");
        real.showReadyToInstall(std::move(completion));
    }
    void showUpToDate() override
    {
        log << QStringLiteral("upToDate");
        real.showUpToDate();
    }
    void showError(const QString& description) override
    {
        log << QStringLiteral("error");
        // The description is kept apart from the log because the error cases check that it
        // contains their expected reason.
        errors << description;
        real.showError(description);
    }
    // Placement is only forwarded, never logged, because no test asserts on it.
    void moveToCenter(daderuz::platform::DisplayId id) override { real.moveToCenter(id); }
    void closeWindow() override
    {
        log << QStringLiteral("close");
        real.closeWindow();
    }

    // The spy owns this window, and button() searches its buttons() for visible titles.
    UpdateNotificationWindow real;
    QStringList log;
    QStringList errors;
    std::vector<double> percents;
};

using Snapshot = std::map<QString, std::pair<QByteArray, QFile::Permissions>>;

// Maps each entry's path below folder to its bytes and permissions. The result goes through all
// subfolders and includes hidden and system entries. The key keeps the leading slash, as in
// "/share/data.bin", so snapshots of two different folders compare equal when their trees match.
// Equality therefore proves that both the contents and the modes are the same.
Snapshot snapshot(const fs::path& folder)
{
    Snapshot out;
    const QString root = QString::fromStdString(folder.string());
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        QByteArray content = QByteArray("<folder>");
        // Folders, and any file that cannot be opened, keep the "<folder>" marker instead of
        // bytes.
        if (it.fileInfo().isFile() && f.open(QIODevice::ReadOnly))
            content = f.readAll();
        out[path.mid(root.size())] = {content, QFile::permissions(path)};
    }
    return out;
}

class UpdateFlow : public ::testing::Test {
protected:
    // The flow drives the real update window, so it needs an X server on the xcb platform.
    void SetUp() override
    {
        DZ_REQUIRE_RIG(daderuz::test::haveXServer() && QGuiApplication::platformName() == QLatin1String("xcb"),
                       "X server");
        ASSERT_TRUE(m_dir.isValid());
        // English is chosen so that the titles searched for, such as "Install Now" and "Already Up
        // to Date", match the window's text.
        daderuz::project::LanguageManager::shared().setSelectedLanguage(daderuz::project::AppLanguage::english);
        m_server = std::make_unique<HttpsFeedServer>(m_dir.path());
        ASSERT_TRUE(m_server->ok()) << "the openssl command and a loopback port are needed";

        // Creates an Ed25519 key pair with the openssl command. The public half is exported as
        // DER.
        const std::string key = path("sign.pem");
        ASSERT_EQ(daderuz::test::run("openssl genpkey -algorithm ed25519 -out '" + key + "' && openssl pkey -in '" +
                                     key + "' -pubout -outform DER -out '" + path("sign.der") + "'"),
                  0);
        // A DER Ed25519 public key ends with the 32 raw key bytes, so right(32) gives the raw key
        // that the updater is given.
        m_publicKey = read(path("sign.der")).right(32);
        ASSERT_EQ(m_publicKey.size(), 32);

        // Version 1.0.0 goes into apps/Daderuz and its snapshot is kept. Later tests compare
        // against it to show that a failed or deferred update left the folder unchanged.
        m_install = fs::path(path("apps")) / "Daderuz";
        makeVersion(m_install, "1.0.0");
        m_installed = snapshot(m_install);
        m_newVersion = fs::path(path("build")) / "Daderuz";
        makeVersion(m_newVersion, "2.0.0");
        ASSERT_TRUE(daderuz::project::ProjectArchive::pack(m_newVersion, path("good.tar")));

        // Every window the driver creates is a SpyWindow. m_spy points at the most recent one,
        // while the returned unique_ptr hands ownership to the driver.
        CustomUserDriver::setWindowFactory([this] {
            auto spy = std::make_unique<SpyWindow>();
            m_spy = spy.get();
            return spy;
        });
        // The controller gets a factory that builds the FeedUpdater once it has the driver. The
        // updater points at the loopback feed, the 1.0.0 install folder and the test's key.
        m_controller = std::make_unique<UpdateController>([this](CustomUserDriver& driver) {
            FeedUpdater::Options o;
            o.feedUrl = QUrl(m_server->url(kFeed));
            o.publicKey = m_publicKey;
            o.currentVersion = QStringLiteral("1.0.0");
            o.installFolder = m_install;
            o.executable = QStringLiteral("daderuz");
            o.unpack = [](const fs::path& a, const fs::path& f) { return daderuz::project::ProjectArchive::unpack(a, f); };
            // The program path is recorded before the detached start, and the started script then
            // writes its version to ran.txt.
            o.relaunch = [this](const QString& program, const QStringList& arguments) {
                m_relaunches.push_back(program);
                return QProcess::startDetached(program, arguments);
            };
            // Only counts the calls, so the test process keeps running after a restart.
            o.quit = [this] { ++m_quits; };
            o.extraCaCertificates = m_server->certificates(); // trusted here only
            return std::make_unique<FeedUpdater>(std::move(o), driver);
        });
        // Reads m_recording on each call, so a test can switch recording on or off between checks.
        m_controller->setRecordingTest([this] { return m_recording; });
    }

    // The controller goes first, while the factory is still set. The factory captures this, so it
    // is then cleared to keep later tests from calling into a destroyed fixture.
    void TearDown() override
    {
        m_controller.reset();
        CustomUserDriver::setWindowFactory({});
    }

    std::string path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)).toStdString(); }

    static QByteArray read(const std::string& file)
    {
        QFile f(QString::fromStdString(file));
        // A file that cannot be opened reads as an empty array, for example a signature that
        // openssl failed to write.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // An application folder: the stand-in program (which writes its version
    // to ran.txt when started) and some data.
    void makeVersion(const fs::path& folder, const char* version)
    {
        fs::create_directories(folder / "share");
        // The file is the executable named in the updater's options; the relaunch test expects
        // install/daderuz.
        const std::string program = folder / "daderuz";
        QFile script(QString::fromStdString(program));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // For version "2.0.0" run with no arguments, the script writes "2.0.0 \n" to ran.txt. The
        // relaunch tests wait for exactly that.
        script.write(QByteArray("#!/bin/sh\necho \"") + version + " $*\" > '" + QByteArray::fromStdString(path("ran.txt")) +
                     "'\n");
        script.close();
        // Gives mode 0750. Snapshots compare permissions, so the swapped folder must carry the
        // same modes as the build.
        fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
        QFile data(QString::fromStdString((folder / "share" / "data.bin").string()));
        ASSERT_TRUE(data.open(QIODevice::WriteOnly));
        // Writes 160 KiB of bytes, which makes the archive larger than the 100 KiB cut in the
        // truncated-download case and long enough for several progress reports.
        QByteArray bytes(160 * 1024, '\0');
        // The seed is the version's length. "1.0.0" and "2.0.0" both have 5 characters, so
        // data.bin is the same in both folders and only the script differs.
        QRandomGenerator generator(std::strlen(version));
        for (char& c : bytes)
            c = static_cast<char>(generator.bounded(256));
        data.write(bytes);
    }

    // Signs the file's raw bytes with the private key into file.sig and returns them. EXPECT is
    // used because gtest's ASSERT only works in void functions.
    QByteArray sign(const std::string& file)
    {
        const std::string signature = file + ".sig";
        EXPECT_EQ(daderuz::test::run("openssl pkeyutl -sign -rawin -inkey '" + path("sign.pem") + "' -in '" + file +
                                     "' -out '" + signature + "'"),
                  0);
        return read(signature);
    }

    // The feed offers `version`; the archive served is `archive`, announced
    // with `size` bytes (its own size when -1) and `signature`.
    void offer(const char* version, const std::string& archive, const QByteArray& signature, qsizetype cutAfter = -1,
               bool holdFeed = false)
    {
        // The feed announces the archive's real size and its base64 signature. Passing a signature
        // of other bytes is how a bad signature is served.
        const QByteArray body = read(archive);
        const QJsonObject feed{{QStringLiteral("version"), QString::fromLatin1(version)},
                               {QStringLiteral("url"), m_server->url(kArchive)},
                               {QStringLiteral("size"), body.size()},
                               {QStringLiteral("signature"), QString::fromLatin1(signature.toBase64())}};
        // The third field holds the feed's answer until release() when holdFeed is set. The
        // archive route may instead be cut after cutAfter bytes, with -1 serving all of it.
        m_server->setRoute(kFeed, {QJsonDocument(feed).toJson(), -1, holdFeed});
        m_server->setRoute(kArchive, {body, cutAfter, false});
    }

    // Starts a background or user check and pumps events for up to 15 s. It returns nullopt if the
    // completion never ran.
    std::optional<Result> check(bool background)
    {
        std::optional<Result> result;
        const auto done = [&result](const Result& r) { result = r; };
        background ? m_controller->checkForUpdatesInBackground(done) : m_controller->checkForUpdates(done);
        pumpUntil([&] { return result.has_value(); }, 15000);
        return result;
    }

    // Pumps until the latest spy window shows a visible button with exactly this title. When none
    // appears before pumpUntil gives up, the result is null.
    QPushButton* button(const QString& title)
    {
        QPushButton* found = nullptr;
        pumpUntil([&] {
            if (m_spy)
                for (QPushButton* b : m_spy->real.buttons())
                    if (b->text() == title && b->isVisible())
                        found = b;
            return found != nullptr;
        });
        return found;
    }

    // Checks whether the state was logged at any time since the log was last cleared. The error
    // cases clear it before each run.
    bool waitForState(const QString& state)
    {
        return pumpUntil([&] { return m_spy && m_spy->log.contains(state); }, 15000);
    }

    // Holds everything the tests create: keys, archives, apps, build, ran.txt and the server's
    // files.
    QTemporaryDir m_dir;
    std::unique_ptr<HttpsFeedServer> m_server;
    QByteArray m_publicKey;
    fs::path m_install;
    fs::path m_newVersion;
    Snapshot m_installed;
    std::unique_ptr<UpdateController> m_controller;
    // Stays null until the first window is made, which is why tests write !m_spy || ... after
    // silent checks.
    SpyWindow* m_spy = nullptr;
    std::vector<QString> m_relaunches;
    int m_quits = 0;
    bool m_recording = false;
};

// The feed offers the installed version, so no check finds an update.
TEST_F(UpdateFlow, WithoutANewerVersionABackgroundCheckShowsNothingAndAUserCheckShowsUpToDate)
{
    offer("1.0.0", path("good.tar"), sign(path("good.tar")));
    const auto background = check(true);
    ASSERT_TRUE(background);
    EXPECT_EQ(background->kind, Result::Kind::noUpdateAvailable);
    // A background check that finds nothing may never create a window at all.
    EXPECT_TRUE(!m_spy || (!m_spy->real.isVisible() && !m_spy->log.contains(QStringLiteral("checking"))));

    // Two user checks at once: the second joins the first, both are answered.
    std::vector<Result> results;
    m_controller->checkForUpdates([&](const Result& r) { results.push_back(r); });
    m_controller->checkForUpdates([&](const Result& r) { results.push_back(r); });
    ASSERT_TRUE(pumpUntil([&] { return results.size() == 2; }));
    for (const Result& r : results)
        EXPECT_EQ(r.kind, Result::Kind::noUpdateAvailable);
    // There is one request for the background check and one shared by the two joined user checks.
    EXPECT_EQ(m_server->requests(kFeed), 2);
    ASSERT_TRUE(m_spy);
    EXPECT_TRUE(m_spy->log.contains(QStringLiteral("checking")));
    ASSERT_TRUE(pumpUntil([&] { return m_spy->real.titleLabel()->text() == QStringLiteral("Already Up to Date"); }));
    EXPECT_TRUE(m_spy->real.isVisible());
    EXPECT_FALSE(m_controller->isUpdateAvailable());
}

// The held feed keeps the background check running, so the user check arrives while it is still in
// flight.
TEST_F(UpdateFlow, AUserCheckJoiningABackgroundCheckShowsTheRestOfIt)
{
    offer("1.0.0", path("good.tar"), sign(path("good.tar")), -1, true);
    std::vector<Result> results;
    m_controller->checkForUpdatesInBackground([&](const Result& r) { results.push_back(r); });
    ASSERT_TRUE(pumpUntil([&] { return m_server->requests(kFeed) == 1; }));
    EXPECT_TRUE(!m_spy || !m_spy->real.isVisible()) << "the background check shows no checking state";

    m_controller->checkForUpdates([&](const Result& r) { results.push_back(r); });
    ASSERT_TRUE(button(QStringLiteral("Cancel"))) << "the user sees the check that runs";
    m_server->release(kFeed);
    ASSERT_TRUE(pumpUntil([&] { return results.size() == 2; }));
    for (const Result& r : results)
        EXPECT_EQ(r.kind, Result::Kind::noUpdateAvailable);
    // There is still a single feed request, which shows that the user check joined the running one
    // instead of starting its own.
    EXPECT_EQ(m_server->requests(kFeed), 1);
    ASSERT_TRUE(pumpUntil([&] { return m_spy->real.titleLabel()->text() == QStringLiteral("Already Up to Date"); }));
}

// The controller is destroyed before the event loop runs once. The pending caller is still
// answered, with an error with empty domain and code -1, and no feed request is made.
TEST_F(UpdateFlow, AControllerGoneBeforeItsBackgroundCheckAnswersWithAnError)
{
    std::optional<Result> result;
    m_controller->checkForUpdatesInBackground([&](const Result& r) { result = r; });
    m_controller.reset();
    ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->kind, Result::Kind::error);
    EXPECT_EQ(result->error.domain, "");
    EXPECT_EQ(result->error.code, -1);
    EXPECT_EQ(m_server->requests(kFeed), 0);
}

TEST_F(UpdateFlow, CancellingTheCheckAnswersItsCaller)
{
    offer("2.0.0", path("good.tar"), sign(path("good.tar")), -1, true);
    std::optional<Result> result;
    m_controller->checkForUpdates([&](const Result& r) { result = r; });
    QPushButton* cancel = button(QStringLiteral("Cancel"));
    ASSERT_TRUE(cancel);
    // Cancel is clicked only once the held feed request has reached the server, so a response is
    // really pending.
    ASSERT_TRUE(pumpUntil([&] { return m_server->requests(kFeed) == 1; }));
    cancel->click();
    ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->kind, Result::Kind::error);
    EXPECT_EQ(result->error.code, daderuz::platform::update::kCancelled);
    EXPECT_FALSE(m_spy->real.isVisible());
    m_server->release(kFeed);
    // Pumps for 100 ms so that the released feed answer can arrive and be ignored.
    pumpUntil([] { return false; }, 100);
    EXPECT_FALSE(m_spy->log.contains(QStringLiteral("error"))) << "a late feed after the cancel shows nothing";
}

TEST_F(UpdateFlow, AnUpdateFoundWhileRecordingShowsNothingIsDismissedAndStillReported)
{
    offer("2.0.0", path("good.tar"), sign(path("good.tar")));
    m_recording = true;
    const auto result = check(true);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->kind, Result::Kind::updateAvailable);
    EXPECT_TRUE(m_controller->isUpdateAvailable());
    // Gives the window 200 ms to appear, so the next check sees any window that would have been
    // shown.
    pumpUntil([] { return false; }, 200);
    EXPECT_TRUE(!m_spy || !m_spy->real.isVisible());
    EXPECT_EQ(m_controller->userDriver().notificationWindow(), nullptr);
    EXPECT_EQ(m_server->requests(kArchive), 0) << "dismissed: nothing downloaded";

    // The prompt was answered: the next check starts afresh, and the flag stays.
    m_recording = false;
    const auto again = check(false);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->kind, Result::Kind::updateAvailable);
    EXPECT_TRUE(button(QStringLiteral("Install Now")));
    EXPECT_TRUE(m_controller->isUpdateAvailable());
}

TEST_F(UpdateFlow, ClosingTheWindowWithAnOpenPromptDismissesIt)
{
    offer("2.0.0", path("good.tar"), sign(path("good.tar")));
    ASSERT_TRUE(check(false));
    ASSERT_TRUE(button(QStringLiteral("Install Now")));
    m_controller->closeWindow(); // the main window left the screen
    EXPECT_EQ(m_controller->userDriver().notificationWindow(), nullptr);

    // The updater is free again: the next check asks the feed and prompts anew.
    m_spy = nullptr;
    const auto again = check(false);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->kind, Result::Kind::updateAvailable);
    // Two feed requests show that closing the prompt dropped the found update and started a fresh
    // check.
    EXPECT_EQ(m_server->requests(kFeed), 2);
    EXPECT_TRUE(button(QStringLiteral("Install Now")));
    EXPECT_EQ(snapshot(m_install), m_installed);
}

TEST_F(UpdateFlow, InstallNowDownloadsVerifiesSwapsAndRestarts)
{
    offer("2.0.0", path("good.tar"), sign(path("good.tar")));
    const auto result = check(false);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->kind, Result::Kind::updateAvailable);
    ASSERT_TRUE(button(QStringLiteral("Install Now")));

    // Asked again while the prompt waits: answered at once, the prompt stays.
    const auto again = check(false);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->kind, Result::Kind::updateAvailable);
    EXPECT_EQ(m_server->requests(kFeed), 1);
    EXPECT_EQ(m_spy->real.titleLabel()->text(), QStringLiteral("Update Available"));

    button(QStringLiteral("Install Now"))->click();

    QPushButton* restart = button(QStringLiteral("Restart Now"));
    ASSERT_TRUE(restart) << m_spy->log.join(QLatin1Char(',')).toStdString();
    // Rising percentages while the bytes arrive, 100 at the end.
    ASSERT_GE(m_spy->percents.size(), 4u);
    EXPECT_EQ(m_spy->percents.front(), 0.0);
    EXPECT_TRUE(std::is_sorted(m_spy->percents.begin(), m_spy->percents.end()));
    EXPECT_GT(std::set<double>(m_spy->percents.begin(), m_spy->percents.end()).size(), 3u);
    EXPECT_EQ(m_spy->percents.back(), 100.0);
    EXPECT_EQ(snapshot(m_install), m_installed) << "nothing is installed before the answer";

    // Only the restart answer installs. After it, quit runs once, the new program is relaunched
    // from the install folder, the tree matches the build, and the work folder is gone.
    restart->click();
    ASSERT_TRUE(pumpUntil([&] { return m_quits == 1; }));
    ASSERT_EQ(m_relaunches.size(), 1u);
    EXPECT_EQ(m_relaunches.front(), QString::fromStdString((m_install / "daderuz").string()));
    EXPECT_EQ(snapshot(m_install), snapshot(m_newVersion));
    EXPECT_FALSE(fs::exists(daderuz::platform::update::layoutFor(m_install).work));
    // "2.0.0 \n" shows that the relaunched script is the new version and was started with no
    // arguments.
    EXPECT_TRUE(pumpUntil([&] { return read(path("ran.txt")) == "2.0.0 \n"; })) << read(path("ran.txt")).toStdString();
}

// The same with the application's restart: the new program starts only once
// the updating process has exited.
TEST_F(UpdateFlow, TheRestartRunsTheNewProgramAfterTheUpdatingProcessExited)
{
    // The probe program gets the feed URL, the base64 public key, the server's CA certificate and
    // the install folder through environment variables.
    offer("2.0.0", path("good.tar"), sign(path("good.tar")));
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DZ_FEED_URL"), m_server->url(kFeed));
    env.insert(QStringLiteral("DZ_PUBLIC_KEY"), QString::fromLatin1(m_publicKey.toBase64()));
    env.insert(QStringLiteral("DZ_CA_FILE"), m_dir.filePath(QStringLiteral("server.crt")));
    env.insert(QStringLiteral("DZ_INSTALL_FOLDER"), QString::fromStdString(m_install.string()));
    probe.setProcessEnvironment(env);
    probe.setProcessChannelMode(QProcess::ForwardedChannels);
    probe.start(QStringLiteral(DZ_UPDATE_PROBE), {});
    ASSERT_TRUE(probe.waitForStarted());
    // The feed is served from this event loop while the probe runs.
    ASSERT_TRUE(pumpUntil([&] { return probe.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(probe.exitCode(), 0);
    // The swap is complete once the probe has exited, yet ran.txt may still be written later, so
    // it is polled.
    EXPECT_EQ(snapshot(m_install), snapshot(m_newVersion));
    EXPECT_TRUE(pumpUntil([&] { return read(path("ran.txt")) == "2.0.0 \n"; })) << read(path("ran.txt")).toStdString();
}

TEST_F(UpdateFlow, InstallOnNextLaunchDownloadsNowAndSwapsAtTheNextStart)
{
    offer("2.0.0", path("good.tar"), sign(path("good.tar")));
    ASSERT_TRUE(check(false));
    // Choosing to install later still downloads now, and the finished download leads to the
    // Restart Now state.
    button(QStringLiteral("Install on Next Launch"))->click();
    QPushButton* restart = button(QStringLiteral("Restart Now"));
    ASSERT_TRUE(restart);
    restart->click();
    // After 100 ms, nothing has been relaunched, nothing has quit and the folder is unchanged, so
    // this restart answer installs nothing yet.
    pumpUntil([] { return false; }, 100);
    EXPECT_TRUE(m_relaunches.empty());
    EXPECT_EQ(m_quits, 0);
    EXPECT_EQ(snapshot(m_install), m_installed);

    // Asked again before that launch: the downloaded update is offered as ready.
    const int downloads = m_server->requests(kArchive);
    ASSERT_TRUE(check(false));
    ASSERT_TRUE(pumpUntil([&] { return m_spy->log.contains(QStringLiteral("available:1")); }));
    ASSERT_TRUE(button(QStringLiteral("Close")));
    button(QStringLiteral("Close"))->click();
    EXPECT_EQ(m_server->requests(kArchive), downloads);

    // The next start.
    m_controller.reset();
    const auto installed =
        daderuz::platform::update::installPendingUpdate(m_install, QStringLiteral("daderuz"), QStringLiteral("1.0.0"));
    ASSERT_TRUE(installed);
    EXPECT_TRUE(*installed);
    EXPECT_EQ(snapshot(m_install), snapshot(m_newVersion));
    EXPECT_FALSE(fs::exists(daderuz::platform::update::layoutFor(m_install).work));
}

TEST_F(UpdateFlow, ABadSignatureATruncatedDownloadOrAClimbingMemberEndInTheErrorStateAndChangeNothing)
{
    // A valid archive with a member named "../escaped" appended.
    const fs::path inner = fs::path(path("climb")) / "inner";
    // The file climb/escaped sits beside inner, so the relative name ../escaped resolves to it
    // when tar runs from inner.
    fs::create_directories(inner);
    QFile escaped(QString::fromStdString((fs::path(path("climb")) / "escaped").string()));
    ASSERT_TRUE(escaped.open(QIODevice::WriteOnly) && escaped.write("x") == 1);
    escaped.close();
    // tar -rPf appends to a copy of good.tar and keeps the member name "../escaped" unchanged.
    ASSERT_EQ(daderuz::test::run("cp '" + path("good.tar") + "' '" + path("climb.tar") + "' && cd '" + inner.string() +
                                 "' && tar -rPf '" + path("climb.tar") + "' ../escaped"),
              0);
    // other.tar is good.tar followed by 512 zero bytes, so its signature covers different bytes
    // than the served archive.
    QFile::copy(QString::fromStdString(path("good.tar")), QString::fromStdString(path("other.tar")));
    QFile other(QString::fromStdString(path("other.tar")));
    ASSERT_TRUE(other.open(QIODevice::Append) && other.write(QByteArray(512, '\0')) == 512);
    other.close();

    const struct {
        const char* name;
        std::string archive;
        QByteArray signature;
        qsizetype cutAfter;
        const char* reason;
    } cases[] = {
        {"signature of other bytes", path("good.tar"), sign(path("other.tar")), -1, "signature is not valid"},
        {"truncated download", path("good.tar"), sign(path("good.tar")), 100 * 1024, "download"},
        {"member named ../escaped", path("climb.tar"), sign(path("climb.tar")), -1, "cannot be unpacked"},
    };
    // This is the temporary folder itself, two levels above apps/Daderuz, where a climbing member
    // would land.
    const fs::path escapedTarget = m_install.parent_path().parent_path() / "escaped";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        offer("2.0.0", c.archive, c.signature, c.cutAfter);
        // Clearing the log and the errors lets each case's assertions see only its own states.
        if (m_spy) {
            m_spy->log.clear();
            m_spy->errors.clear();
        }
        const auto result = check(false);
        ASSERT_TRUE(result);
        // The check still reports an update, because each fault shows up only once installing
        // starts.
        EXPECT_EQ(result->kind, Result::Kind::updateAvailable);
        ASSERT_TRUE(button(QStringLiteral("Install Now")));
        button(QStringLiteral("Install Now"))->click();
        ASSERT_TRUE(waitForState(QStringLiteral("error"))) << m_spy->log.join(QLatin1Char(',')).toStdString();
        ASSERT_TRUE(pumpUntil([&] { return m_spy->real.titleLabel()->text() == QStringLiteral("Update Error"); }));
        EXPECT_TRUE(m_spy->real.messageLabel()->text().startsWith(QStringLiteral("An error occurred during the update:\n")));
        ASSERT_FALSE(m_spy->errors.isEmpty());
        EXPECT_TRUE(m_spy->errors.back().contains(QString::fromLatin1(c.reason))) << m_spy->errors.back().toStdString();
        EXPECT_FALSE(m_spy->log.contains(QStringLiteral("ready")));
        EXPECT_EQ(snapshot(m_install), m_installed);
        EXPECT_FALSE(fs::exists(daderuz::platform::update::layoutFor(m_install).work));
        EXPECT_FALSE(fs::exists(escapedTarget));
        EXPECT_TRUE(m_relaunches.empty());
        // Cancel dismisses the error, so the next case's check prompts again.
        button(QStringLiteral("Cancel"))->click();
    }
}

} // namespace

TEST_F(UpdateFlow, AutomaticChecksRunADayAfterTheLastCheckAndThenEveryDay)
{
    offer("1.0.0", path("good.tar"), sign(path("good.tar")));
    const QString key = QString::fromLatin1(daderuz::base::settings::kLastUpdateCheckTime);
    auto& defaults = daderuz::base::UserDefaults::standard();
    // The fixed clock makes the due times exact values that the test can compare.
    double now = 1'800'000'000;
    const auto clock = [&now] { return now; };
    // Waits until the feed count reaches the expected number, then pumps 300 ms more so an extra
    // check would be counted, and returns the final count.
    const auto settle = [this](int feedRequests) {
        pumpUntil([&] { return m_server->requests(kFeed) == feedRequests; }, 10000);
        pumpUntil([] { return false; }, 300); // nothing more follows
        return m_server->requests(kFeed);
    };

    // Last checked an hour ago: nothing now, due at the end of the day.
    defaults.setValue(key, now - 3600);
    m_controller->startAutomaticChecks(clock);
    ASSERT_TRUE(m_controller->nextAutomaticCheckTime());
    // The last check was an hour ago, so the next one is due 86400 s after it, at now + 86400 -
    // 3600.
    EXPECT_DOUBLE_EQ(*m_controller->nextAutomaticCheckTime(), now + 86400 - 3600);
    EXPECT_EQ(settle(0), 0);

    // A launch a day and a second after the last check checks at once.
    defaults.setValue(key, now - 86401);
    m_controller->startAutomaticChecks(clock);
    EXPECT_EQ(settle(1), 1);
    EXPECT_TRUE(!m_spy || !m_spy->real.isVisible()) << "an automatic check shows no checking state";
    EXPECT_DOUBLE_EQ(defaults.doubleValue(key), now) << "its time is kept for the next launch";
    EXPECT_DOUBLE_EQ(*m_controller->nextAutomaticCheckTime(), now + 86400);

    // Then every day: not a moment before.
    now += 86399;
    m_controller->runDueAutomaticCheck();
    EXPECT_EQ(settle(1), 1);
    now += 1;
    m_controller->runDueAutomaticCheck();
    EXPECT_EQ(settle(2), 2);
    EXPECT_DOUBLE_EQ(*m_controller->nextAutomaticCheckTime(), now + 86400);

    // A stored time that is not a number reads as never checked: due at once.
    for (const char* stored : {"nan", "inf", "-inf"}) {
        defaults.setValue(key, QString::fromLatin1(stored));
        m_controller->startAutomaticChecks(clock);
        ASSERT_TRUE(m_controller->nextAutomaticCheckTime()) << stored;
        EXPECT_DOUBLE_EQ(*m_controller->nextAutomaticCheckTime(), now) << stored;
    }
}
