// The phone login: checks the number ("1" and ten more digits) and the code
// (not empty), asks the account service to send an SMS code, runs the 60 s
// resend countdown, and sends the login; a successful login stores the
// account, signs it in and leaves the login window for the main (or
// permission) window. No notification is posted on this path.
//
// isLoading covers both requests. A code accepted by the service ("code"
// 200) sets canSendCode false and countdownSeconds 60; each 1.0 s tick then
// lowers it by one while it is 1 or more, and the first tick that finds it
// below 1 sets canSendCode again (about 61 s after the start).
//
// Every failure (a number or code that fails the check, no answer from the
// service, a refused or unreadable reply) is also published as failure(),
// which the phone face shows; it is cleared when the next request passes
// the checks, and when a code request is accepted.
//
// Answers that arrive after the view model is gone change none of its state
// but still write their lines, and a successful login still runs its whole
// success path. Failure lines go to standard output; the log's INFO line
// lists the reply with tokens and the phone number redacted. Neither the
// number nor the code is ever logged.
//
// Main thread only. Destroying it stops the countdown.
#pragma once

#include "account/LoginFailure.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

namespace daderuz::account {

class AccountClient;
class UserManager;
class UserStore;

class PhoneLoginViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString phoneNumber READ phoneNumber WRITE setPhoneNumber NOTIFY phoneNumberChanged)
    Q_PROPERTY(QString verificationCode READ verificationCode WRITE setVerificationCode NOTIFY verificationCodeChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool canSendCode READ canSendCode NOTIFY canSendCodeChanged)
    Q_PROPERTY(qint64 countdownSeconds READ countdownSeconds NOTIFY countdownSecondsChanged)
public:
    static constexpr int kCountdownStart = 60;
    static constexpr int kCountdownTickMs = 1000;

    explicit PhoneLoginViewModel(QObject* parent = nullptr);
    PhoneLoginViewModel(AccountClient& client, UserStore& store, UserManager& users, QObject* parent = nullptr);
    ~PhoneLoginViewModel() override;

    [[nodiscard]] const QString& phoneNumber() const { return m_phoneNumber; }
    void setPhoneNumber(const QString& value);
    [[nodiscard]] const QString& verificationCode() const { return m_verificationCode; }
    void setVerificationCode(const QString& value);
    [[nodiscard]] bool isLoading() const { return m_isLoading; }
    [[nodiscard]] bool canSendCode() const { return m_canSendCode; }
    [[nodiscard]] qint64 countdownSeconds() const { return m_countdownSeconds; }
    [[nodiscard]] QTimer* countdownTimer() const { return m_countdownTimer; }
    // Why the last step failed; none while all is well.
    [[nodiscard]] const std::optional<LoginFailure>& failure() const { return m_failure; }

    void sendVerificationCode();
    void login();
    void startCountdown();
    // One tick of the countdown timer.
    void countdownTick();

    // "1" followed by exactly ten digits 0-9, nothing else.
    [[nodiscard]] static bool isValidPhoneNumber(const QString& number);

signals:
    void phoneNumberChanged(const QString& value);
    void verificationCodeChanged(const QString& value);
    void isLoadingChanged(bool isLoading);
    void canSendCodeChanged(bool canSendCode);
    void countdownSecondsChanged(qint64 seconds);
    void failureChanged();

private:
    void setIsLoading(bool value);
    void setCanSendCode(bool value);
    void setCountdownSeconds(qint64 value);
    void setFailure(std::optional<LoginFailure> failure);
    // Writes the line and publishes the failure (when the model still exists).
    static void fail(const QPointer<PhoneLoginViewModel>& self, const std::string& line, LoginFailure failure);
    void stopCountdown();

    AccountClient& m_client;
    UserStore& m_store;
    UserManager& m_users;
    QString m_phoneNumber;
    QString m_verificationCode;
    bool m_isLoading = false;
    bool m_canSendCode = true;
    qint64 m_countdownSeconds = 0;
    QPointer<QTimer> m_countdownTimer;
    std::optional<LoginFailure> m_failure;
};

} // namespace daderuz::account
