/*
 * Builds the phone face and connects its fields to PhoneLoginViewModel both ways. Each edit passes
 * through bind, which trims it to decimal digits and stores the result in the model. The model's
 * change signals write back into a field only when the texts differ, which keeps the two
 * directions from looping. The code-row action and the login button's content are stacked widgets.
 * updateCodeRow picks their pages from isLoading, canSendCode and countdownSeconds, so both follow
 * one loading flag. Failures arrive through failureChanged and are re-rendered on a change of
 * interface language.
 */
#include "ui/account/PhoneLoginView.h"

#include "account/PhoneLoginViewModel.h"
#include "project/LanguageManager.h"
#include "ui/account/FailureLabel.h"
#include "ui/account/LoginParts.h"
#include "ui/account/Spinner.h"
#include "ui/common/Fonts.h"
#include "ui/common/KeyboardFocus.h"
#include "ui/common/SymbolImage.h"
#include "ui/common/SystemColors.h"
#include "ui/common/ViewModelOwner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace daderuz::ui {

namespace {

// The indices must match the insertion order into m_codeAction, because updateCodeRow selects
// pages by these numbers.
enum CodeAction { kSpinner = 0, kSendButton = 1, kCountdown = 2 };

// A rounded grey row of 280 × 46 around its content: the phone and the code
// rows stand alike whatever their content's height (the code row's button).
QWidget* makeRow(QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("inputRow"));
    row->setAttribute(Qt::WA_StyledBackground);
    row->setStyleSheet(QStringLiteral("#inputRow { background: #ececec; border-radius: 8px; }"));
    // The fixed size keeps the phone row and the code row identical even though only the code row
    // holds a 26-pixel action widget.
    row->setFixedSize(280, 46);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 0, 16, 0);
    layout->setSpacing(8);
    return row;
}

QLineEdit* makeField(const QString& placeholder, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setPlaceholderText(placeholder);
    field->setFrame(false);
    field->setFont(pixelFont(14));
    field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    // Only a hint to input methods. The real filtering is keepDecimalDigits in bind.
    field->setInputMethodHints(Qt::ImhDigitsOnly);
    return field;
}

} // namespace

// Walks UCS-4 code points, so a digit outside the Basic Multilingual Plane is seen whole rather
// than as two surrogates. The limit is checked before each character, so a limit of 0 or less
// yields an empty string. For example, "１３8-00" with limit 4 gives "1380": full-width digits
// become ASCII, and the dash is skipped.
QString PhoneLoginView::keepDecimalDigits(const QString& text, int limit)
{
    QString digits;
    for (const char32_t c : QStringView(text).toUcs4()) {
        if (digits.size() >= limit)
            break;
        if (!QChar::isDigit(c))
            continue;
        const int value = QChar::digitValue(c);
        // digitValue is checked to be 0–9 before it is turned into an ASCII digit.
        if (value >= 0 && value <= 9)
            digits += QChar(u'0' + value);
    }
    return digits;
}

PhoneLoginView::~PhoneLoginView() { destroyWithViewModel(this, m_viewModel); }

