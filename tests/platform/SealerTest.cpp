/*
 * Checks that a box sealed with a 32-byte key opens only with that key and only unaltered, and
 * that wrong key or box sizes give their own error codes.
 */
#include "platform/Sealer.h"

#include <gtest/gtest.h>

namespace sealer = daderuz::platform::sealer;

TEST(Sealer, OpensWhatItSealedAndRefusesAnythingElse)
{
    const QByteArray key = sealer::makeKey().value();
    const QByteArray other = sealer::makeKey().value();
    ASSERT_EQ(key.size(), 32);
    ASSERT_NE(key, other);

    for (const QByteArray& text : {QByteArray(), QByteArray("{\"token\":\"t\"}"), QByteArray(5000, 'x')}) {
        const QByteArray box = sealer::seal(key, text).value();
        // Sealing adds 28 bytes whatever the text length, including for empty text.
        EXPECT_EQ(box.size(), 12 + text.size() + 16);
        EXPECT_EQ(sealer::open(key, box).value(), text);
        EXPECT_EQ(sealer::open(other, box).error().code, sealer::kAuthenticationFailed);
    }

    const QByteArray box = sealer::seal(key, "secret record").value();
    // "secret record" seals to 41 bytes. 27 is below the 28 bytes of even an empty text's box, so
    // it is rejected for size, not for authentication.
    EXPECT_EQ(sealer::open(key, box.left(27)).error().code, sealer::kBadBox);
    EXPECT_EQ(sealer::open(key.left(16), box).error().code, sealer::kBadKey);
    EXPECT_EQ(sealer::seal(QByteArray(31, 'k'), "x").error().code, sealer::kBadKey);
}

TEST(Sealer, EveryAlteredByteFailsAuthentication)
{
    const QByteArray key = sealer::makeKey().value();
    const QByteArray box = sealer::seal(key, "{\"uid\":7}").value();
    for (qsizetype i = 0; i < box.size(); ++i) {
        QByteArray altered = box;
        // The lowest bit of each byte is flipped in turn across the whole box, and every such
        // change must fail authentication rather than report a bad size.
        altered[i] = static_cast<char>(altered[i] ^ 0x01);
        EXPECT_EQ(sealer::open(key, altered).error().code, sealer::kAuthenticationFailed) << "byte " << i;
    }
}
