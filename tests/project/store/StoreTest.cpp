// The sealed user store against a real Secret Service (run inside
// scripts/with-keyring) and without one (no session bus: key file).
#include "project/Store.h"

#include "base/Json.h"
#include "base/Paths.h"
#include "base/SettingsKeys.h"
#include "platform/SecretStore.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

namespace {

using daderuz::base::UserDefaults;
using daderuz::project::Store;
namespace paths = daderuz::base::paths;
namespace platform = daderuz::platform;

// The settings key under which the sealed user record is kept as bytes.
const QString kUserInfoKey = QString::fromLatin1(daderuz::base::settings::kUserInfo);

daderuz::project::StoredUserInfo sampleUser()
{
    daderuz::project::StoredUserInfo u;
    u.avatarUrl = "https://a.example/p.png";
    u.createdAt = 1700000000;
    u.expire = 1800000000;
    u.nickname = "Lin";
    u.token = "tok-123";
    u.refreshToken = "ref-456";
    u.mobile = "13800000000";
    u.uid = 42;
    u.uuid = 4242;
    u.userType = 1;
    u.weixinNickname = "lin";
    return u;
}

// The record's JSON text, as the store seals it.
QByteArray jsonOf(const daderuz::project::StoredUserInfo& u)
{
    // The size check in the round trip relies on this exact dump: the sealed value is 12 bytes,
    // then as many bytes as this JSON text, then 16 more.
    const daderuz::base::json::Json j = u;
    return QByteArray::fromStdString(j.dump());
}

// One store as the application makes it, over the settings file of the fresh
// home, with a keychain service of the test's own.
class StoreFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A service name unique to each test keeps its key in the real keychain, and the fallback
        // folder named after it, apart from those of other tests and runs.
        m_service = QStringLiteral("DaderuzTest-") + QUuid::createUuid().toString(QUuid::Id128);
        m_defaults = std::make_unique<UserDefaults>(settingsFile());
        m_store = makeStore();
    }

    std::unique_ptr<Store> makeStore() const
    {
        // Called again during a test to read through a new store over the same settings and
        // service, as after a restart.
        return std::make_unique<Store>(*m_defaults, platform::makeKeychainSecretStore(m_service), fallbackFolder());
    }
    static QString settingsFile() { return paths::configDir() + QStringLiteral("/Daderuz.conf"); }
    QString fallbackFolder() const { return paths::dataDir() + QStringLiteral("/secrets-") + m_service; }
    QString fallbackKeyFile() const { return fallbackFolder() + QStringLiteral("/sealing-key.key"); }
    QByteArray stored() const { return m_defaults->dataValue(kUserInfoKey); }

    // True when the key shows up in any file of the settings folder, raw,
    // as base64 or as hex.
    static bool settingsHold(const QByteArray& key)
    {
        // Walks every file, hidden ones and those in subfolders too, so the key cannot sit
        // unnoticed in a side file; a file that will not open is skipped.
        QDirIterator it(paths::configDir(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QByteArray content = f.readAll();
            if (content.contains(key) || content.contains(key.toBase64()) || content.contains(key.toHex()) ||
                content.contains(key.toHex().toUpper()))
                return true;
        }
        return false;
    }

    // The behaviours both settings share; `currentKey` reads the store's key.
    void expectSealedRoundTrip(const std::function<std::optional<QByteArray>()>& currentKey)
    {
        const auto user = sampleUser();
        EXPECT_FALSE(m_store->userInfo().has_value());
        EXPECT_FALSE(m_defaults->containsPersistent(kUserInfoKey));

        ASSERT_TRUE(m_store->setUserInfo(user));
        const QByteArray first = stored();
        // For the sample user the stored value is exactly 12 + JSON length + 16 bytes, and the
        // token's text must not show in it.
        EXPECT_EQ(first.size(), 12 + jsonOf(user).size() + 16);
        EXPECT_FALSE(first.contains("tok-123"));
        EXPECT_EQ(m_store->userInfo(), user);

        ASSERT_TRUE(m_store->setUserInfo(user));
        // Sealing the same record again must change the stored value, and its first 12 bytes in
        // particular.
        EXPECT_NE(stored(), first) << "a fresh nonce for every write";
        EXPECT_NE(stored().left(12), first.left(12));

        // A restart: a new store over the same settings and key.
        EXPECT_EQ(makeStore()->userInfo(), user);

        const auto key = currentKey();
        ASSERT_TRUE(key.has_value());
        ASSERT_EQ(key->size(), 32);
        EXPECT_FALSE(settingsHold(*key)) << "key material in the settings folder";

        QByteArray altered = stored();
        // Flipping one bit at byte 20, past the first 12, must make the record unreadable, and the
        // failed read must not erase the altered value.
        altered[20] = static_cast<char>(altered[20] ^ 0x40);
        m_defaults->setValue(kUserInfoKey, altered);
        EXPECT_FALSE(m_store->userInfo().has_value());
        EXPECT_EQ(stored(), altered) << "a value that cannot be opened stays as it is";

        // Clearing removes the entry both from the live defaults and from the file as a fresh
        // UserDefaults reads it, yet leaves the sealing key in place.
        ASSERT_TRUE(m_store->setUserInfo(std::nullopt));
        EXPECT_FALSE(m_defaults->containsPersistent(kUserInfoKey));
        EXPECT_FALSE(UserDefaults(settingsFile()).containsPersistent(kUserInfoKey));
        EXPECT_FALSE(m_store->userInfo().has_value());
        EXPECT_EQ(currentKey(), key) << "the key outlives the record";
    }

    QString m_service;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<Store> m_store;
};

using StoreWithSecretService = StoreFixture;
using StoreWithoutSecretService = StoreFixture;

TEST_F(StoreWithSecretService, SealsUnderAKeyThatStaysInTheSecretService)
{
    auto keychain = platform::makeKeychainSecretStore(m_service);
    // The test is skipped unless a session bus is set and a keychain read of a probe name
    // succeeds.
    DZ_REQUIRE_RIG(std::getenv("DBUS_SESSION_BUS_ADDRESS") && keychain->read(QStringLiteral("probe")).has_value(),
                   "Secret Service (scripts/with-keyring)");

    expectSealedRoundTrip([&]() -> std::optional<QByteArray> {
        auto key = keychain->read(QString::fromLatin1(Store::kKeyName));
        // A failed read and an absent key both come back as no key.
        return key ? *key : std::nullopt;
    });
    // While a Secret Service answers, the store must not make the fallback folder.
    EXPECT_FALSE(QFileInfo::exists(fallbackFolder())) << "the key file fallback ran although a Secret Service answers";
}

TEST_F(StoreWithoutSecretService, KeepsTheKeyInAPrivateFileApartFromTheSettings)
{
    // With no session bus the store keeps its key in the fallback file, read here as raw bytes.
    expectSealedRoundTrip([&]() -> std::optional<QByteArray> {
        QFile f(fallbackKeyFile());
        if (!f.open(QIODevice::ReadOnly))
            return std::nullopt;
        return f.readAll();
    });

    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(fallbackKeyFile()).constData(), &st), 0);
    // The key file must be readable and writable by its owner alone, its folder open to the owner
    // alone, and the folder must lie outside the settings folder, where settingsHold looks.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(fallbackFolder()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_FALSE(fallbackFolder().startsWith(paths::configDir()));
}

} // namespace
