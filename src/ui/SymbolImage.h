// The application's own drawings of the named symbols ("qrcode",
// "message.fill", "phone.fill", ...; resources/icons/<name>.svg) and of its
// icon, as pixmaps for the views.
//
// Main thread only (painting).
#pragma once

#include <QColor>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace daderuz::ui {

// The symbol drawn at `size` (logical pixels, sharp on high-density
// screens) in one colour; an empty pixmap when there is no such symbol.
[[nodiscard]] QPixmap symbolImage(const QString& name, const QColor& color, QSize size);

// The application's icon at `size`: the icon theme's "daderuz" when the
// desktop entry installed one, else the built-in drawing; empty when neither
// exists.
[[nodiscard]] QPixmap appIconImage(QSize size);

} // namespace daderuz::ui
