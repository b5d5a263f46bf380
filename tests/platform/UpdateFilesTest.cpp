// The updater's own pieces: version order, the Ed25519 check, the folder
// swap, the update left for the next launch, and the configurations that
// never reach the network.
#include "base/EventPump.h"
#include "platform/update/FeedUpdater.h"
#include "platform/update/UpdateFiles.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
namespace update = daderuz::platform::update;
using daderuz::test::run;

// Gives an empty array when the file cannot be opened, so a missing file simply compares unequal
// to the expected content.
QByteArray read(const fs::path& file)
{
    QFile f(QString::fromStdString(file.string()));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates the parent folders and applies perms after closing, by default owner read/write only. A
// failed ASSERT here only leaves the helper.
void write(const fs::path& file, const QByteArray& bytes, fs::perms perms = fs::perms::owner_read | fs::perms::owner_write)
{
    fs::create_directories(file.parent_path());
    QFile f(QString::fromStdString(file.string()));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    f.close();
    fs::permissions(file, perms);
}

TEST(UpdateVersions, OnlyALaterDottedNumberIsNewer)
{
    const struct {
        const char* candidate;
        const char* current;
        bool newer;
    } cases[] = {{"1.0.1", "1.0.0", true}, {"1.10", "1.9.9", true}, {"2", "1.99", true}, {"1.0", "1.0.0", false},
                 {"1.0.0", "1.0.1", false}, {"1.0.0", "1.0.0", false}, {"1.0.0-beta", "0.1", false},
                 {"", "0.1", false},        {"1..2", "0.1", false},     {"v2", "0.1", false}};
    for (const auto& c : cases)
        EXPECT_EQ(update::isNewer(QString::fromLatin1(c.candidate), QString::fromLatin1(c.current)), c.newer)
            << c.candidate << " vs " << c.current;
}

class UpdateFiles : public ::testing::Test {
protected:
    // QTemporaryDir gives each test a fresh folder and removes it afterwards; at() builds paths
    // inside it.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    fs::path at(const char* name) const { return fs::path(m_dir.path().toStdString()) / name; }

    QTemporaryDir m_dir;
};

TEST_F(UpdateFiles, TheSignatureVerifiesOnlyForTheSignedBytesAndTheRightKey)
{
    const fs::path key = at("k.pem"), other = at("o.pem"), file = at("archive.tar");
    write(file, QByteArray(100000, 'a'));
    // -rawin signs the file's bytes themselves, as Ed25519 requires. The public keys are written
    // as DER so that the raw key can be cut from their end.
    ASSERT_EQ(run("openssl genpkey -algorithm ed25519 -out '" + key.string() + "' && openssl genpkey -algorithm ed25519 -out '" +
                  other.string() + "' && openssl pkey -in '" + key.string() + "' -pubout -outform DER -out '" +
                  at("k.der").string() + "' && openssl pkey -in '" + other.string() + "' -pubout -outform DER -out '" +
                  at("o.der").string() + "' && openssl pkeyutl -sign -rawin -inkey '" + key.string() + "' -in '" +
                  file.string() + "' -out '" + at("sig").string() + "'"),
              0)
        << "the openssl command is needed";
    // An Ed25519 public key in DER form ends with the 32-byte raw key, which is what
    // verifySignature takes.
    const QByteArray publicKey = read(at("k.der")).right(32);
    const QByteArray otherKey = read(at("o.der")).right(32);
    const QByteArray signature = read(at("sig"));
    // Ed25519 signatures are always 64 bytes.
    ASSERT_EQ(signature.size(), 64);

    EXPECT_TRUE(update::verifySignature(file, signature, publicKey));
    EXPECT_FALSE(update::verifySignature(file, signature, otherKey));
    QByteArray flipped = signature;
    // A single flipped bit must make the check fail, as must a signature or key one byte short.
    flipped[10] = static_cast<char>(flipped[10] ^ 1);
    EXPECT_FALSE(update::verifySignature(file, flipped, publicKey));
    EXPECT_FALSE(update::verifySignature(file, signature.left(63), publicKey));
    EXPECT_FALSE(update::verifySignature(file, signature, publicKey.left(31)));

    // One byte appended to the signed data: the check must fail with kBadSignature in particular,
    // not just any error.
    write(file, QByteArray(100000, 'a') + "b");
    const auto tampered = update::verifySignature(file, signature, publicKey);
    ASSERT_FALSE(tampered);
    EXPECT_EQ(tampered.error().code, update::kBadSignature);
    write(file, {});
    EXPECT_FALSE(update::verifySignature(file, signature, publicKey));
}

TEST_F(UpdateFiles, AStagedUpdateIsSwappedInAtTheNextLaunchOnlyWhenNewerAndComplete)
{
    const fs::path install = at("apps") / "Daderuz";
    const auto exec = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec;
    // The install folder is set to 0750, so the test can show that the swapped-in folder keeps it.
    write(install / "daderuz", "old", exec);
    ::chmod(install.c_str(), 0750);
    const update::Layout layout = update::layoutFor(install);
    // The work folder is a hidden sibling of the install folder, named after it.
    EXPECT_EQ(layout.work, at("apps") / ".Daderuz.update");

    // Nothing staged.
    EXPECT_EQ(update::installPendingUpdate(install, QStringLiteral("daderuz"), QStringLiteral("1.0")), false);

    // Staged without the program: refused, nothing changed.
    write(layout.staged / "other", "new");
    ASSERT_TRUE(update::writeMarker(layout, QStringLiteral("2.0")));
    // The marker claims 2.0, but the staged folder lacks the executable, so the result is an error
    // and the old program stays.
    const auto refused = update::installPendingUpdate(install, QStringLiteral("daderuz"), QStringLiteral("1.0"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(read(install / "daderuz"), "old");

    // Staged, but not newer than what runs: removed.
    write(layout.staged / "daderuz", "new", exec);
    // The marker's version is not newer than the running 2.0, so the update is dropped with the
    // whole work folder. The marker must therefore be written again below.
    EXPECT_EQ(update::installPendingUpdate(install, QStringLiteral("daderuz"), QStringLiteral("2.0")), false);
    EXPECT_FALSE(fs::exists(layout.work));
    EXPECT_EQ(read(install / "daderuz"), "old");

    // Staged and newer: swapped in, with the folder's permissions.
    write(layout.staged / "daderuz", "new", exec);
    ::chmod(layout.staged.c_str(), 0700);
    ASSERT_TRUE(update::writeMarker(layout, QStringLiteral("2.0")));
    const auto installed = update::installPendingUpdate(install, QStringLiteral("daderuz"), QStringLiteral("1.0"));
    ASSERT_TRUE(installed);
    EXPECT_TRUE(*installed);
    EXPECT_EQ(read(install / "daderuz"), "new");
    struct stat st {};
    ASSERT_EQ(::stat(install.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    EXPECT_FALSE(fs::exists(layout.work));
}

TEST_F(UpdateFiles, ExchangingFoldersSwapsBothAtOnce)
{
    write(at("a") / "f", "A");
    write(at("b") / "f", "B");
    ASSERT_TRUE(update::exchangeFolders(at("a"), at("b")));
    EXPECT_EQ(read(at("a") / "f"), "B");
    EXPECT_EQ(read(at("b") / "f"), "A");
    // Exchanging with a missing folder fails and leaves the existing one as it was.
    EXPECT_FALSE(update::exchangeFolders(at("a"), at("missing")));
    EXPECT_EQ(read(at("a") / "f"), "B");
}

// Records the events of a session.
class EventLog final : public daderuz::platform::UpdaterUserDriver {
public:
    void permissionRequest(std::function<void(bool)>) override {}
    void checkBegan(Callback) override { events << QStringLiteral("checkBegan"); }
    void releaseNotesDownloaded(const QByteArray&) override {}
    void releaseNotesFailed(const daderuz::base::Error&) override {}
    void updateFound(const daderuz::platform::UpdateItem&, const daderuz::platform::UpdateState&, Reply) override
    {
        events << QStringLiteral("updateFound");
    }
    void noUpdateFound(const daderuz::base::Error& e, Callback) override
    {
        events << QStringLiteral("noUpdateFound:%1").arg(e.code);
    }
    void updaterError(const daderuz::base::Error& e, Callback) override
    {
        events << QStringLiteral("error:%1").arg(e.code);
    }
    void downloadStarted(Callback) override {}
    void expectedContentLength(std::uint64_t) override {}
    void dataReceived(std::uint64_t) override {}
    void extractionStarted() override {}
    void extractionProgress(double) override {}
    void readyToInstall(Reply) override {}
    void installing(bool, Callback) override {}
    void updateInFocus() override {}
    void dismissInstallation() override {}
    void installedAndRelaunched(bool, Callback) override {}

    // Only check starts, found updates, no-update results and errors are recorded, with their
    // codes; all other callbacks are ignored.
    QStringList events;
};

TEST(FeedUpdater, WithoutAFeedEveryCheckFindsNoUpdateAndAFeedMustBeHttpsWithAKey)
{
    using daderuz::test::pumpUntil;
    EventLog log;
    update::FeedUpdater::Options none;
    update::FeedUpdater updater(none, log);
    EXPECT_TRUE(updater.start());
    // A second request while one runs is joined, not started again. Each request still reports
    // checkBegan, but only one noUpdateFound, carrying kNoFeed.
    EXPECT_EQ(updater.checkForUpdates(), daderuz::platform::Updater::CheckRequest::started);
    EXPECT_EQ(updater.checkForUpdates(), daderuz::platform::Updater::CheckRequest::joined);
    ASSERT_TRUE(pumpUntil([&] { return log.events.size() == 3; }));
    EXPECT_EQ(log.events, (QStringList{QStringLiteral("checkBegan"), QStringLiteral("checkBegan"),
                                       QStringLiteral("noUpdateFound:%1").arg(update::kNoFeed)}));

    const struct {
        const char* url;
        int keySize;
    } bad[] = {{"http://updates.example/feed.json", 32}, {"https://updates.example/feed.json", 0},
               {"file:///tmp/feed.json", 32}};
    for (const auto& c : bad) {
        EventLog badLog;
        update::FeedUpdater::Options options;
        options.feedUrl = QUrl(QString::fromLatin1(c.url));
        options.publicKey = QByteArray(c.keySize, 'k');
        options.currentVersion = QStringLiteral("1.0");
        // The remaining options are filled in, so each case is off only in its URL or key size.
        options.installFolder = "/nonexistent/Daderuz";
        options.executable = QStringLiteral("daderuz");
        options.unpack = [](const fs::path&, const fs::path&) { return daderuz::base::VoidResult{}; };
        update::FeedUpdater misconfigured(options, badLog);
        const auto started = misconfigured.start();
        ASSERT_FALSE(started) << c.url;
        EXPECT_EQ(started.error().code, update::kBadConfiguration);
        misconfigured.checkForUpdates();
        // A check on the refused updater still reports checkBegan and then an error with
        // kBadConfiguration, hence two events.
        ASSERT_TRUE(pumpUntil([&] { return badLog.events.size() == 2; })) << c.url;
        EXPECT_EQ(badLog.events.back(), QStringLiteral("error:%1").arg(update::kBadConfiguration)) << c.url;
    }
}

} // namespace
