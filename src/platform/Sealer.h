// Authenticated sealing of small records: AES-256-GCM.
//
// A sealed box is kept in its combined form: a fresh random 12-byte nonce,
// then the ciphertext (as long as the plaintext), then the 16-byte
// authentication tag. Opening checks the tag: altered bytes or a wrong key
// give an error, never altered plaintext.
//
// Thread-safe (no shared state).
#pragma once

#include "base/Result.h"

#include <QByteArray>

namespace daderuz::platform::sealer {

inline constexpr int kKeySize = 32;
inline constexpr int kNonceSize = 12;
inline constexpr int kTagSize = 16;

// Error codes of the domain "Sealer".
enum ErrorCode : int { kBadKey = 1, kBadBox = 2, kAuthenticationFailed = 3, kCryptoFailure = 4 };

// A new random 256-bit key from the system's secure generator.
[[nodiscard]] base::Result<QByteArray> makeKey();

// Seals `plaintext` under `key` (32 bytes) with a fresh nonce.
[[nodiscard]] base::Result<QByteArray> seal(const QByteArray& key, const QByteArray& plaintext);

// Opens a combined box made by seal().
[[nodiscard]] base::Result<QByteArray> open(const QByteArray& key, const QByteArray& box);

} // namespace daderuz::platform::sealer
