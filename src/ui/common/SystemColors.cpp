/*
 * Parses colours written as hexadecimal text and holds the application's accent colour. fromHex()
 * first drops every character that is not a letter, mark or digit. It then reads what is left
 * twice: scanHex() gives its numeric value, and graphemeCount() gives its length, which picks how
 * the channels are laid out. accentGreen() parses its text once and returns the same colour
 * afterwards.
 */
#include "ui/common/SystemColors.h"

#include <QString>
#include <QTextBoundaryFinder>

#include <cstdint>
#include <limits>
#include <string>

namespace daderuz::ui::colors {

namespace {

bool isLetterMarkOrDigit(char32_t c)
{
    return QChar::isLetterOrNumber(c) || QChar::isMark(c);
}

// Reads like a scanner's hexadecimal 64-bit read: an optional 0x or 0X, then
// the hexadecimal digits that follow; an overflow gives the largest value.
int hexDigit(QChar ch)
{
    const char16_t c = ch.unicode();
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

uint64_t scanHex(QStringView text)
{
    qsizetype i = 0;
    // The prefix is skipped only when a hexadecimal digit follows it, so "0x" alone reads the
    // digit 0, stops at 'x' and gives 0.
    if (text.size() >= 3 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X') && hexDigit(text[2]) >= 0)
        i = 2;
    uint64_t n = 0;
    bool overflow = false;
    for (int digit; i < text.size() && (digit = hexDigit(text[i])) >= 0; ++i) {
        // Checked before the shift, because a value above this would lose its top bits; the loop
        // keeps reading digits, but the result becomes the largest value.
        if (n > (std::numeric_limits<uint64_t>::max() >> 4))
            overflow = true;
        n = (n << 4) | static_cast<uint64_t>(digit);
    }
    return overflow ? std::numeric_limits<uint64_t>::max() : n;
}

qsizetype graphemeCount(const QString& text)
{
    // Counts user-perceived characters, so a base letter followed by a combining mark counts once.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

} // namespace

QColor fromHex(QStringView text)
{
    // Separators anywhere ("#58-b6-0f", "58 b6 0f") are dropped, not only at the ends.
    std::u32string kept;
    for (const uint c : text.toUcs4())
        if (isLetterMarkOrDigit(c))
            kept.push_back(static_cast<char32_t>(c));
    const QString trimmed = QString::fromUcs4(kept.data(), static_cast<qsizetype>(kept.size()));
    const uint64_t n = scanHex(trimmed);
    int a = 255, r = 0, g = 0, b = 0;
    switch (graphemeCount(trimmed)) {
    case 3:
        // Each digit is widened by 17: "fff" gives 15 × 17 = 255 in every channel.
        r = static_cast<int>((n >> 8) & 0xF) * 17;
        g = static_cast<int>((n >> 4) & 0xF) * 17;
        b = static_cast<int>(n & 0xF) * 17;
        break;
    case 6:
        r = static_cast<int>((n >> 16) & 0xFF);
        g = static_cast<int>((n >> 8) & 0xFF);
        b = static_cast<int>(n & 0xFF);
        break;
    case 8:
        // "80FF0000" gives alpha 128 with red at 255 and green and blue at 0.
        a = static_cast<int>((n >> 24) & 0xFF);
        r = static_cast<int>((n >> 16) & 0xFF);
        g = static_cast<int>((n >> 8) & 0xFF);
        b = static_cast<int>(n & 0xFF);
        break;
    default:
        break;
    }
    return QColor::fromRgb(r, g, b, a);
}

const QColor& accentGreen()
{
    // Built on the first call and kept for the rest of the process.
    static const QColor accent = fromHex(u"#58b60f");
    return accent;
}

} // namespace daderuz::ui::colors
