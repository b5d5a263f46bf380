// Pieces both faces of the login window share: the header with the
// application icon and name, the agreement line with its two links, the
// plain buttons, the colours and fonts.
//
// Main thread only.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QPushButton;
class QWidget;

namespace daderuz::ui::login {

inline const QColor kGreen(52, 199, 89);
inline const QColor kSecondary(60, 60, 67, 153);
inline const QColor kPrimary(0, 0, 0, 216);

inline constexpr int kWidth = 300;
inline constexpr int kSpacing = 20;

[[nodiscard]] QFont systemFont(int pixelSize);

// Icon 32 × 32 and the product name, 8 apart, 20 of padding above.
[[nodiscard]] QWidget* makeHeader(QWidget* parent);
// "", "服务条款", "和", `privacyText`, 4 apart, 20 of padding below; the
// links open the terms and the privacy pages in the browser.
[[nodiscard]] QWidget* makeAgreementLine(const QString& privacyText, QWidget* parent);
// A plain (borderless) button with a symbol in green before its text.
[[nodiscard]] QPushButton* makeSymbolButton(const QString& symbol, const QString& text, QWidget* parent);
// A plain text button.
[[nodiscard]] QPushButton* makeTextButton(const QString& text, int pixelSize, const QColor& color, QWidget* parent);

} // namespace daderuz::ui::login
