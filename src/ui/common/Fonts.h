// Fonts by pixel size: the windows give text sizes in points of 1/72 inch on
// a 72-dpi grid, which are logical pixels here, whatever the screen's dpi.
#pragma once

#include <QFont>
#include <QFontDatabase>

namespace daderuz::ui {

[[nodiscard]] inline QFont pixelFont(int pixelSize, QFont::Weight weight = QFont::Normal)
{
    QFont f;
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}

// Text whose digits keep one width, so that a running time or count does not
// shift what stands beside it. Qt offers no tabular-digit feature here: the
// system's fixed-pitch face at the size and weight asked for.
[[nodiscard]] inline QFont monospacedDigitsFont(int pixelSize, QFont::Weight weight = QFont::Normal)
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}

// The text styles the windows name.
[[nodiscard]] inline QFont headlineFont() { return pixelFont(13, QFont::Bold); }
[[nodiscard]] inline QFont subheadlineFont() { return pixelFont(11); }
[[nodiscard]] inline QFont bodyFont() { return pixelFont(13); }
[[nodiscard]] inline QFont title2Font() { return pixelFont(17, QFont::Bold); }

// The standard inset of a view's content from its edges.
inline constexpr int kDefaultPadding = 16;

} // namespace daderuz::ui