PhoneLoginView::PhoneLoginView(account::PhoneLoginViewModel* viewModel, std::function<void()> onSwitchToWechat,
                               QWidget* parent)
    : QWidget(parent), m_viewModel(viewModel)
{
    // Taking ownership makes the model live exactly as long as this view, which LoginView deletes
    // on the way back.
    m_viewModel->setParent(this);
    setFixedWidth(login::kWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(login::kSpacing);
    column->setAlignment(Qt::AlignHCenter);

    column->addWidget(login::makeHeader(this));

    auto* title = new QLabel(QStringLiteral("登录/注册"), this);
    title->setFont(pixelFont(22));
    title->setContentsMargins(0, 10, 0, 0);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title, 0, Qt::AlignHCenter);

    QWidget* phoneRow = makeRow(this);
    auto* prefix = new QLabel(QStringLiteral("+86"), phoneRow);
    prefix->setFixedWidth(40);
    prefix->setFont(pixelFont(14));
    prefix->setStyleSheet(login::colorStyle(colors::secondaryLabel()));
    phoneRow->layout()->addWidget(prefix);
    m_phoneField = makeField(QStringLiteral("请输入手机号"), phoneRow);
    m_phoneField->setObjectName(QStringLiteral("phoneField"));
    phoneRow->layout()->addWidget(m_phoneField);
    column->addWidget(phoneRow, 0, Qt::AlignHCenter);

    QWidget* codeRow = makeRow(this);
    m_codeField = makeField(QStringLiteral("输入短信验证码"), codeRow);
    m_codeField->setObjectName(QStringLiteral("codeField"));
    codeRow->layout()->addWidget(m_codeField);
    m_codeAction = new QStackedWidget(codeRow);
    // The fixed 26 × 110 size keeps the row from shifting when it switches between spinner, send
    // button and countdown.
    m_codeAction->setFixedHeight(26);
    auto* codeSpinner = new Spinner(26, m_codeAction);
    auto* send = login::makeTextButton(QStringLiteral("发送验证码"), 14, colors::systemGreen(), m_codeAction);
    send->setObjectName(QStringLiteral("sendCodeButton"));
    m_countdown = new QLabel(m_codeAction);
    m_countdown->setObjectName(QStringLiteral("countdownLabel"));
    m_countdown->setFont(pixelFont(14));
    m_countdown->setStyleSheet(login::colorStyle(colors::secondaryLabel()));
    m_codeAction->insertWidget(kSpinner, codeSpinner);
    m_codeAction->insertWidget(kSendButton, send);
    m_codeAction->insertWidget(kCountdown, m_countdown);
    m_codeAction->setFixedWidth(110);
    codeRow->layout()->addWidget(m_codeAction);
    column->addWidget(codeRow, 0, Qt::AlignHCenter);

    auto* loginButton = new QPushButton(this);
    loginButton->setObjectName(QStringLiteral("loginButton"));
    loginButton->setFixedSize(250, 44);
    loginButton->setCursor(Qt::PointingHandCursor);
    loginButton->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 10px; }"
                                              " QPushButton:pressed { background: %2; }")
                                   .arg(colors::systemGreen().name(), colors::systemGreen().darker(120).name()));
    keyboardFocus::setFrameRadius(loginButton, 10);
    m_loginContent = new QStackedWidget(loginButton);
    // The stacked content sits over the button as its child. Letting mouse events through keeps
    // the whole button clickable.
    m_loginContent->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_loginContent->setGeometry(0, 0, 250, 44);
    auto* loginSpinnerBox = new QWidget(m_loginContent);
    auto* spinnerLayout = new QHBoxLayout(loginSpinnerBox);
    spinnerLayout->setAlignment(Qt::AlignCenter);
    spinnerLayout->addWidget(new Spinner(16, loginSpinnerBox));
    auto* loginText = new QLabel(QStringLiteral("登录"), m_loginContent);
    loginText->setAlignment(Qt::AlignCenter);
    loginText->setFont(pixelFont(16));
    loginText->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    // Page 0 is the spinner and page 1 is the "登录" text, as updateCodeRow expects.
    m_loginContent->addWidget(loginSpinnerBox);
    m_loginContent->addWidget(loginText);
    // Why the last step failed, between the fields and the login button, in
    // a room of three lines that is kept whether it speaks or not: the
    // button stands in one place (FailureLabel.h).
    const int lineRoom = 3 * login::FailureLabel::lineHeight(pixelFont(12)) + 4;
    QWidget* loginBox = login::makeFailureColumn(this, lineRoom, 8, &m_failureLabel);
    // The cast relies on makeFailureColumn giving the column a QVBoxLayout. The button goes below
    // the failure line, 8 pixels apart.
    static_cast<QVBoxLayout*>(loginBox->layout())->addWidget(loginButton, 0, Qt::AlignHCenter);
    column->addWidget(loginBox, 0, Qt::AlignHCenter);

    auto* back = login::makeSymbolButton(QString::fromLatin1(symbols::kMessageFill), QStringLiteral("微信登录"), this);
    back->setObjectName(QStringLiteral("wechatButton"));
    column->addWidget(back, 0, Qt::AlignHCenter);
    column->addStretch();
    column->addWidget(login::makeAgreementLine(QStringLiteral("隐私协议"), this));

    bind(m_phoneField, kPhoneDigits, [this](const QString& v) { m_viewModel->setPhoneNumber(v); });
    bind(m_codeField, kCodeDigits, [this](const QString& v) { m_viewModel->setVerificationCode(v); });
    // Comparing first avoids setText on an equal value, which would emit textChanged again and
    // reset the cursor.
    connect(m_viewModel, &account::PhoneLoginViewModel::phoneNumberChanged, this, [this](const QString& v) {
        if (m_phoneField->text() != v)
            m_phoneField->setText(v);
    });
    connect(m_viewModel, &account::PhoneLoginViewModel::verificationCodeChanged, this, [this](const QString& v) {
        if (m_codeField->text() != v)
            m_codeField->setText(v);
    });
    connect(send, &QPushButton::clicked, m_viewModel, &account::PhoneLoginViewModel::sendVerificationCode);
    connect(loginButton, &QPushButton::clicked, m_viewModel, &account::PhoneLoginViewModel::login);
    // The callback is captured by copy, and an empty function is simply ignored.
    connect(back, &QPushButton::clicked, this, [onSwitchToWechat] {
        if (onSwitchToWechat)
            onSwitchToWechat();
    });
    connect(m_viewModel, &account::PhoneLoginViewModel::isLoadingChanged, this, &PhoneLoginView::updateCodeRow);
    connect(m_viewModel, &account::PhoneLoginViewModel::canSendCodeChanged, this, &PhoneLoginView::updateCodeRow);
    connect(m_viewModel, &account::PhoneLoginViewModel::countdownSecondsChanged, this, &PhoneLoginView::updateCodeRow);
    connect(m_viewModel, &account::PhoneLoginViewModel::failureChanged, this, &PhoneLoginView::showFailure);
    project::LanguageManager::observeLanguage(this, [this] { showFailure(); });
    // These setText calls already pass through bind's trimming, since the connections exist by
    // now.
    m_phoneField->setText(m_viewModel->phoneNumber());
    m_codeField->setText(m_viewModel->verificationCode());
    // Sets the code row and login content for the model's initial state, before any signal
    // arrives.
    updateCodeRow();
}

