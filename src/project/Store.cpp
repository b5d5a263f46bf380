/*
 * Keeps the signed-in user's record sealed in the settings store. userInfo and setUserInfo turn
 * the record into JSON text or back, while openValue and sealValue open or seal those bytes under
 * the store's key with the mutex held. sealingKey, called here only with that mutex held, returns
 * the cached key or else fetches or makes one. It asks the keychain store first and, once that
 * reports itself unavailable, a file store for the rest of the process.
 */
#include "project/Store.h"

#include "base/Json.h"
#include "base/Log.h"
#include "base/Paths.h"
#include "base/SettingsKeys.h"
#include "platform/Sealer.h"

namespace daderuz::project {

namespace {
// Built once, so that every read and write of the key in either store uses the same item name.
const QString kKeyNameText = QString::fromLatin1(Store::kKeyName);
}

Store& Store::shared()
{
    // Kept for the life of the process (its keychain thread too).
    static Store* store = new Store(base::UserDefaults::standard(),
                                    platform::makeKeychainSecretStore(QString::fromLatin1(base::paths::kAppName)),
                                    base::paths::dataDir() + QStringLiteral("/secrets"));
    return *store;
}

Store::Store(base::UserDefaults& defaults, std::unique_ptr<platform::SecretStore> keychain, QString fallbackKeyFolder)
    : m_defaults(defaults), m_keychain(std::move(keychain)), m_fallbackKeyFolder(std::move(fallbackKeyFolder))
{
}

std::optional<StoredUserInfo> Store::userInfo()
{
    const auto text = openValue(QString::fromLatin1(base::settings::kUserInfo));
    // No stored value and a value that cannot be opened both read as nobody signed in; openValue
    // has already logged the second case.
    if (!text)
        return std::nullopt;
    try {
        // Text that is not JSON comes back as an error value here, while a missing key or a wrong
        // type throws later, from get.
        auto document = base::json::parse(std::string_view(text->constData(), static_cast<size_t>(text->size())));
        if (!document) {
            LOGW("The stored signed-in user cannot be read: {}", document.error().message);
            return std::nullopt;
        }
        return document->get<StoredUserInfo>();
    } catch (const base::json::DecodeError& e) {
        LOGW("The stored signed-in user cannot be read: {}", e.what()); // names the key only
        return std::nullopt;
    } catch (const std::exception&) {
        // The parser's message quotes the text, which holds the token.
        LOGW("The stored signed-in user is not valid JSON");
        return std::nullopt;
    }
}

base::VoidResult Store::setUserInfo(const std::optional<StoredUserInfo>& info)
{
    if (!info)
        return sealValue(QString::fromLatin1(base::settings::kUserInfo), std::nullopt);
    // The record's JSON text, with its keys in to_json's order, is what gets sealed.
    const base::json::Json record = *info;
    return sealValue(QString::fromLatin1(base::settings::kUserInfo), QByteArray::fromStdString(record.dump()));
}

std::optional<QByteArray> Store::openValue(const QString& key)
{
    std::lock_guard lock(m_mutex);
    // Checking for the key first lets an absent value read as none without fetching or making a
    // sealing key.
    if (!m_defaults.containsPersistent(key))
        return std::nullopt;
    const QByteArray box = m_defaults.dataValue(key);
    const auto sealing = sealingKey();
    if (!sealing) {
        LOGW("The stored value \"{}\" cannot be opened without its key: {}", key.toStdString(), sealing.error().describe());
        return std::nullopt;
    }
    // A value that fails to open stays in the settings untouched, so the next read tries it again.
    auto opened = platform::sealer::open(*sealing, box);
    if (!opened) {
        LOGW("The stored value \"{}\" cannot be opened: {}", key.toStdString(), opened.error().describe());
        return std::nullopt;
    }
    return std::move(*opened);
}

base::VoidResult Store::sealValue(const QString& key, const std::optional<QByteArray>& plaintext)
{
    std::lock_guard lock(m_mutex);
    // Removal needs no key, so clearing the record works even when the sealing key cannot be had.
    if (!plaintext) {
        m_defaults.remove(key);
        return {};
    }
    const auto sealing = sealingKey();
    // Without a key nothing is written: any stored value stays as it was, and the caller gets the
    // error.
    if (!sealing)
        return std::unexpected(sealing.error());
    auto box = platform::sealer::seal(*sealing, *plaintext);
    if (!box)
        return std::unexpected(box.error());
    m_defaults.setValue(key, *box);
    return {};
}

base::Result<QByteArray> Store::sealingKey()
{
    // The key is cached only after it has been read, or made and kept, so a failed attempt is
    // tried again on the next call.
    if (m_key)
        return *m_key;

    // The key of a store, or a new one kept there; nothing when the store fails.
    const auto fetchOrMake = [](platform::SecretStore& store) -> base::Result<QByteArray> {
        // A read failure of the store is passed on unchanged; a new key is made only when nothing
        // was found or the found value has the wrong length.
        auto found = store.read(kKeyNameText);
        if (!found)
            return std::unexpected(found.error());
        if (*found && (*found)->size() == platform::sealer::kKeySize)
            return **found;
        if (*found)
            LOGW("The stored sealing key has the wrong length; a new key replaces it");
        auto made = platform::sealer::makeKey();
        if (!made)
            return made;
        // The new key is used only once the store has kept it, since a value sealed under an
        // unkept key could not be opened by a later process.
        if (auto kept = store.write(kKeyNameText, *made); !kept)
            return std::unexpected(kept.error());
        return made;
    };

    // Once the fallback exists, the keychain is not asked again in this process.
    if (!m_fallback) {
        auto key = fetchOrMake(*m_keychain);
        if (key) {
            m_key = *key;
            return key;
        }
        // Any keychain failure other than unavailability is returned without falling back, and the
        // next call asks the keychain again.
        if (key.error().code != platform::SecretStore::kUnavailable)
            return key;
        LOGW("No Secret Service ({}); the key of the sealed settings is kept in a file readable only by this user "
             "in {}",
             key.error().message, m_fallbackKeyFolder.toStdString());
        m_fallback = platform::makeFileSecretStore(m_fallbackKeyFolder);
    }
    auto key = fetchOrMake(*m_fallback);
    if (key)
        m_key = *key;
    return key;
}

} // namespace daderuz::project
