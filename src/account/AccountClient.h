// The account service's client: which base address a request goes to, how
// each of the five exchanges is built, and how it is sent and answered.
//
// Base address: the setting "isDev" is read every time a request is built
// (false: production, true: development); both addresses are fixed when the
// program is built. A development build also takes an address from the
// environment (DADERUZ_ACCOUNT_SERVICE_URL for both, or
// DADERUZ_ACCOUNT_SERVICE_DEV_URL for the development one), but only an
// origin on a loopback address (127.0.0.0/8 or ::1); anything else is
// ignored with a warning. Release builds and the settings file never change
// the addresses.
//
// Sending: TLS verification stays as Qt has it (on). No cookies are kept or
// sent and redirects are not followed, so a token never reaches another
// origin than the one asked. A reply body over 1 MiB is refused (the
// exchange fails as a transport failure), and each request is aborted when
// its time-out passes (10 s for user-info, 60 s for the others).
// A transport failure is described without the request's address, which may
// carry a phone number.
//
// Main thread only: requests are sent and answered on the main thread.
#pragma once

#include "base/UserDefaults.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace daderuz::account {

enum class Exchange { qrCode, loginStatus, smsCode, smsLogin, userInfo };

struct AccountRequest {
    Exchange exchange = Exchange::qrCode;
    QByteArray method;
    QUrl url;
    QString baseAddress; // the origin the request goes to
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    int timeoutMs = 0;
};

struct AccountReply {
    // Set when no HTTP answer arrived (refused, timed out, too large...).
    std::optional<QString> transportError;
    int httpStatus = 0; // 0 without an HTTP answer
    QByteArray body;
};

class AccountClient : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultTimeoutMs = 60'000;
    static constexpr int kUserInfoTimeoutMs = 10'000;

    static AccountClient& shared();

    explicit AccountClient(base::UserDefaults& defaults = base::UserDefaults::standard(), QObject* parent = nullptr);
    ~AccountClient() override;

    // The two addresses this build talks to (after a development override).
    [[nodiscard]] static QString productionBaseAddress();
    [[nodiscard]] static QString developmentBaseAddress();
    // The address chosen by "isDev" now.
    [[nodiscard]] QString baseAddress() const;

    // The five exchanges; none when no valid address results.
    [[nodiscard]] std::optional<AccountRequest> qrCodeRequest() const;
    [[nodiscard]] std::optional<AccountRequest> loginStatusRequest(const std::string& attemptToken) const;
    [[nodiscard]] std::optional<AccountRequest> smsCodeRequest(const QString& phone) const;
    [[nodiscard]] std::optional<AccountRequest> smsLoginRequest(const QString& code, const QString& phone) const;
    [[nodiscard]] std::optional<AccountRequest> userInfoRequest(const std::string& token) const;

    // Sends the request; `done` runs on the main thread with the answer,
    // unless `context` is gone by then (a null context: always).
    void send(const AccountRequest& request, const QObject* context, std::function<void(const AccountReply&)> done);

private:
    [[nodiscard]] std::optional<AccountRequest> request(Exchange exchange, const char* path, QByteArray method) const;

    base::UserDefaults& m_defaults;
    QNetworkAccessManager* m_network;
};

// Terms of service and privacy policy pages, fixed when the program is built.
[[nodiscard]] QUrl termsOfServiceUrl();
[[nodiscard]] QUrl privacyPolicyUrl();

} // namespace daderuz::account
