/*
 * Builds the login window's content as a stacked layout with two faces. The QR face is built in
 * the constructor. The phone face is made each time the user switches to it and is destroyed when
 * the user goes back. The LoginViewModel is created lazily in showEvent and drives the view only
 * through signals. isLoadingChanged and qrCodeImageChanged redraw the QR square. failureChanged
 * and a change of interface language re-render the failure text. refreshQRCode, showPhoneLogin and
 * switchToWechat are the only ways the user acts on the model, and each of them does nothing
 * before the model exists or when the requested face is already current.
 */
#include "ui/account/LoginView.h"

#include "account/LoginViewModel.h"
#include "account/PhoneLoginViewModel.h"
#include "project/LanguageManager.h"
#include "ui/account/FailureLabel.h"
#include "ui/account/LoginParts.h"
#include "ui/account/PhoneLoginView.h"
#include "ui/account/Spinner.h"
#include "ui/common/Fonts.h"
#include "ui/common/KeyboardFocus.h"
#include "ui/common/SymbolImage.h"
#include "ui/common/SystemColors.h"
#include "ui/common/ViewModelOwner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace daderuz::ui {

// The 180 × 180 area of the QR code: spinner, code, or placeholder.
class QRCodeArea : public QWidget {
public:
    // Also sizes the failure label inside the square: 180 less the 8-pixel margin on each side
    // gives 164.
    static constexpr int kSide = 180;

    explicit QRCodeArea(QWidget* parent) : QWidget(parent), m_spinner(new Spinner(26, this))
    {
        setObjectName(QStringLiteral("qrCodeArea"));
        setFixedSize(kSide, kSide);
        // Centres the spinner. With the 26-pixel spinner it sits at (180 − 26) / 2 = 77 on both
        // axes.
        m_spinner->move((kSide - m_spinner->width()) / 2, (kSide - m_spinner->height()) / 2);
        m_spinner->hide();
    }

    // Keeps only a guarded pointer to the model and repaints. The spinner is shown only while a
    // model exists and is loading, so a null model hides it.
    void show(const account::LoginViewModel* model)
    {
        m_model = model;
        m_spinner->setVisible(model && model->isLoading());
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Picks one of four outcomes. With no model, paint the placeholder. While loading, paint
        // nothing, so only the spinner child shows. With a loaded but null image, paint the
        // placeholder. Otherwise, draw the code.
        if (!m_model || m_model->isLoading())
            return placeholderIf(!m_model);
        const QImage& image = m_model->qrCodeImage();
        if (image.isNull())
            return placeholderIf(true);
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform, false); // sharp modules
        // The code image is stretched to the full 180 × 180 whatever its own pixel size.
        p.drawImage(QRect(0, 0, kSide, kSide), image);
    }

private:
    void placeholderIf(bool show)
    {
        if (!show)
            return;
        QPainter p(this);
        // A faint grey wash: alpha 26 of 255, about one tenth opacity.
        p.fillRect(rect(), QColor(128, 128, 128, 26));
        // The symbol is 180 − 80 = 100 pixels, centred by the 40-pixel inset. It is rendered at
        // the device pixel ratio so it stays crisp on high-density screens.
        const QPixmap symbol = symbolImage(QString::fromLatin1(symbols::kQrcode), kSide - 80, colors::systemGray(),
                                           devicePixelRatioF());
        p.drawPixmap(QRect(40, 40, kSide - 80, kSide - 80), symbol);
    }

    Spinner* m_spinner;
    // QPointer turns null if the model is destroyed, and paintEvent then falls back to the
    // placeholder instead of reading freed memory.
    QPointer<const account::LoginViewModel> m_model;
};

