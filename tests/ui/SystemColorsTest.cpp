// Colours from hexadecimal text, and the accent made from it.
#include "ui/common/SystemColors.h"

#include <gtest/gtest.h>

using daderuz::ui::colors::accentGreen;
using daderuz::ui::colors::fromHex;

TEST(ColorFromHex, ReadsThreeSixAndEightDigitFormsAndGivesBlackForAnythingElse)
{
    struct Case {
        const char16_t* text;
        QColor want; // r, g, b, a
    };
    const Case cases[] = {
        {u"#58b60f", QColor(88, 182, 15, 255)},
        {u"fff", QColor(255, 255, 255, 255)},
        {u"#a1c", QColor(0xaa, 0x11, 0xcc, 255)},
        {u"80FF0000", QColor(255, 0, 0, 128)},
        {u"#12345", QColor(0, 0, 0, 255)},          // five characters
        {u"  #00B4D8 \n", QColor(0, 180, 216, 255)}, // blanks around
        {u"zzzzzz", QColor(0, 0, 0, 255)},           // six non-digits read 0
        {u"0x58b60f", QColor(88, 182, 15, 0)},       // eight characters: the alpha byte is 0
        {u"#58b6x0f", QColor(0, 0, 0, 255)},         // an inner letter stays and counts
        {u"#58-b6-0f", QColor(88, 182, 15, 255)},    // inner separators go
        {u"58 b6\t0f", QColor(88, 182, 15, 255)},
        {u"80:FF:00:00", QColor(255, 0, 0, 128)},
        {u"#f.f.f", QColor(255, 255, 255, 255)},
        {u"#fffffffffffffffffff", QColor(0, 0, 0, 255)},
        {u"", QColor(0, 0, 0, 255)},
        {u"é58b60fé", QColor(0, 0, 0, 0)}, // letters stay at the ends: 8 characters, unreadable
    };
    for (const Case& c : cases) {
        const QColor got = fromHex(QStringView(c.text));
        EXPECT_EQ(got.rgba(), c.want.rgba()) << QString::fromUtf16(c.text).toStdString() << " gave "
                                             << got.name(QColor::HexArgb).toStdString();
        // Plain 8-bit RGB: a colour of another model, or with finer
        // components, differs from the one its RGBA bytes make.
        EXPECT_EQ(got, QColor::fromRgba(got.rgba()));
    }
}

TEST(ColorFromHex, TheAccentIsTheOpaqueGreenOfItsText)
{
    EXPECT_EQ(accentGreen().rgba(), QColor(0x58, 0xB6, 0x0F).rgba());
    EXPECT_EQ(&accentGreen(), &accentGreen()) << "made once";
}
