// The application's icon as an image for the views' headers (the login
// faces, the main window): the icon theme's "daderuz" when the desktop entry
// installed one, else the drawing the application carries
// (":/icons/daderuz.svg", compiled into the app library), else an empty
// image.
//
// Main thread only.
#pragma once

#include <QPixmap>

namespace daderuz::ui {

[[nodiscard]] QPixmap appIconImage(int side, qreal devicePixelRatio = 1.0);

} // namespace daderuz::ui