LoginView::LoginView(QWidget* parent) : QWidget(parent), m_faces(new QStackedLayout(this))
{
    m_faces->setContentsMargins(0, 0, 0, 0);
    keyboardFocus::showWithin(this);
    m_wechatFace = new QWidget(this);
    m_wechatFace->setFixedWidth(login::kWidth);
    auto* column = new QVBoxLayout(m_wechatFace);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(login::kSpacing);

    column->addWidget(login::makeHeader(m_wechatFace));

    auto* titleRow = new QWidget(m_wechatFace);
    auto* titleLayout = new QHBoxLayout(titleRow);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    titleLayout->setSpacing(6);
    titleLayout->addStretch();
    auto* titleSymbol = new QLabel(titleRow);
    titleSymbol->setPixmap(
        symbolImage(QString::fromLatin1(symbols::kMessageFill), 16, colors::systemGreen(), devicePixelRatioF()));
    titleLayout->addWidget(titleSymbol);
    auto* title = new QLabel(QStringLiteral("微信扫码登录"), titleRow);
    title->setFont(pixelFont(14));
    titleLayout->addWidget(title);
    titleLayout->addStretch();
    column->addWidget(titleRow);

    auto* hint = new QLabel(QStringLiteral("微信登录后绑定手机号即可实现账号互通"), m_wechatFace);
    hint->setFont(pixelFont(12));
    hint->setStyleSheet(login::colorStyle(colors::secondaryLabel()));
    hint->setAlignment(Qt::AlignCenter);
    column->addWidget(hint);

    m_qrArea = new QRCodeArea(m_wechatFace);
    column->addWidget(m_qrArea, 0, Qt::AlignHCenter);

    // Why no code can be used stands in the code's own square, above the
    // button that tries again: the window keeps its fixed size.
    auto* squareLayout = new QVBoxLayout(m_qrArea);
    squareLayout->setContentsMargins(8, 8, 8, 8);
    m_failureLabel = new login::FailureLabel(m_qrArea, QRCodeArea::kSide - 16, QRCodeArea::kSide - 16);
    // Filling its background makes the label cover the code painted by QRCodeArea beneath it
    // whenever a failure is shown.
    m_failureLabel->setAutoFillBackground(true);
    squareLayout->addWidget(m_failureLabel, 0, Qt::AlignCenter);

    auto* refresh = login::makeTextButton(QStringLiteral("点击刷新二维码"), 12, QColor(), m_wechatFace);
    refresh->setObjectName(QStringLiteral("refreshButton"));
    column->addWidget(refresh, 0, Qt::AlignHCenter);

    auto* phone = login::makeSymbolButton(QString::fromLatin1(symbols::kPhoneFill), QStringLiteral("手机登录/注册"), m_wechatFace);
    phone->setObjectName(QStringLiteral("phoneButton"));
    column->addWidget(phone, 0, Qt::AlignHCenter);
    column->addStretch();
    column->addWidget(login::makeAgreementLine(QStringLiteral("隐私政策"), m_wechatFace));

    m_faces->addWidget(m_wechatFace);
    connect(refresh, &QPushButton::clicked, this, &LoginView::refreshQRCode);
    connect(phone, &QPushButton::clicked, this, &LoginView::showPhoneLogin);
    // failureText follows the interface language, so a language change re-renders the current
    // failure in the new language.
    project::LanguageManager::observeLanguage(this, [this] { showFailure(); });
}

void LoginView::showFailure()
{
    // Before the first show there is no model, so the label is given an empty string, which leaves
    // it blank.
    const auto* failure = m_viewModel ? &m_viewModel->failure() : nullptr;
    m_failureLabel->setFailure(failure && *failure ? login::failureText(**failure) : QString());
}

LoginView::~LoginView() { destroyWithViewModel(this, m_viewModel); }

account::LoginViewModel* LoginView::viewModel() const { return m_viewModel; }

PhoneLoginView* LoginView::phoneLoginView() const { return m_phoneView; }

void LoginView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only the first show creates the model. Later shows, after the window was closed and hidden,
    // reuse it and its running refresh.
    if (m_viewModel)
        return;
    // Parenting ties the model to this view's lifetime. The QPointer fields elsewhere notice if it
    // goes away sooner.
    m_viewModel = new account::LoginViewModel(this);
    const auto redraw = [this] { m_qrArea->show(m_viewModel); };
    connect(m_viewModel, &account::LoginViewModel::isLoadingChanged, this, redraw);
    connect(m_viewModel, &account::LoginViewModel::qrCodeImageChanged, this, redraw);
    connect(m_viewModel, &account::LoginViewModel::failureChanged, this, &LoginView::showFailure);
    // The signals report only later changes, so the current loading state, image and failure are
    // pushed once by hand.
    redraw();
    showFailure();
}

void LoginView::refreshQRCode()
{
    if (!m_viewModel)
        return;
    // The automatic refresh is stopped before the manual fetch.
    m_viewModel->invalidateRefreshTimer();
    m_viewModel->fetchQRCode();
}

void LoginView::showPhoneLogin()
{
    if (m_loginType == LoginType::phone)
        return;
    // The QR model's timers stop while the phone face is up, and its image is cleared;
    // switchToWechat fetches again.
    if (m_viewModel)
        m_viewModel->cleanup();
    m_loginType = LoginType::phone;
    // The phone view owns its new model. The callback brings the user back to the QR face through
    // switchToWechat.
    m_phoneView = new PhoneLoginView(new account::PhoneLoginViewModel(), [this] { switchToWechat(); }, this);
    m_faces->addWidget(m_phoneView);
    m_faces->setCurrentWidget(m_phoneView);
}

void LoginView::switchToWechat()
{
    if (m_loginType == LoginType::wechat)
        return;
    m_loginType = LoginType::wechat;
    // The QR face becomes current before the phone view leaves the stack, so the stack never has
    // to pick another widget to show.
    m_faces->setCurrentWidget(m_wechatFace);
    if (m_phoneView) {
        m_faces->removeWidget(m_phoneView);
        // This runs from inside the phone view's back-button click handler. Immediate deletion
        // would destroy the signal's sender while it is still emitting.
        m_phoneView->deleteLater(); // its view model with it
    }
    if (m_viewModel)
        m_viewModel->fetchQRCode();
}

} // namespace daderuz::ui
