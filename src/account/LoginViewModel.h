// The QR-code login: asks the account service for a login attempt, shows its
// QR code, fetches a fresh one before it expires, polls the attempt's state
// every 2.0 s, and when the service reports the signed-in user, stores it,
// signs it in, posts "LoginSuccessNotification" and leaves the login window
// for the main (or permission) window.
//
// Creation fetches at once. A fetch sets isLoading until its answer is
// handled; a readable answer (its HTTP status and "code" are not examined)
// replaces the attempt token, the image and both timers; a failed one leaves
// them as they were (the previous image comes back). The refresh interval is
// expire_seconds − 30 s when that is at least 61 s, else 60 s.
//
// Every failure to get a QR code (no answer from the service, an answer
// without a usable code) is also published as failure(), which the login
// window shows beside the code; it is cleared when the next fetch starts. A
// state query that gets no answer publishes the unreachable service too
// (the code shown cannot lead to a login then); the next answer clears it.
//
// Once a login has succeeded every later state reply is ignored, so the
// success path runs once. Replies that arrive after the view model is gone
// change and store nothing. Failure lines go to standard output; the INFO
// lines of the log list replies and users with tokens and phone numbers
// redacted.
//
// Main thread only. Destroying it runs cleanup() without notifying anyone.
#pragma once

#include "account/LoginFailure.h"
#include "project/StoredUserInfo.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <optional>
#include <string>

namespace daderuz::account {

class AccountClient;
class UserManager;
class UserStore;

class LoginViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QImage qrCodeImage READ qrCodeImage NOTIFY qrCodeImageChanged)
    Q_PROPERTY(bool isLoggedIn READ isLoggedIn NOTIFY isLoggedInChanged)
public:
    static constexpr int kStatusCheckIntervalMs = 2000;

    // Over the shared client, store and user manager.
    explicit LoginViewModel(QObject* parent = nullptr);
    LoginViewModel(AccountClient& client, UserStore& store, UserManager& users, QObject* parent = nullptr);
    ~LoginViewModel() override;

    [[nodiscard]] bool isLoading() const { return m_isLoading; }
    // Null until the first readable answer, and again after cleanup().
    [[nodiscard]] const QImage& qrCodeImage() const { return m_qrCodeImage; }
    [[nodiscard]] bool isLoggedIn() const { return m_isLoggedIn; }
    [[nodiscard]] const std::optional<std::string>& token() const { return m_token; }
    // Why no code can be used now; none while all is well.
    [[nodiscard]] const std::optional<LoginFailure>& failure() const { return m_failure; }

    [[nodiscard]] QTimer* refreshTimer() const { return m_refreshTimer; }
    [[nodiscard]] QTimer* statusCheckTimer() const { return m_statusCheckTimer; }
    // The view's refresh button stops the automatic refresh before it fetches.
    void invalidateRefreshTimer();

    void cleanup();
    void fetchQRCode();
    void checkLoginStatus();

    // The refresh interval for a QR code living `expireSeconds`.
    [[nodiscard]] static int refreshIntervalMs(int64_t expireSeconds);

signals:
    void isLoadingChanged(bool isLoading);
    void qrCodeImageChanged();
    void isLoggedInChanged(bool isLoggedIn);
    void failureChanged();

private:
    void setIsLoading(bool value);
    void setQRCodeImage(const QImage& image);
    void setIsLoggedIn(bool value);
    void setFailure(std::optional<LoginFailure> failure);
    // False when no image can be made of it (the image shown stays).
    bool generateQRCode(const std::string& text);
    void startRefreshTimer(int64_t expireSeconds);
    void startStatusCheckTimer();
    void stopTimer(QPointer<QTimer>& timer);
    void handleLoginSuccess(const project::StoredUserInfo& record);
    void finishLogin();

    AccountClient& m_client;
    UserStore& m_store;
    UserManager& m_users;
    QImage m_qrCodeImage;
    bool m_isLoading = false;
    bool m_isLoggedIn = false;
    bool m_loginHandled = false; // a success reply was taken; later replies are ignored
    std::optional<std::string> m_token;
    std::optional<LoginFailure> m_failure;
    bool m_pollUnanswered = false; // the failure shown is a state query's
    QPointer<QTimer> m_refreshTimer;
    QPointer<QTimer> m_statusCheckTimer;
};

} // namespace daderuz::account