void PhoneLoginView::bind(QLineEdit* field, int limit, const std::function<void(const QString&)>& store)
{
    // Every change, typed, pasted or written by the view model, is trimmed.
    connect(field, &QLineEdit::textChanged, this, [field, limit, store](const QString& text) {
        const QString trimmed = keepDecimalDigits(text, limit);
        if (trimmed != text) {
            // setText emits textChanged again synchronously. The second pass finds nothing to trim
            // and stores the value once. Pasting "138 0013 8000" stores "13800138000" and nothing
            // else.
            field->setText(trimmed); // comes back here once more, already trimmed
            return;
        }
        store(trimmed);
    });
}

void PhoneLoginView::showFailure()
{
    const auto& failure = m_viewModel->failure();
    // An empty failure clears the label.
    m_failureLabel->setFailure(failure ? login::failureText(*failure) : QString());
}

void PhoneLoginView::updateCodeRow()
{
    const bool loading = m_viewModel->isLoading();
    // Loading takes precedence. Otherwise the send button shows while a code may be sent, else the
    // countdown.
    m_codeAction->setCurrentIndex(loading ? kSpinner : m_viewModel->canSendCode() ? kSendButton : kCountdown);
    // The countdown text is refreshed on every call, even while another page is visible, so it is
    // current when shown.
    m_countdown->setText(QStringLiteral("重新发送(%1s)").arg(m_viewModel->countdownSeconds()));
    m_loginContent->setCurrentIndex(loading ? 0 : 1);
}

} // namespace daderuz::ui
