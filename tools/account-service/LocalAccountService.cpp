/*
 * Answers the account protocol's routes from in-memory state. handle() first prunes expired QR
 * attempts, SMS codes and send marks, then dispatches by method and path. QR login runs through
 * qrCode(), which creates an attempt, then confirm(), when a browser opens the ticket link, then
 * loginStatus(), which consumes a confirmed attempt and issues a session. SMS login runs through
 * smsCode(), which stores a code and a send time per number, then smsLogin(), which consumes the
 * code or counts a wrong guess. issue() records each session by token and rewrites the state file
 * that load() reads at construction, and userInfo() checks bearer tokens against those sessions.
 */
#include "LocalAccountService.h"

#include "base/Json.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrlQuery>

namespace daderuz::tools {

namespace {

using account::Json;

// Session times are kept in seconds, so the 30-day lifetime is in seconds too.
constexpr int64_t kLoginLifetimeSeconds = 30 * 24 * 3600;

// Returns twice as many lowercase hex characters as bytes; e.g. randomHex(16) gives a 32-character
// token.
std::string randomHex(int bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < bytes; ++i) {
        const quint32 b = QRandomGenerator::system()->bounded(256);
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

HttpResponse reply(int httpStatus, const Json& body)
{
    return HttpResponse::json(httpStatus, QByteArray::fromStdString(body.dump()));
}

// Protocol failures travel in the JSON code under HTTP 200; e.g. result(429, ...) is still an HTTP
// 200 reply.
HttpResponse result(int64_t code, const char* msg) { return reply(200, Json{{"code", code}, {"msg", msg}}); }

// Keeps the first three and last four digits of an 11-digit number, e.g. 12345678901 becomes
// 123****8901; any other length shows only its digit count.
std::string masked(const std::string& phone)
{
    if (phone.size() != 11)
        return "<" + std::to_string(phone.size()) + " digits>";
    return phone.substr(0, 3) + "****" + phone.substr(7);
}

// Reuses the SMS login response decoder by wrapping the stored record as its data; a record that
// fails to decode yields an empty user, whose empty token makes load() skip it.
account::WeixinLoginStatusData readUser(const Json& j)
{
    auto d = account::decodeSMSLoginResponse(Json{{"code", 200}, {"data", j}}.dump());
    return d && d->data ? *d->data : account::WeixinLoginStatusData{};
}

} // namespace

LocalAccountService::LocalAccountService(QString origin, QString stateFile, Announce announce, NowMs now)
    : m_origin(std::move(origin)),
      m_now(now ? std::move(now) : NowMs([] { return QDateTime::currentMSecsSinceEpoch(); })),
      m_stateFile(std::move(stateFile)), m_announce(std::move(announce))
{
    // Runs after every member is set, so saved sessions are restored before any request arrives.
    load();
}

void LocalAccountService::dropExpired()
{
    const qint64 now = m_now();
    // Expiry is inclusive: an entry whose time equals now is already gone.
    std::erase_if(m_attempts, [now](const auto& entry) { return entry.second.expiresAtMs <= now; });
    std::erase_if(m_codes, [now](const auto& entry) { return entry.second.expiresAtMs <= now; });
    // A send mark lapses a minute after the send, apart from the code's own five-minute life, so
    // the limit outlasts a used or voided code.
    std::erase_if(m_lastCodeSentMs, [now](const auto& entry) { return entry.second + kCodeIntervalMs <= now; });
}

HttpResponse LocalAccountService::handle(const HttpRequest& request)
{
    // Pruning here on each request is what makes expired attempts and codes disappear.
    dropExpired();
    const QString path = request.path;
    const bool get = request.method == "GET";
    const bool post = request.method == "POST";
    // A known path with any other method falls through to 404.
    if (get && path == QLatin1String(account::weixinQRCodePath))
        return qrCode();
    if (get && path == QLatin1String("/qr/confirm"))
        return confirm(request);
    if (post && path == QLatin1String(account::weixinLoginStatusPath))
        return loginStatus(request);
    if (get && path == QLatin1String(account::smsCodePath))
        return smsCode(request);
    if (post && path == QLatin1String(account::smsLoginPath))
        return smsLogin(request);
    if (get && path == QLatin1String(account::userInfoPath))
        return userInfo(request);
    return reply(404, Json{{"code", 404}, {"msg", "not found"}});
}

HttpResponse LocalAccountService::qrCode()
{
    // The token goes to the polling client and the ticket into the confirm link, so a browser can
    // confirm without knowing the token.
    const std::string token = randomHex(16);
    const std::string ticket = randomHex(12);
    m_attempts[token] = Attempt{ticket, false, m_now() + kQrLifetimeMs};
    account::WeixinQRResponse r;
    r.code = 200;
    r.msg = "ok";
    r.data.token = token;
    r.data.url = m_origin.toStdString() + "/qr/" + ticket;
    r.data.weixinData.ticket = ticket;
    // 300000 ms gives expire_seconds 300.
    r.data.weixinData.expireSeconds = kQrLifetimeMs / 1000;
    r.data.weixinData.url = m_origin.toStdString() + "/qr/confirm?ticket=" + ticket;
    say(QStringLiteral("QR login started; open %1 to confirm it")
            .arg(QString::fromStdString(r.data.weixinData.url)));
    return reply(200, account::toJson(r));
}

HttpResponse LocalAccountService::confirm(const HttpRequest& request)
{
    const std::string ticket =
        QUrlQuery(QString::fromUtf8(request.rawQuery)).queryItemValue(QStringLiteral("ticket")).toStdString();
    // Attempts are keyed by token, so the ticket is searched linearly; an empty ticket matches
    // none.
    for (auto& [token, attempt] : m_attempts) {
        if (!ticket.empty() && attempt.ticket == ticket) {
            attempt.confirmed = true;
            say(QStringLiteral("QR login confirmed"));
            HttpResponse page;
            page.contentType = "text/html; charset=utf-8";
            page.body = "<!doctype html><meta charset=utf-8><title>Daderuz</title>"
                        "<p>登录已确认，请回到 Daderuz。</p><p>Sign-in confirmed: return to Daderuz.</p>";
            return page;
        }
    }
    // Unknown, used and expired tickets all get this 404 page.
    HttpResponse page;
    page.status = 404;
    page.contentType = "text/html; charset=utf-8";
    page.body = "<!doctype html><meta charset=utf-8><title>Daderuz</title><p>二维码已失效 (this QR code has expired).</p>";
    return page;
}

HttpResponse LocalAccountService::loginStatus(const HttpRequest& request)
{
    const auto body = account::decodeLoginStatusRequest(request.body.toStdString());
    if (!body)
        return reply(400, Json{{"code", 400}, {"msg", body.error()}});
    const auto it = m_attempts.find(body->token);
    if (it == m_attempts.end())
        return result(404, "二维码已失效");
    if (!it->second.confirmed)
        return result(202, "等待扫码确认");
    // Erasing before issuing makes each confirmed attempt yield one session.
    m_attempts.erase(it);
    // Every QR login gets uid 10001 and an empty mobile.
    const auto user = issue("", "微信用户", "微信用户", 10001);
    return reply(200, Json{{"code", 200}, {"msg", "ok"}, {"data", account::toJson(user)}});
}

HttpResponse LocalAccountService::smsCode(const HttpRequest& request)
{
    const QUrlQuery query(QString::fromUtf8(request.rawQuery));
    const QString phone = query.queryItemValue(QStringLiteral("phone"), QUrl::FullyDecoded);
    // Exactly 11 digits starting with 1, the length masked() shows in part.
    static const QRegularExpression valid(QStringLiteral("^1[0-9]{10}$"));
    if (!valid.match(phone).hasMatch())
        return result(400, "手机号格式不正确");
    const std::string number = phone.toStdString();
    // While the mark exists the earlier code is left as it is and stays usable.
    if (m_lastCodeSentMs.contains(number)) {
        say(QStringLiteral("Refused a new code for %1 within a minute of the last")
                .arg(QString::fromStdString(masked(number))));
        return result(429, "发送过于频繁，请稍后再试");
    }
    // bounded(900000) gives 0 to 899999, so codes run from 100000 to 999999, always six digits.
    const std::string code = std::to_string(100000 + QRandomGenerator::system()->bounded(900000));
    const qint64 now = m_now();
    // A new code replaces any previous one for the number and resets its guess count.
    m_codes[number] = SmsCode{code, now + kCodeLifetimeMs, 0};
    m_lastCodeSentMs[number] = now;
    say(QStringLiteral("SMS code for %1: %2")
            .arg(QString::fromStdString(masked(phone.toStdString())), QString::fromStdString(code)));
    return result(200, "ok");
}

HttpResponse LocalAccountService::smsLogin(const HttpRequest& request)
{
    const auto body = account::decodeSmsLoginRequest(request.body.toStdString());
    if (!body)
        return reply(400, Json{{"code", 400}, {"msg", body.error()}});
    // A number with no live code gets the same answer as a wrong code.
    const auto it = m_codes.find(body->phone);
    if (it == m_codes.end())
        return result(401, "验证码错误");
    if (it->second.code != body->code) {
        // Six digits fall to guessing in seconds without a limit.
        if (++it->second.wrongGuesses >= kMaxCodeGuesses) {
            m_codes.erase(it);
            say(QStringLiteral("Too many wrong codes for %1; the code is void")
                    .arg(QString::fromStdString(masked(body->phone))));
        }
        return result(401, "验证码错误");
    }
    // A matching code is consumed, so it signs in once.
    m_codes.erase(it);
    // The uid falls in 20000 to 119999, from the hash of the number.
    const int64_t uid = 20000 + static_cast<int64_t>(qHash(QString::fromStdString(body->phone)) % 100000);
    // E.g. phone 12345678901 gives the nickname 用户8901.
    const auto user = issue(body->phone, "用户" + body->phone.substr(body->phone.size() - 4), "", uid);
    say(QStringLiteral("Signed in %1").arg(QString::fromStdString(masked(body->phone))));
    return reply(200, Json{{"code", 200}, {"msg", "ok"}, {"data", account::toJson(user)}});
}

HttpResponse LocalAccountService::userInfo(const HttpRequest& request)
{
    const QByteArray auth = request.header("Authorization");
    // The token is what follows the 7-character "Bearer " prefix, which must match in case.
    if (!auth.startsWith("Bearer "))
        return reply(401, Json{{"code", 401}, {"msg", "未登录"}});
    const auto it = m_sessions.find(auth.mid(7).toStdString());
    // A session whose expire equals the current second is still accepted.
    if (it == m_sessions.end() || it->second.expire < m_now() / 1000)
        return reply(401, Json{{"code", 401}, {"msg", "登录已失效"}});
    return reply(200, Json{{"code", 200}, {"msg", "ok"}, {"data", account::toJson(it->second)}});
}

account::WeixinLoginStatusData LocalAccountService::issue(const std::string& mobile, const std::string& nickname,
                                                          const std::string& weixinNickname, int64_t uid)
{
    account::WeixinLoginStatusData d;
    // E.g. uid 10001 gets uuid 1000101; all times are whole seconds.
    const int64_t now = m_now() / 1000;
    d.avatarUrl = "";
    d.createdAt = now;
    d.expire = now + kLoginLifetimeSeconds;
    d.mobile = mobile;
    d.nickname = nickname;
    d.refreshToken = randomHex(24);
    d.token = randomHex(24);
    d.uid = uid;
    d.userType = 1;
    d.uuid = uid * 100 + 1;
    d.weixinNickname = weixinNickname;
    // Every issue rewrites the whole state file, so a restart keeps sessions issued up to that
    // point.
    m_sessions[d.token] = d;
    save();
    return d;
}

void LocalAccountService::load()
{
    // With no state file, an unreadable one or one that is not a JSON array, the service starts
    // with no sessions.
    if (m_stateFile.isEmpty())
        return;
    QFile f(m_stateFile);
    if (!f.open(QIODevice::ReadOnly))
        return;
    const auto doc = base::json::parse(f.readAll().toStdString());
    if (!doc || !doc->is_array())
        return;
    for (const Json& j : *doc) {
        const auto user = readUser(j);
        if (!user.token.empty())
            m_sessions[user.token] = user;
    }
}

void LocalAccountService::save() const
{
    if (m_stateFile.isEmpty())
        return;
    Json doc = Json::array();
    // Sessions are written whether or not they have expired.
    for (const auto& [token, user] : m_sessions)
        doc.push_back(account::toJson(user));
    QDir().mkpath(QFileInfo(m_stateFile).absolutePath());
    // QSaveFile replaces the target only on commit(), so a failed write leaves the old state in
    // place.
    QSaveFile f(m_stateFile);
    if (!f.open(QIODevice::WriteOnly))
        return;
    // Only the owner may read or write the file, which holds login and refresh tokens.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    f.write(QByteArray::fromStdString(doc.dump()));
    f.commit();
}

void LocalAccountService::say(const QString& line) const
{
    if (m_announce)
        m_announce(line);
}

} // namespace daderuz::tools
