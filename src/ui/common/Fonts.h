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

} // namespace daderuz::ui
