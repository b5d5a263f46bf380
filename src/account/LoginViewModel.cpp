/*
 * Runs the QR-code login as a chain of asynchronous steps. When fetchQRCode gets a readable answer
 * it sets the token, the image and two timers. The refresh timer calls fetchQRCode again, and the
 * status timer calls checkLoginStatus, which polls with the current token. The first success reply
 * sets m_loginHandled, stops both timers and writes the record; the write callback completes the
 * login through the view model if it still exists, else through completeLogin alone.
 */
#include "account/LoginViewModel.h"

#include "account/AccountClient.h"
#include "account/AccountProtocol.h"
#include "account/LoginNavigation.h"
#include "account/QRCodeImage.h"
#include "account/StandardOutput.h"
#include "account/UserInfo.h"
#include "account/UserManager.h"
#include "account/UserStore.h"
#include "base/Log.h"
#include "base/NotificationCenter.h"
#include "base/NotificationNames.h"

#include <QCoreApplication>
#include <QSignalBlocker>

#include <limits>

namespace daderuz::account {

namespace {

// A view over the bytes without a copy; it is valid only while the QByteArray lives.
std::string_view view(const QByteArray& bytes) { return {bytes.constData(), static_cast<size_t>(bytes.size())}; }

// Signs in the stored user, announces it and leaves the login window; runs
// once the record is stored, also when the view model is gone by then.
void completeLogin(const project::StoredUserInfo& record, UserManager& users)
{
    const UserInfo user = userInfo(record);
    LOGI("UserInfo: {}", describe(user));
    users.login(user); // publishes in a later turn, after this routine
    base::NotificationCenter::defaultCenter().post(
        QString::fromLatin1(base::notifications::kLoginSuccessNotification),
        {{QStringLiteral("userInfo"), QVariant::fromValue(record)}});
    // The window switch is queued behind the sign-in; it closes the login
    // window, and with it this view model.
    QTimer::singleShot(0, QCoreApplication::instance(), [] { leaveLoginWindow(); });
}

} // namespace

LoginViewModel::LoginViewModel(QObject* parent)
    : LoginViewModel(AccountClient::shared(), UserStore::shared(), UserManager::shared(), parent)
{
}

LoginViewModel::LoginViewModel(AccountClient& client, UserStore& store, UserManager& users, QObject* parent)
    : QObject(parent), m_client(client), m_store(store), m_users(users)
{
    // Signals emitted during construction reach no outside connection, so views read isLoading()
    // directly when they attach.
    fetchQRCode();
}

LoginViewModel::~LoginViewModel()
{
    // Quietly: an observer may be half destroyed itself by now (the login
    // view whose widgets are gone), and nothing needs news of a model that ends.
    const QSignalBlocker quiet(this);
    cleanup();
}

int LoginViewModel::refreshIntervalMs(int64_t expireSeconds)
{
    // Example: 120 s gives 90 000 ms; 90 s would give 60 s, so the 60 s floor applies.
    if (expireSeconds < 91) // the lifetime less 30 s would be under 61 s
        return 60'000;
    // A lifetime longer than a timer can wait refreshes at the longest wait.
    constexpr int64_t kLongest = std::numeric_limits<int>::max() / 1000;
    return static_cast<int>(std::min(expireSeconds - 30, kLongest) * 1000);
}

void LoginViewModel::setIsLoading(bool value)
{
    if (value == m_isLoading)
        return;
    m_isLoading = value;
    emit isLoadingChanged(value);
}

void LoginViewModel::setQRCodeImage(const QImage& image)
{
    m_qrCodeImage = image;
    emit qrCodeImageChanged();
}

void LoginViewModel::setFailure(std::optional<LoginFailure> failure)
{
    // Every explicit setting clears the flag; checkLoginStatus sets it again right after
    // publishing its own failure.
    m_pollUnanswered = false;
    if (failure == m_failure)
        return;
    m_failure = std::move(failure);
    emit failureChanged();
}

void LoginViewModel::setIsLoggedIn(bool value)
{
    if (value == m_isLoggedIn)
        return;
    m_isLoggedIn = value;
    emit isLoggedInChanged(value);
}

void LoginViewModel::stopTimer(QPointer<QTimer>& timer)
{
    if (timer) {
        timer->stop();
        timer->deleteLater();
    }
    // The pointer is set to null at once, so the getters report no timer even before deleteLater
    // takes effect.
    timer = nullptr;
}

void LoginViewModel::invalidateRefreshTimer() { stopTimer(m_refreshTimer); }

void LoginViewModel::cleanup()
{
    stopTimer(m_refreshTimer);
    stopTimer(m_statusCheckTimer);
    // Without a token, any later status timeout returns early.
    m_token.reset();
    if (!m_qrCodeImage.isNull())
        setQRCodeImage(QImage());
    setFailure(std::nullopt);
}

void LoginViewModel::fetchQRCode()
{
    setIsLoading(true);
    // An earlier failure disappears while the new fetch runs.
    setFailure(std::nullopt);
    const auto request = m_client.qrCodeRequest();
    if (!request) {
        setIsLoading(false);
        setFailure(LoginFailure{LoginFailure::Kind::qrCodeUnavailable});
        return;
    }
    LOGI("Fetch QR code URL: {}", request->url.toString().toStdString());
    m_client.send(*request, this, [this](const AccountReply& reply) {
        setIsLoading(false);
        // A failed fetch leaves the token, the image and the timers as they were.
        if (reply.transportError) {
            writeLine("Error fetching QR code: " + reply.transportError->toStdString());
            setFailure(LoginFailure{LoginFailure::Kind::serviceUnreachable});
            return;
        }
        if (reply.body.isEmpty()) {
            setFailure(LoginFailure::unreadable(LoginFailure::Kind::qrCodeUnavailable));
            return;
        }
        LOGI("QR code response: {}", describeBody(view(reply.body)));
        const auto decoded = decodeWeixinQRResponse(view(reply.body));
        if (!decoded) {
            writeLine("Error decoding response: " + decoded.error());
            setFailure(LoginFailure::undecodable(LoginFailure::Kind::qrCodeUnavailable, view(reply.body)));
            return;
        }
        // The token is replaced even when no image can be made, so polling follows the new attempt
        // while the old picture stays.
        m_token = decoded->data.token;
        if (!generateQRCode(decoded->data.weixinData.url))
            setFailure(LoginFailure::refused(LoginFailure::Kind::qrCodeUnavailable, decoded->msg));
        // Example: expire_seconds 300 refreshes every 270 s.
        startRefreshTimer(decoded->data.weixinData.expireSeconds);
        startStatusCheckTimer();
    });
}

bool LoginViewModel::generateQRCode(const std::string& text)
{
    auto image = makeQRCodeImage(text);
    if (image)
        setQRCodeImage(*image);
    return image.has_value();
}

void LoginViewModel::startRefreshTimer(int64_t expireSeconds)
{
    stopTimer(m_refreshTimer);
    m_refreshTimer = new QTimer(this);
    m_refreshTimer->setInterval(refreshIntervalMs(expireSeconds));
    connect(m_refreshTimer, &QTimer::timeout, this, &LoginViewModel::fetchQRCode);
    m_refreshTimer->start();
}

void LoginViewModel::startStatusCheckTimer()
{
    stopTimer(m_statusCheckTimer);
    m_statusCheckTimer = new QTimer(this);
    m_statusCheckTimer->setInterval(kStatusCheckIntervalMs);
    connect(m_statusCheckTimer, &QTimer::timeout, this, &LoginViewModel::checkLoginStatus);
    m_statusCheckTimer->start();
}

void LoginViewModel::checkLoginStatus()
{
    if (!m_token || m_loginHandled)
        return;
    const auto request = m_client.loginStatusRequest(*m_token);
    if (!request)
        return;
    // Captured when the request is sent and stored with the record as its issuer, which
    // AuthService compares later.
    const QString issuer = request->baseAddress;
    m_client.send(*request, this, [this, issuer](const AccountReply& reply) {
        if (m_loginHandled)
            return; // one login runs the success path once
        if (reply.transportError) {
            writeLine("Error checking login status: " + reply.transportError->toStdString());
            // The code shown cannot lead anywhere while nobody answers.
            if (!m_failure) {
                setFailure(LoginFailure{LoginFailure::Kind::serviceUnreachable});
                m_pollUnanswered = true;
            }
            return;
        }
        // Any answer shows the service is reachable again, so only a failure set by a poll is
        // cleared.
        if (m_pollUnanswered)
            setFailure(std::nullopt);
        if (reply.body.isEmpty())
            return;
        const auto decoded = decodeWeixinLoginStatusResponse(view(reply.body));
        if (!decoded) {
            writeLine("Error decoding login status response: " + decoded.error());
            return;
        }
        LOGI("Login status response: {}", describe(*decoded));
        // A code other than 200, or no data, means nobody has signed in yet, and polling
        // continues.
        if (decoded->code != 200 || !decoded->data) {
            writeLine("Login status check failed: " + decoded->msg.value_or("Unknown error"));
            return;
        }
        // Set before the asynchronous write, so replies that arrive meanwhile are ignored.
        m_loginHandled = true;
        stopTimer(m_statusCheckTimer);
        stopTimer(m_refreshTimer);
        setIsLoggedIn(true);
        const project::StoredUserInfo record = storedUserInfo(*decoded->data);
        // The login window may close while the write runs. QPointer detects that, and the user
        // manager is held by pointer so completeLogin can still run.
        QPointer<LoginViewModel> self(this);
        UserManager* users = &m_users;
        m_store.write(record, issuer, [self, users, record](bool) {
            if (self)
                self->handleLoginSuccess(record);
            else
                completeLogin(record, *users);
        });
    });
}

void LoginViewModel::handleLoginSuccess(const project::StoredUserInfo& record)
{
    completeLogin(record, m_users);
    finishLogin();
}

void LoginViewModel::finishLogin() { setIsLoggedIn(true); }

} // namespace daderuz::account
