/*
 * Builds and sends the account service's HTTP exchanges. Each public builder goes through the
 * private request(), which joins the base address chosen at that moment to a fixed path and
 * refuses any result without a scheme or host. The builders then add headers, a query or a JSON
 * body from AccountProtocol's encoders. send() turns an AccountRequest into a Qt request with
 * cookies and redirects left to manual control. It arms a single-shot time-out and a size check on
 * the reply, then reports exactly one AccountReply when the reply finishes, through a
 * QNetworkAccessManager that the client owns as a Qt child.
 */
#include "account/AccountClient.h"

#include "account/AccountProtocol.h"
#include "base/Log.h"
#include "base/SettingsKeys.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrlQuery>

#include <memory>
#include <mutex>
#include <set>

#ifndef DADERUZ_ACCOUNT_PRODUCTION_URL
#error "DADERUZ_ACCOUNT_PRODUCTION_URL must be set by the build"
#endif
#ifndef DADERUZ_ACCOUNT_DEVELOPMENT_URL
#error "DADERUZ_ACCOUNT_DEVELOPMENT_URL must be set by the build"
#endif

namespace daderuz::account {

namespace {

// Development builds only: release builds talk to their built-in addresses.
constexpr bool kOverrideAllowed = DADERUZ_ACCOUNT_SERVICE_OVERRIDE != 0;
constexpr const char* kOverrideVariable = "DADERUZ_ACCOUNT_SERVICE_URL";
// Only developmentBaseAddress reads this variable, and it reads it before kOverrideVariable, so
// development can be pointed elsewhere than production.
constexpr const char* kDevOverrideVariable = "DADERUZ_ACCOUNT_SERVICE_DEV_URL";

// An origin on a loopback address, without a trailing slash; none otherwise.
std::optional<QString> loopbackOrigin(const QString& text)
{
    QString origin = text.trimmed();
    while (origin.endsWith(QLatin1Char('/')))
        origin.chop(1);
    const QUrl url(origin, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) ||
        !url.userInfo().isEmpty() || !url.path().isEmpty() || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    // QHostAddress parses only literal addresses, so a host name such as "localhost" gives a null
    // address and is refused; "[::1]" reaches it as "::1" and passes.
    const QHostAddress host(url.host());
    if (host.isNull() || !host.isLoopback())
        return std::nullopt;
    return origin;
}

// The development override of one address, when this build takes one and
// the environment names a loopback origin.
std::optional<QString> environmentOverride(const char* variable)
{
    // When the build disallows overrides, the environment is never read at all.
    if constexpr (!kOverrideAllowed) {
        return std::nullopt;
    } else {
        const QByteArray value = qgetenv(variable);
        // An unset or empty variable means no override and no warning.
        if (value.isEmpty())
            return std::nullopt;
        const auto origin = loopbackOrigin(QString::fromUtf8(value));
        if (!origin) {
            // The addresses are rebuilt for every request, so this set remembers each rejected
            // value and warns about it once per process; the mutex guards the set.
            static std::mutex mutex;
            static std::set<QByteArray> warned;
            std::lock_guard lock(mutex);
            if (warned.insert(value).second)
                LOGW("Ignored {}: the account service can only be replaced by an http(s) origin on a loopback "
                     "address",
                     variable);
        }
        // A rejected value yields nullopt, so the caller falls back to the built-in address.
        return origin;
    }
}

// The reason of a transport failure, without the address (it may carry a
// phone number) that Qt's own error texts quote.
QString describeFailure(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("Could not connect to the server (connection refused)");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("The server closed the connection");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("The server's host name was not found");
    case QNetworkReply::TimeoutError:
        return QStringLiteral("The request timed out");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("The secure connection could not be established (certificate not trusted?)");
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return QStringLiteral("The network is not available");
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
        return QStringLiteral("The proxy could not be reached");
    default:
        // Any other error is reported only by its enum number and never by Qt's error text, which
        // can contain the address.
        return QStringLiteral("Network error %1").arg(static_cast<int>(error));
    }
}

} // namespace

