// Pieces both faces of the login window share: the header with the
// application icon and name, the agreement line with its two links, the
// plain buttons, the line that says why a sign-in step failed.
//
// Main thread only.
#pragma once

#include <QColor>
#include <QString>

class QPushButton;
class QWidget;

namespace daderuz::account {
struct LoginFailure;
}

namespace daderuz::ui::login {

class FailureLabel;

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
// A column whose first row is the failure line (FailureLabel.h), the
// window's width less 20 on each side and `lineRoom` high, kept whether it
// speaks or not, so that the button that tries again, which the caller adds
// below it `spacing` apart, stands where it stands with or without a failure.
// The line in `failureLabel`.
[[nodiscard]] QWidget* makeFailureColumn(QWidget* parent, int lineRoom, int spacing, FailureLabel** failureLabel);
// The style-sheet rule that gives text this colour.
[[nodiscard]] QString colorStyle(const QColor& color);

} // namespace daderuz::ui::login
