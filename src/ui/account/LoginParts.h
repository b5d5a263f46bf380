// Pieces both faces of the login window share: the header with the
// application icon and name, the agreement line with its two links, the
// plain buttons.
//
// Main thread only.
#pragma once

#include <QColor>
#include <QString>

class QPushButton;
class QWidget;

namespace daderuz::ui::login {

inline constexpr int kWidth = 300;
inline constexpr int kSpacing = 20;

// Icon 32 × 32 and the product name, 8 apart, 20 of padding above.
[[nodiscard]] QWidget* makeHeader(QWidget* parent);
// "", "服务条款", "和", `privacyText`, 4 apart, 20 of padding below; the
// links open the terms and the privacy pages in the browser.
[[nodiscard]] QWidget* makeAgreementLine(const QString& privacyText, QWidget* parent);
// A plain (borderless) button with a symbol in green before its text.
[[nodiscard]] QPushButton* makeSymbolButton(const QString& symbol, const QString& text, QWidget* parent);
// A plain text button; an invalid colour keeps the text colour of the palette.
[[nodiscard]] QPushButton* makeTextButton(const QString& text, int pixelSize, const QColor& color, QWidget* parent);
// The style-sheet rule that gives text this colour.
[[nodiscard]] QString colorStyle(const QColor& color);

} // namespace daderuz::ui::login
