/*
 * Seals and opens byte strings with OpenSSL's AES-256-GCM. seal() lays out nonce, ciphertext and
 * tag in one buffer, and open() takes it apart the same way. Each call owns its cipher context
 * through CipherPtr, which frees it on every return path. Every failing step maps to one of the
 * Sealer error codes.
 */
#include "platform/Sealer.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace daderuz::platform::sealer {

namespace {

constexpr const char* kDomain = "Sealer";

struct CipherDeleter {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherPtr = std::unique_ptr<EVP_CIPHER_CTX, CipherDeleter>;

// Views QByteArray storage as the unsigned bytes OpenSSL takes; the non-const overload gives the
// writable buffers for output.
const auto* bytes(const QByteArray& a) { return reinterpret_cast<const unsigned char*>(a.constData()); }
auto* bytes(QByteArray& a) { return reinterpret_cast<unsigned char*>(a.data()); }

std::unexpected<base::Error> cryptoFailure(const char* step)
{
    return base::fail(kDomain, kCryptoFailure, std::string("AES-GCM failed at ") + step);
}

} // namespace

base::Result<QByteArray> makeKey()
{
    QByteArray key(kKeySize, '\0');
    if (RAND_bytes(bytes(key), kKeySize) != 1)
        return base::fail(kDomain, kCryptoFailure, "The secure random generator failed");
    return key;
}

base::Result<QByteArray> seal(const QByteArray& key, const QByteArray& plaintext)
{
    if (key.size() != kKeySize)
        return base::fail(kDomain, kBadKey, "The sealing key is not 256 bits long");
    // Example: 5 bytes of plaintext give a 12 + 5 + 16 = 33-byte box, and the three pointers below
    // cut it into those regions.
    QByteArray box(kNonceSize + plaintext.size() + kTagSize, '\0');
    unsigned char* nonce = bytes(box);
    unsigned char* cipherText = nonce + kNonceSize;
    unsigned char* tag = cipherText + plaintext.size();
    if (RAND_bytes(nonce, kNonceSize) != 1)
        return base::fail(kDomain, kCryptoFailure, "The secure random generator failed");

    CipherPtr ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    // The first init picks the cipher so that the nonce length can be set before the second init
    // supplies the key and nonce.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), nonce) != 1)
        return cryptoFailure("set-up");
    // Empty plaintext skips the update, so len stays 0 and the final call writes at cipherText,
    // leaving a box of nonce and tag only.
    if (!plaintext.isEmpty() &&
        EVP_EncryptUpdate(ctx.get(), cipherText, &len, bytes(plaintext), static_cast<int>(plaintext.size())) != 1)
        return cryptoFailure("encryption");
    // The tag is read only after the final call, and GCM writes no further ciphertext bytes there.
    if (EVP_EncryptFinal_ex(ctx.get(), cipherText + len, &len) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag) != 1)
        return cryptoFailure("finish");
    return box;
}

base::Result<QByteArray> open(const QByteArray& key, const QByteArray& box)
{
    if (key.size() != kKeySize)
        return base::fail(kDomain, kBadKey, "The sealing key is not 256 bits long");
    if (box.size() < kNonceSize + kTagSize)
        return base::fail(kDomain, kBadBox, "The sealed value is too short");
    // The check above guarantees at least 28 bytes, so textSize is never negative, and a 28-byte
    // box opens to empty plaintext.
    const qsizetype textSize = box.size() - kNonceSize - kTagSize;
    const unsigned char* nonce = bytes(box);
    const unsigned char* cipherText = nonce + kNonceSize;
    // The tag is copied into its own array because box is const and SET_TAG takes a writable
    // pointer.
    QByteArray tag = box.right(kTagSize);
    QByteArray plaintext(textSize, '\0');

    CipherPtr ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), nonce) != 1)
        return cryptoFailure("set-up");
    if (textSize > 0 &&
        EVP_DecryptUpdate(ctx.get(), bytes(plaintext), &len, cipherText, static_cast<int>(textSize)) != 1)
        return cryptoFailure("decryption");
    // The expected tag must be set before the final call, because that call is where it is
    // checked.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, bytes(tag)) != 1)
        return cryptoFailure("tag");
    // A failing final call here means the tag did not match, so it is reported as an
    // authentication failure and the decrypted bytes are dropped.
    if (EVP_DecryptFinal_ex(ctx.get(), bytes(plaintext) + len, &len) != 1)
        return base::fail(kDomain, kAuthenticationFailed, "The sealed value failed authentication");
    return plaintext;
}

} // namespace daderuz::platform::sealer