AccountClient& AccountClient::shared()
{
    // A function-local static is initialised once, even under concurrent first calls; it uses the
    // standard defaults and has no parent.
    static AccountClient* client = new AccountClient(); // kept for the life of the process
    return *client;
}

AccountClient::AccountClient(base::UserDefaults& defaults, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_network(new QNetworkAccessManager(this))
{
    // Requests carry only the headers named for them: no cookie is kept.
    m_network->setCookieJar(nullptr);
    // Manual redirects are set on the manager and again on each request in send(), so a 3xx answer
    // arrives as an ordinary reply carrying its status and is not followed.
    m_network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

AccountClient::~AccountClient() = default;

QString AccountClient::productionBaseAddress()
{
    // Production takes only the shared override; without it, the address fixed by the build is
    // used.
    if (auto o = environmentOverride(kOverrideVariable))
        return *o;
    return QStringLiteral(DADERUZ_ACCOUNT_PRODUCTION_URL);
}

QString AccountClient::developmentBaseAddress()
{
    // Precedence is the development variable, then the shared one, then the built-in address; a
    // rejected variable is skipped as if it were unset.
    if (auto o = environmentOverride(kDevOverrideVariable))
        return *o;
    if (auto o = environmentOverride(kOverrideVariable))
        return *o;
    return QStringLiteral(DADERUZ_ACCOUNT_DEVELOPMENT_URL);
}

QString AccountClient::baseAddress() const
{
    // "isDev" is read on every call, so changing the setting affects the next request that is
    // built.
    return base::Defaults::isDev(m_defaults) ? developmentBaseAddress() : productionBaseAddress();
}

std::optional<AccountRequest> AccountClient::request(Exchange exchange, const char* path, QByteArray method) const
{
    AccountRequest r;
    r.exchange = exchange;
    r.method = std::move(method);
    r.baseAddress = baseAddress();
    // The path is appended as text and the whole URL is parsed strictly.
    r.url = QUrl(r.baseAddress + QLatin1String(path), QUrl::StrictMode);
    // A base address without a scheme or host produces no request at all rather than a relative
    // URL.
    if (!r.url.isValid() || r.url.scheme().isEmpty() || r.url.host().isEmpty())
        return std::nullopt;
    // Every exchange starts with the default time-out; userInfoRequest shortens it.
    r.timeoutMs = kDefaultTimeoutMs;
    return r;
}

std::optional<AccountRequest> AccountClient::qrCodeRequest() const
{
    return request(Exchange::qrCode, weixinQRCodePath, "GET");
}

std::optional<AccountRequest> AccountClient::loginStatusRequest(const std::string& attemptToken) const
{
    auto r = request(Exchange::loginStatus, weixinLoginStatusPath, "POST");
    if (!r)
        return r;
    // Both POST exchanges send a JSON body made by AccountProtocol's encode().
    r->headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    r->body = QByteArray::fromStdString(encode(LoginStatusRequest{kBusiness, attemptToken}));
    return r;
}

std::optional<AccountRequest> AccountClient::smsCodeRequest(const QString& phone) const
{
    auto r = request(Exchange::smsCode, smsCodePath, "GET");
    if (!r)
        return r;
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("business"), QString::number(kBusiness));
    query.addQueryItem(QStringLiteral("phone"), phone);
    // The URL is checked again because a strict parse can reject the query that was just set.
    r->url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    if (!r->url.isValid())
        return std::nullopt;
    return r;
}

std::optional<AccountRequest> AccountClient::smsLoginRequest(const QString& code, const QString& phone) const
{
    auto r = request(Exchange::smsLogin, smsLoginPath, "POST");
    if (!r)
        return r;
    r->headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    r->body = QByteArray::fromStdString(encode(SmsLoginRequest{kBusiness, code.toStdString(), phone.toStdString()}));
    return r;
}

std::optional<AccountRequest> AccountClient::userInfoRequest(const std::string& token) const
{
    // The token is checked before anything is built, so an empty token or one with a control
    // character such as a newline never reaches the Authorization header.
    if (token.empty() || hasControlCharacters(token))
        return std::nullopt;
    auto r = request(Exchange::userInfo, userInfoPath, "GET");
    if (!r)
        return r;
    r->headers.append(qMakePair(QByteArray("Authorization"), QByteArray("Bearer ") + QByteArray::fromStdString(token)));
    r->timeoutMs = kUserInfoTimeoutMs;
    return r;
}

void AccountClient::send(const AccountRequest& request, const QObject* context,
                         std::function<void(const AccountReply&)> done)
{
    QNetworkRequest q(request.url);
    for (const auto& [name, value] : request.headers)
        q.setRawHeader(name, value);
    // These request attributes repeat the manager's settings, so cookies are neither loaded nor
    // saved and redirects are not followed, even for this single request.
    q.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    q.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    q.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // The cache follows the protocol's own rules (Qt's default): the account
    // service's replies say whether they may be kept.

    QNetworkReply* reply = request.body.isEmpty() && request.method == "GET"
                               ? m_network->get(q)
                               : m_network->sendCustomRequest(q, request.method, request.body);

    // The timer, the size check and the finished handler each hold a shared pointer to these
    // flags, so the flags outlive send() for as long as the reply does.
    struct State {
        bool timedOut = false;
        bool tooLarge = false;
    };
    auto state = std::make_shared<State>();
    // The timer is a child of the reply, so it is deleted along with the reply and cannot fire
    // later.
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    // The abort makes the reply finish with an error; the flag lets the finished handler report a
    // time-out instead of that error.
    connect(timer, &QTimer::timeout, reply, [reply, state] {
        state->timedOut = true;
        reply->abort();
    });
    timer->start(request.timeoutMs);

    // The check runs both on the declared Content-Length, which aborts as soon as the headers
    // arrive, and on the bytes already buffered, which covers a reply without that header.
    const auto checkSize = [reply, state] {
        // After the first abort, any later signal is ignored.
        if (state->tooLarge)
            return;
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if ((length.isValid() && length.toLongLong() > kMaxReplyBytes) || reply->bytesAvailable() > kMaxReplyBytes) {
            state->tooLarge = true;
            reply->abort();
        }
    };
    connect(reply, &QNetworkReply::metaDataChanged, reply, checkSize);
    connect(reply, &QNetworkReply::readyRead, reply, checkSize);

    // The QPointer becomes null if the context is destroyed; hasContext separates that case from a
    // caller that passed no context.
    const QPointer<const QObject> guard(context);
    const bool hasContext = context != nullptr;
    // The handler is connected to the client, so it does not run if the client is destroyed first.
    connect(reply, &QNetworkReply::finished, this, [reply, state, guard, hasContext, done = std::move(done)] {
        // deleteLater keeps the reply valid for the rest of this handler.
        reply->deleteLater();
        AccountReply answer;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // The two flags are checked before the status: an oversize abort that happens after the
        // headers arrived still leaves a valid HTTP status.
        if (state->timedOut) {
            answer.transportError = QStringLiteral("The request timed out");
        } else if (state->tooLarge) {
            answer.transportError = QStringLiteral("The reply is larger than 1 MiB and was refused");
        } else if (!status.isValid()) {
            answer.transportError = describeFailure(reply->error());
        } else {
            answer.httpStatus = status.toInt();
            answer.body = reply->readAll();
            // Once the whole body has been read, it is checked again against the limit.
            if (answer.body.size() > kMaxReplyBytes) {
                // Resetting the answer puts httpStatus back to 0, which keeps "0 without an HTTP
                // answer" true for a refused reply.
                answer = {};
                answer.transportError = QStringLiteral("The reply is larger than 1 MiB and was refused");
            }
        }
        // The answer is built either way, but it is dropped when the context has been destroyed.
        if (hasContext && !guard)
            return;
        if (done)
            done(answer);
    });
}

QUrl termsOfServiceUrl() { return QUrl(QStringLiteral(DADERUZ_TERMS_URL)); }
QUrl privacyPolicyUrl() { return QUrl(QStringLiteral(DADERUZ_PRIVACY_URL)); }

} // namespace daderuz::account
