// Small secrets (keys) kept apart from the data they protect.
//
// Two stores: the desktop's Secret Service (through QtKeychain; items are
// generic passwords named by service and key), and plain files readable by
// the user only, for sessions without a Secret Service.
//
// Lifecycle: make a store where it is needed and keep it. The keychain store
// talks to the Secret Service on one helper thread shared by the whole
// process (the keychain library expects one thread); read() and write() block
// the caller until the answer comes or kTimeoutMs has passed. The Secret
// Service may show an unlock prompt meanwhile, so avoid calling it on the
// main thread where a blocked interface matters.
//
// Thread-safe. Secrets are never logged.
#pragma once

#include "base/Result.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace daderuz::platform {

class SecretStore {
public:
    // Error codes of the domain "SecretStore".
    enum ErrorCode : int {
        kUnavailable = 1,  // no Secret Service (no session bus, no keyring), or no answer in time
        kAccessDenied = 2, // the keyring refused (locked and the user said no)
        kFailed = 3,       // anything else (unreadable file, bad permissions)
    };
    static constexpr int kTimeoutMs = 60000;

    virtual ~SecretStore() = default;

    // The secret stored under `name`, or none when there is no such secret.
    [[nodiscard]] virtual base::Result<std::optional<QByteArray>> read(const QString& name) = 0;
    // Stores (or replaces) the secret under `name`.
    [[nodiscard]] virtual base::VoidResult write(const QString& name, const QByteArray& secret) = 0;
};

// The Secret Service; items belong to `service` (the application's name).
[[nodiscard]] std::unique_ptr<SecretStore> makeKeychainSecretStore(const QString& service);

// One file per secret in `folder`, which is made with mode 0700; files get
// mode 0600, are written whole (temporary file, then rename) and are never
// followed through a symbolic link.
[[nodiscard]] std::unique_ptr<SecretStore> makeFileSecretStore(const QString& folder);

} // namespace daderuz::platform
