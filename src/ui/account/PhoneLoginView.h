// The phone face of the login window: the number (after "+86") and the SMS
// code with its send button or countdown, the login button, the way back to
// the QR code and the agreement line. Texts are fixed Chinese texts in every
// interface language.
//
// Every change of a field is trimmed at once: only decimal digits are kept,
// each turned into its ASCII digit (full-width and other scripts' digits
// alike; other numerals such as fractions or circled digits are dropped),
// and cut to 11 digits for the number and 6 for the code. The code row shows
// a spinner while a request runs, else the send button while a code may be
// sent, else "重新发送(<n>s)"; the login button spins with it (one isLoading).
// The buttons are never disabled. Why the last step failed (a number or
// code that fails the check, no answer, a refusal with the service's reason)
// stands above the login button, in the interface language, until the next
// request passes the checks; its room of three lines is kept while it is
// empty, so the login button never moves, and a longer failure is cut
// there with the whole text in its tooltip (FailureLabel.h).
//
// The view makes its own PhoneLoginViewModel, so the fields start empty each
// time the phone face is shown.
//
// Main thread only.
#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace daderuz::account {
class PhoneLoginViewModel;
}

namespace daderuz::ui {

namespace login {
class FailureLabel;
}

class PhoneLoginView : public QWidget {
    Q_OBJECT
public:
    // `onSwitchToWechat` runs when the back button is pressed.
    PhoneLoginView(account::PhoneLoginViewModel* viewModel, std::function<void()> onSwitchToWechat,
                   QWidget* parent = nullptr);
    ~PhoneLoginView() override;

    [[nodiscard]] account::PhoneLoginViewModel* viewModel() const { return m_viewModel; }

    // The decimal digits of `text` as ASCII digits, at most `limit` of them.
    [[nodiscard]] static QString keepDecimalDigits(const QString& text, int limit);

    static constexpr int kPhoneDigits = 11;
    static constexpr int kCodeDigits = 6;

private:
    void bind(QLineEdit* field, int limit, const std::function<void(const QString&)>& store);
    void updateCodeRow();
    void showFailure();

    account::PhoneLoginViewModel* m_viewModel;
    QLineEdit* m_phoneField = nullptr;
    QLineEdit* m_codeField = nullptr;
    QStackedWidget* m_codeAction = nullptr;
    QLabel* m_countdown = nullptr;
    QStackedWidget* m_loginContent = nullptr;
    login::FailureLabel* m_failureLabel = nullptr;
};

} // namespace daderuz::ui
