// Fonts by pixel size: the windows give text sizes in points of 1/72 inch on
// a 72-dpi grid, which are logical pixels here, whatever the screen's dpi.
#pragma once

#include <QFont>

namespace daderuz::ui {

[[nodiscard]] inline QFont pixelFont(int pixelSize, QFont::Weight weight = QFont::Normal)
{
    QFont f;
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
