// The login window's content. Its QR face shows the WeChat QR code to scan
// (spinner while a code is fetched, the code drawn sharp at 180 × 180, else
// a grey placeholder), why no code can be used when that is so (within the
// code's square, cut there with the whole text in its tooltip), a refresh
// button, the switch to the phone face and the agreement line; its phone
// face is a PhoneLoginView made anew each time it is shown. Texts are fixed
// Chinese texts in every interface language, except the failure's, which
// follows the interface language.
//
// The view makes its LoginViewModel the first time it is shown and keeps it
// for the life of the window: a login window closed with its close button is
// only hidden, and its QR code keeps being refreshed and polled.
//
// Refresh: stops the automatic refresh and fetches. Phone button: cleanup()
// (timers stop, attempt forgotten, image cleared), then the phone face.
// Back from the phone face: the QR face, and a new fetch.
//
// Main thread only.
#pragma once

#include <QPointer>
#include <QWidget>

class QPushButton;
class QStackedLayout;

namespace daderuz::account {
class LoginViewModel;
}

namespace daderuz::ui {

namespace login {
class FailureLabel;
}
class PhoneLoginView;
class QRCodeArea;

enum class LoginType { wechat, phone };

class LoginView : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize kIdealSize{300, 500};

    explicit LoginView(QWidget* parent = nullptr);
    ~LoginView() override;

    [[nodiscard]] QSize sizeHint() const override { return kIdealSize; }

    [[nodiscard]] LoginType loginType() const { return m_loginType; }
    // Null until the view is first shown.
    [[nodiscard]] account::LoginViewModel* viewModel() const;
    // Null on the QR face.
    [[nodiscard]] PhoneLoginView* phoneLoginView() const;

    void refreshQRCode();
    void showPhoneLogin();
    void switchToWechat();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showFailure();

    QStackedLayout* m_faces;
    QWidget* m_wechatFace;
    QRCodeArea* m_qrArea;
    login::FailureLabel* m_failureLabel;
    QPointer<account::LoginViewModel> m_viewModel;
    QPointer<PhoneLoginView> m_phoneView;
    LoginType m_loginType = LoginType::wechat;
};

} // namespace daderuz::ui
