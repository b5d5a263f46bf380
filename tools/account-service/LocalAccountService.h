// The account service's behaviour for a machine without the real one: QR
// attempts that a browser confirms, SMS codes printed instead of sent, and
// login tokens it issues and later accepts.
//
// - GET weixin_show_mp_qrcode: a new attempt; its QR content is the address
//   "<origin>/qr/confirm?ticket=<ticket>", which confirms the attempt when
//   opened in a browser. expire_seconds 300: after that the attempt is gone.
// - POST weixin_query_mp_stat: code 200 with the user once confirmed (the
//   attempt is then used up), 202 while waiting, 404 for an unknown attempt.
// - GET sms_code: a six-digit code for an 11-digit number starting with 1,
//   announced (the number shown with its middle masked), valid 5 minutes.
//   One code per number per minute, as a real SMS service sends: a request
//   within the minute after the last code is answered with code 429 and
//   "发送过于频繁，请稍后再试" (the client shows it as a failed send), and the
//   code sent before stays valid. Without the limit a caller would get a new
//   code, and five new guesses, as fast as it can ask.
// - POST sms_login: the user of that number when the code matches (once).
//   A code takes at most five wrong guesses; then it is void, and a new one
//   must be asked for.
// - GET user_info: the user of a bearer token it issued, else HTTP 401.
//
// Issued logins are kept in a state file when one is given, so they survive
// restarts of the service. Announcements go to the given callback (the
// program prints them and appends them to its log).
//
// Main thread only.
#pragma once

#include "HttpServer.h"
#include "account/AccountProtocol.h"

#include <QHash>
#include <QString>

#include <functional>
#include <map>
#include <string>

namespace daderuz::tools {

class LocalAccountService {
public:
    using Announce = std::function<void(const QString& line)>;
    using NowMs = std::function<qint64()>; // milliseconds since the epoch

    static constexpr qint64 kQrLifetimeMs = 300 * 1000;
    static constexpr qint64 kCodeLifetimeMs = 5 * 60 * 1000;
    static constexpr int kMaxCodeGuesses = 5;
    static constexpr qint64 kCodeIntervalMs = 60 * 1000;

    // `origin` is the address clients reach the service at (for the QR link).
    // `now` is the wall clock (tests drive it).
    LocalAccountService(QString origin, QString stateFile = {}, Announce announce = {}, NowMs now = {});

    HttpResponse handle(const HttpRequest& request);

private:
    struct Attempt {
        std::string ticket;
        bool confirmed = false;
        qint64 expiresAtMs = 0;
    };
    struct SmsCode {
        std::string code;
        qint64 expiresAtMs = 0;
        int wrongGuesses = 0;
    };

    // Forgets attempts and codes whose time is up.
    void dropExpired();

    HttpResponse qrCode();
    HttpResponse confirm(const HttpRequest& request);
    HttpResponse loginStatus(const HttpRequest& request);
    HttpResponse smsCode(const HttpRequest& request);
    HttpResponse smsLogin(const HttpRequest& request);
    HttpResponse userInfo(const HttpRequest& request);

    account::WeixinLoginStatusData issue(const std::string& mobile, const std::string& nickname,
                                         const std::string& weixinNickname, int64_t uid);
    void load();
    void save() const;
    void say(const QString& line) const;

    QString m_origin;
    NowMs m_now;
    QString m_stateFile;
    Announce m_announce;
    std::map<std::string, Attempt> m_attempts;               // by attempt token
    std::map<std::string, SmsCode> m_codes;                  // by phone number
    // When each number was last sent a code; kept while the limit holds, also
    // after its code was used up or made void.
    std::map<std::string, qint64> m_lastCodeSentMs;
    std::map<std::string, account::WeixinLoginStatusData> m_sessions; // by login token
};

} // namespace daderuz::tools
