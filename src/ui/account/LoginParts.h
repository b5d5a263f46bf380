// Pieces both faces of the login window share: the header with the
// application icon and name, the agreement line with its two links, the
// plain buttons, the line that says why a sign-in step failed.
//
// Main thread only.
#pragma once

#include <QColor>
#include <QString>

class QLabel;
class QPushButton;
class QWidget;

namespace daderuz::account {
struct LoginFailure;
}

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
// The text of a sign-in failure in the interface language: what failed,
// then, on a line of its own, the service's reason (or that its reply could
// not be read) when there is one.
[[nodiscard]] QString failureText(const account::LoginFailure& failure);
// A column (`topMargin` above, `spacing` between) whose first row is a
// hidden red label for failureText(), word-wrapped, centred and showing plain
// text only (the service's reason is outside text); the caller adds the
// button that tries again below it. The label in `failureLabel`.
// The failure line alone, `width` wide, hidden until it has something to say.
[[nodiscard]] QLabel* makeFailureLabel(QWidget* parent, int width);
[[nodiscard]] QWidget* makeFailureColumn(QWidget* parent, int topMargin, int spacing, QLabel** failureLabel);
// The style-sheet rule that gives text this colour.
[[nodiscard]] QString colorStyle(const QColor& color);

} // namespace daderuz::ui::login
