/*
 * Backs the phone login form. The setters publish a change only when the value differs.
 * sendVerificationCode() and login() check the input, clear the old failure, raise isLoading and
 * hand a request to the account client. The reply callback decodes the body and then either starts
 * the resend countdown or stores the account and signs it in. Callbacks hold a QPointer, so they
 * leave the model's state alone once it is gone. The countdown is a child QTimer that calls
 * countdownTick() on each tick.
 */
#include "account/PhoneLoginViewModel.h"

#include "account/AccountClient.h"
#include "account/AccountProtocol.h"
#include "account/LoginNavigation.h"
#include "account/StandardOutput.h"
#include "account/UserInfo.h"
#include "account/UserManager.h"
#include "account/UserStore.h"
#include "base/Log.h"

namespace daderuz::account {

namespace {

// Wraps the array's bytes without copying, so the view is valid only while `bytes` lives;
// reply.body outlives each decode call below.
std::string_view view(const QByteArray& bytes) { return {bytes.constData(), static_cast<size_t>(bytes.size())}; }

} // namespace

PhoneLoginViewModel::PhoneLoginViewModel(QObject* parent)
    : PhoneLoginViewModel(AccountClient::shared(), UserStore::shared(), UserManager::shared(), parent)
{
}

PhoneLoginViewModel::PhoneLoginViewModel(AccountClient& client, UserStore& store, UserManager& users, QObject* parent)
    : QObject(parent), m_client(client), m_store(store), m_users(users)
{
}

PhoneLoginViewModel::~PhoneLoginViewModel() { stopCountdown(); }

bool PhoneLoginViewModel::isValidPhoneNumber(const QString& number)
{
    // Length counts UTF-16 units. For example, "12345678901" passes, "+1234567890" fails on its
    // first character, and a ten-character number fails on size; full-width digits fail the range
    // test.
    if (number.size() != 11 || number[0] != QLatin1Char('1'))
        return false;
    for (const QChar c : number)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

void PhoneLoginViewModel::setPhoneNumber(const QString& value)
{
    if (value == m_phoneNumber)
        return;
    m_phoneNumber = value;
    emit phoneNumberChanged(value);
}

void PhoneLoginViewModel::setVerificationCode(const QString& value)
{
    if (value == m_verificationCode)
        return;
    m_verificationCode = value;
    emit verificationCodeChanged(value);
}

void PhoneLoginViewModel::setIsLoading(bool value)
{
    if (value == m_isLoading)
        return;
    m_isLoading = value;
    emit isLoadingChanged(value);
}

void PhoneLoginViewModel::setCanSendCode(bool value)
{
    if (value == m_canSendCode)
        return;
    m_canSendCode = value;
    emit canSendCodeChanged(value);
}

void PhoneLoginViewModel::setCountdownSeconds(qint64 value)
{
    if (value == m_countdownSeconds)
        return;
    m_countdownSeconds = value;
    emit countdownSecondsChanged(value);
}

void PhoneLoginViewModel::setFailure(std::optional<LoginFailure> failure)
{
    if (failure == m_failure)
        return;
    m_failure = std::move(failure);
    emit failureChanged();
}

// Static so reply callbacks can still call it after the model is destroyed: the line is written
// every time, the failure only while `self` points at a live model.
void PhoneLoginViewModel::fail(const QPointer<PhoneLoginViewModel>& self, const std::string& line, LoginFailure failure)
{
    writeLine(line);
    if (self)
        self->setFailure(std::move(failure));
}

void PhoneLoginViewModel::sendVerificationCode()
{
    using Kind = LoginFailure::Kind;
    if (!isValidPhoneNumber(m_phoneNumber)) {
        fail(this, "手机号格式不正确", LoginFailure{Kind::phoneNumberInvalid});
        return;
    }
    // Clears the previous attempt's failure before this request starts.
    setFailure(std::nullopt);
    setIsLoading(true);
    const auto request = m_client.smsCodeRequest(m_phoneNumber);
    // No request could be built: loading is lowered and no failure is published.
    if (!request) {
        setIsLoading(false);
        return;
    }
    QPointer<PhoneLoginViewModel> self(this);
    m_client.send(*request, nullptr, [self](const AccountReply& reply) {
        if (self)
            self->setIsLoading(false);
        if (reply.transportError) {
            fail(self, "发送验证码失败: " + reply.transportError->toStdString(), LoginFailure{Kind::serviceUnreachable});
            return;
        }
        // An empty body with no transport error publishes an unreadable failure and writes no
        // line.
        if (reply.body.isEmpty()) {
            if (self)
                self->setFailure(LoginFailure::unreadable(Kind::codeSendFailed));
            return;
        }
        const auto decoded = decodeSMSCodeResponse(view(reply.body));
        if (!decoded) {
            fail(self, "解析响应失败: " + decoded.error(), LoginFailure::undecodable(Kind::codeSendFailed, view(reply.body)));
            return;
        }
        // Only "code" 200 counts as sent; any other code is a refusal carrying the service's msg,
        // if one came.
        if (decoded->code == 200) {
            if (self)
                self->startCountdown();
            return;
        }
        fail(self, "发送验证码失败: " + decoded->msg.value_or("未知错误"), LoginFailure::refused(Kind::codeSendFailed, decoded->msg));
    });
}

void PhoneLoginViewModel::startCountdown()
{
    setFailure(std::nullopt);
    setCanSendCode(false);
    setCountdownSeconds(kCountdownStart);
    // Runs after the new count is set, so a call during a running countdown restarts at 60 with a
    // single timer rather than two timers each lowering the count.
    stopCountdown();
    m_countdownTimer = new QTimer(this);
    m_countdownTimer->setInterval(kCountdownTickMs);
    connect(m_countdownTimer, &QTimer::timeout, this, &PhoneLoginViewModel::countdownTick);
    m_countdownTimer->start();
}

void PhoneLoginViewModel::countdownTick()
{
    if (m_countdownSeconds < 1) {
        setCanSendCode(true);
        stopCountdown();
        return;
    }
    setCountdownSeconds(m_countdownSeconds - 1);
}

void PhoneLoginViewModel::stopCountdown()
{
    if (m_countdownTimer) {
        m_countdownTimer->stop();
        // deleteLater rather than delete, because this runs inside the timer's own timeout when
        // reached through countdownTick().
        m_countdownTimer->deleteLater();
    }
    m_countdownTimer = nullptr;
}

void PhoneLoginViewModel::login()
{
    using Kind = LoginFailure::Kind;
    if (!isValidPhoneNumber(m_phoneNumber)) {
        fail(this, "手机号格式不正确", LoginFailure{Kind::phoneNumberInvalid});
        return;
    }
    // Only emptiness is checked; the code's length and characters are left to the service.
    if (m_verificationCode.isEmpty()) {
        fail(this, "验证码格式不正确", LoginFailure{Kind::codeMissing});
        return;
    }
    setFailure(std::nullopt);
    setIsLoading(true);
    const auto request = m_client.smsLoginRequest(m_verificationCode, m_phoneNumber);
    if (!request) {
        setIsLoading(false);
        return;
    }
    QPointer<PhoneLoginViewModel> self(this);
    // Raw pointers to the store and user manager rather than access through `self`, so the success
    // path works after the model is gone; both must outlive the reply.
    UserStore* store = &m_store;
    UserManager* users = &m_users;
    // Copied now because `request` is local and gone when the reply arrives; the store writes it
    // to the defaults alongside the record.
    const QString issuer = request->baseAddress;
    m_client.send(*request, nullptr, [self, store, users, issuer](const AccountReply& reply) {
        if (self)
            self->setIsLoading(false);
        if (reply.transportError) {
            fail(self, "登录失败: " + reply.transportError->toStdString(), LoginFailure{Kind::serviceUnreachable});
            return;
        }
        if (reply.body.isEmpty()) {
            if (self)
                self->setFailure(LoginFailure::unreadable(Kind::loginFailed));
            return;
        }
        const auto decoded = decodeSMSLoginResponse(view(reply.body));
        if (!decoded) {
            fail(self, "解析响应失败: " + decoded.error(), LoginFailure::undecodable(Kind::loginFailed, view(reply.body)));
            return;
        }
        LOGI("Phone login response: {}", describe(*decoded));
        // A 200 without a data object counts as a refusal, like any other code.
        if (decoded->code != 200 || !decoded->data) {
            fail(self, "登录失败: " + decoded->msg.value_or("未知错误"), LoginFailure::refused(Kind::loginFailed, decoded->msg));
            return;
        }
        // The success path runs whether or not the view model still exists.
        const project::StoredUserInfo record = storedUserInfo(*decoded->data);
        // Signing in and leaving the window wait for the store's answer, so the user manager
        // publishes the account only after the write has run.
        store->write(record, issuer, [users, record](bool) {
            users->login(userInfo(record));
            leaveLoginWindow();
        });
    });
}

} // namespace daderuz::account
