// The sealed store of the signed-in user's record (StoredUserInfo).
//
// The record is kept as its JSON text in the settings store ("user defaults") as data, sealed
// with AES-256-GCM (nonce ‖ ciphertext ‖ tag, a fresh nonce per write) under
// one 256-bit key of the store. The key is made at random the first time it
// is needed and kept in the Secret Service; where the session has none, it is
// kept in a file of mode 0600 in a folder apart from the settings, with one
// warning logged. The key never enters the settings and is never logged.
//
// A value that cannot be opened (altered bytes, another key, no key at hand)
// or decoded reads as none, with a warning logged, and is left in place
// untouched: the callers take none as "nobody signed in".
//
// Thread-safe: every access runs one at a time under the store's lock. Calls
// may block while the Secret Service answers (it may show an unlock prompt),
// so callers run them off the main thread where they can.
#pragma once

#include "base/Result.h"
#include "base/UserDefaults.h"
#include "platform/SecretStore.h"
#include "project/StoredUserInfo.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

namespace daderuz::project {

class Store {
public:
    // The name of the key's item in the Secret Service and of its fallback file.
    static constexpr const char* kKeyName = "sealing-key";

    // The application's store: the standard settings, the Secret Service of
    // the application, the fallback folder "secrets" in the data folder.
    static Store& shared();

    Store(base::UserDefaults& defaults, std::unique_ptr<platform::SecretStore> keychain, QString fallbackKeyFolder);
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // The signed-in user; none when nothing is stored under "user_info" or
    // it cannot be opened or decoded.
    [[nodiscard]] std::optional<StoredUserInfo> userInfo();
    // Seals and stores the record; none removes "user_info".
    [[nodiscard]] base::VoidResult setUserInfo(const std::optional<StoredUserInfo>& info);

private:
    std::optional<QByteArray> openValue(const QString& key);
    base::VoidResult sealValue(const QString& key, const std::optional<QByteArray>& plaintext);
    base::Result<QByteArray> sealingKey(); // the cached key, or it is fetched or made

    std::mutex m_mutex; // serialises every access; guards the fields below
    base::UserDefaults& m_defaults;
    std::unique_ptr<platform::SecretStore> m_keychain;
    QString m_fallbackKeyFolder;
    std::unique_ptr<platform::SecretStore> m_fallback; // made when the Secret Service is missing
    std::optional<QByteArray> m_key;
};

} // namespace daderuz::project
