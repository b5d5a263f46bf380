// The QR-code login against the tests' account service.
#include "LoginRig.h"

#include "account/AccountProtocol.h"
#include "account/LoginViewModel.h"
#include "account/QRCodeImage.h"
#include "support/QRDecode.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace daderuz;
using account::LoginViewModel;
using test::HttpResponse;
using test::pumpUntil;

// Builds the body of a QR-code reply. data.url differs from weixinData.url, so a test can tell
// which address the model encodes. The lifetime defaults to 300 seconds and the body code to 200.
QByteArray qrReply(const std::string& token, const std::string& qrUrl, int64_t expireSeconds = 300, int64_t code = 200)
{
    account::WeixinQRResponse r;
    r.code = code;
    r.data.token = token;
    r.data.url = "https://not-this.invalid/data-url";
    r.data.weixinData.ticket = "ticket";
    r.data.weixinData.expireSeconds = expireSeconds;
    r.data.weixinData.url = qrUrl;
    return QByteArray::fromStdString(account::toJson(r).dump());
}

class QRLogin : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every test starts with a code for "attempt-one" and a status answer of 202. Polling
        // therefore fails until a test changes that answer.
        rig.production.setAnswer(account::weixinQRCodePath,
                                 HttpResponse::json(200, qrReply("attempt-one", "https://qr.invalid/one")));
        rig.production.setAnswer(account::weixinLoginStatusPath,
                                 HttpResponse::json(200, R"({"code":202,"msg":"等待扫码确认"})"));
    }

    void TearDown() override
    {
        // After every test, no token or phone number used here may appear on standard output or in
        // the log.
        const QString out = m_stdout.text();
        const QString log = test::applicationLog();
        for (const char* secret : {"attempt-one", "attempt-two", "login-token", "refresh-login-token", "13800138000"}) {
            EXPECT_FALSE(out.contains(QLatin1String(secret))) << secret << " on standard output";
            EXPECT_FALSE(log.contains(QLatin1String(secret))) << secret << " in the log";
        }
    }

    std::unique_ptr<LoginViewModel> makeModel()
    {
        // Constructing the model starts the first fetch at once, so isLoading is true straight
        // away. The pump then waits for that fetch to end.
        auto model = std::make_unique<LoginViewModel>(*rig.client, *rig.userStore, *rig.users);
        EXPECT_TRUE(model->isLoading());
        EXPECT_TRUE(pumpUntil([&] { return !model->isLoading(); }));
        return model;
    }

    test::StdoutCapture m_stdout;
    test::LoginRig rig;
};

TEST_F(QRLogin, CreationFetchesOnceAndShowsTheWeixinUrlAsASharpLevelHCode)
{
    const auto model = makeModel();
    ASSERT_EQ(rig.production.requests().size(), 1u);
    EXPECT_EQ(rig.production.requests()[0].method, "GET");
    EXPECT_EQ(rig.production.requests()[0].path, QLatin1String(account::weixinQRCodePath));

    const QImage& image = model->qrCodeImage();
    ASSERT_FALSE(image.isNull());
    const auto decoded = test::decodeQRCode(image);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->text, "https://qr.invalid/one"); // weixin_data.url, not data.url
    EXPECT_EQ(decoded->ecLevel, "H");
    // Modules of 10 × 10 pixels: every pixel of a 10-pixel cell is the same.
    EXPECT_EQ(image.width() % account::kQRModulePixels, 0);
    // Each step lands on the top-left pixel of a module. It is compared with the pixel 9 to the
    // right and 9 down, which is the opposite corner of the same 10-pixel cell.
    for (int y = 0; y < image.height(); y += account::kQRModulePixels)
        for (int x = 0; x < image.width(); x += account::kQRModulePixels)
            ASSERT_EQ(image.pixel(x, y), image.pixel(x + 9, y + 9)) << x << "," << y;

    EXPECT_EQ(model->token(), "attempt-one");
    ASSERT_TRUE(model->refreshTimer() && model->statusCheckTimer());
    // With the 300-second lifetime from SetUp: 300 − 30 = 270 seconds, which is 270000 ms.
    EXPECT_EQ(model->refreshTimer()->interval(), 270'000);
    EXPECT_EQ(model->statusCheckTimer()->interval(), 2000);
    EXPECT_TRUE(model->statusCheckTimer()->isActive());
}

TEST_F(QRLogin, PollsTheStateEveryTwoSecondsWithTheAttemptToken)
{
    const auto model = makeModel();
    // At a 2-second interval, two polls fit well inside the 8-second wait.
    ASSERT_TRUE(pumpUntil([&] { return rig.production.requests(account::weixinLoginStatusPath).size() >= 2; }, 8000));
    for (const test::HttpRequest& poll : rig.production.requests(account::weixinLoginStatusPath)) {
        EXPECT_EQ(poll.method, "POST");
        EXPECT_EQ(poll.header("Content-Type"), "application/json");
        const account::Json body = account::Json::parse(poll.body.toStdString());
        // business must be an integer in the JSON, not the string "5".
        EXPECT_TRUE(body["business"].is_number_integer());
        EXPECT_EQ(body["business"], 5);
        EXPECT_EQ(body["token"], "attempt-one");
    }
    // The 202 reply's msg is printed after the fixed prefix.
    EXPECT_TRUE(m_stdout.text().contains(QStringLiteral("Login status check failed: 等待扫码确认\n")));

    // A reply without data and without msg keeps polling.
    rig.production.setAnswer(account::weixinLoginStatusPath, HttpResponse::json(200, R"({"code":200})"));
    // Calls the check directly rather than waiting for the timer, so the new answer is used at
    // once.
    model->checkLoginStatus();
    // With neither data nor msg, the fallback text "Unknown error" is printed. The status timer
    // stays active and no login happens.
    ASSERT_TRUE(pumpUntil([&] { return m_stdout.text().contains(QStringLiteral("Login status check failed: Unknown error\n")); }));
    EXPECT_TRUE(model->statusCheckTimer() && model->statusCheckTimer()->isActive());
    EXPECT_FALSE(model->isLoggedIn());
}

TEST_F(QRLogin, TheRefreshIntervalFollowsTheCodesLifetime)
{
    const struct {
        int64_t expireSeconds;
        int intervalMs;
    } cases[] = {{300, 270'000},
                 {91, 61'000},
                 {90, 60'000},
                 {60, 60'000},
                 {0, 60'000},
                 {-5, 60'000},
                 {std::numeric_limits<int64_t>::min(), 60'000},
                 {std::numeric_limits<int64_t>::max(), std::numeric_limits<int>::max() / 1000 * 1000}};
    for (const auto& c : cases)
        EXPECT_EQ(LoginViewModel::refreshIntervalMs(c.expireSeconds), c.intervalMs) << c.expireSeconds;

    // The same rule applies through a real reply: a 91-second code gives a 61000 ms refresh timer.
    rig.production.setAnswer(account::weixinQRCodePath,
                             HttpResponse::json(200, qrReply("attempt-one", "https://qr.invalid/one", 91)));
    const auto model = makeModel();
    ASSERT_TRUE(model->refreshTimer());
    EXPECT_EQ(model->refreshTimer()->interval(), 61'000);
}

TEST_F(QRLogin, AFailedRefreshBringsThePreviousCodeBack)
{
    const auto model = makeModel();
    const QImage first = model->qrCodeImage();
    const QTimer* timer = model->refreshTimer();

    // Two failures are tried: a non-JSON body under HTTP 500, and valid JSON lacking data. Each
    // leaves the old image and token in place, and keeps the very same refresh timer object.
    for (const HttpResponse& bad : {HttpResponse::json(500, "<html/>"), HttpResponse::json(200, R"({"code":200})")}) {
        rig.production.setAnswer(account::weixinQRCodePath, bad);
        model->fetchQRCode();
        EXPECT_TRUE(model->isLoading());
        ASSERT_TRUE(pumpUntil([&] { return !model->isLoading(); }));
        EXPECT_EQ(model->qrCodeImage(), first);
        EXPECT_EQ(model->token(), "attempt-one");
        EXPECT_EQ(model->refreshTimer(), timer);
    }
    EXPECT_TRUE(m_stdout.text().contains(QStringLiteral("Error decoding response: The reply is not valid JSON\n")));
    EXPECT_TRUE(m_stdout.text().contains(QStringLiteral("Error decoding response: \"data\": required key is missing\n")));

    // A reply with another code but complete data is used as it is.
    rig.production.setAnswer(account::weixinQRCodePath,
                             HttpResponse::json(500, qrReply("attempt-two", "https://qr.invalid/two", 300, 500)));
    model->fetchQRCode();
    ASSERT_TRUE(pumpUntil([&] { return !model->isLoading(); }));
    EXPECT_EQ(model->token(), "attempt-two");
    EXPECT_EQ(test::decodeQRCode(model->qrCodeImage())->text, "https://qr.invalid/two");

    // cleanup drops the image, the token and both timers.
    model->cleanup();
    EXPECT_TRUE(model->qrCodeImage().isNull());
    EXPECT_FALSE(model->token());
    EXPECT_FALSE(model->refreshTimer());
    EXPECT_FALSE(model->statusCheckTimer());
}

TEST_F(QRLogin, AConfirmedLoginRunsTheSuccessPathOnce)
{
    const auto model = makeModel();
    // Two replies of success in flight at once.
    rig.production.setAnswer(account::weixinLoginStatusPath, HttpResponse::json(200, test::userReply("login-token")));
    model->checkLoginStatus();
    model->checkLoginStatus();
    ASSERT_TRUE(pumpUntil([&] { return test::windowShown("main"); }));
    ASSERT_TRUE(pumpUntil([&] { return rig.production.requests(account::weixinLoginStatusPath).size() >= 2; }));
    // Drains events so the second success reply has also been handled before anything is counted.
    test::drainEvents();

    EXPECT_TRUE(model->isLoggedIn());
    EXPECT_FALSE(model->refreshTimer());
    EXPECT_FALSE(model->statusCheckTimer());
    // The login window must be gone from the registry, not merely hidden. With both grants on, the
    // main window is shown and the permission window is not.
    EXPECT_FALSE(shell::WindowManager::shared().window(QStringLiteral("login")));
    EXPECT_FALSE(test::windowShown("permission"));
    ASSERT_EQ(rig.posted.size(), 1u);
    const auto stored = rig.stored();
    ASSERT_TRUE(stored.record);
    EXPECT_EQ(stored.record->token, "login-token");
    EXPECT_EQ(stored.issuer, rig.production.origin());
    EXPECT_EQ(rig.posted[0].value(QStringLiteral("userInfo")).value<project::StoredUserInfo>(), *stored.record);
    // The user manager reports the login in a later turn than the store write, hence the pump.
    ASSERT_TRUE(pumpUntil([&] { return rig.users->isLogin(); }));
    EXPECT_EQ(rig.users->currentUser()->name, "小明");
    // The user info is logged, yet TearDown still requires that the token never reaches the log.
    EXPECT_TRUE(test::applicationLog().contains(QStringLiteral("UserInfo: {id: 42")));

    // A later success reply changes nothing.
    model->checkLoginStatus();
    // Waits for any store write and drains events before and after it. A second notification from
    // this late success would have been posted by then.
    test::drainEvents();
    rig.userStore->waitUntilWritten();
    test::drainEvents();
    EXPECT_EQ(rig.posted.size(), 1u);
}

TEST_F(QRLogin, WithoutBothGrantsTheLoginLeadsToThePermissionWindow)
{
    rig.setGrants(true, false);
    const auto model = makeModel();
    // Accessibility is not granted, so success leads to the permission window. The HTTP 500 shows
    // that a successful body still counts.
    rig.production.setAnswer(account::weixinLoginStatusPath, HttpResponse::json(500, test::userReply("login-token")));
    model->checkLoginStatus();
    ASSERT_TRUE(pumpUntil([&] { return test::windowShown("permission"); }));
    EXPECT_FALSE(test::windowShown("main"));
    EXPECT_FALSE(shell::WindowManager::shared().window(QStringLiteral("login")));
}

TEST_F(QRLogin, AReplyAfterTheViewModelIsGoneStoresNothing)
{
    auto model = makeModel();
    HttpResponse late = HttpResponse::json(200, test::userReply("login-token"));
    // The reply is delayed by 300 ms so the model can be destroyed while its request is
    // outstanding.
    late.delayMs = 300;
    rig.production.setAnswer(account::weixinLoginStatusPath, late);
    model->checkLoginStatus();
    ASSERT_TRUE(pumpUntil([&] { return !rig.production.requests(account::weixinLoginStatusPath).empty(); }));
    model.reset();
    // Pumps for 800 ms, longer than the delay, so the late reply has surely arrived before the
    // checks.
    test::pumpUntil([] { return false; }, 800);
    rig.userStore->waitUntilWritten();
    test::drainEvents();
    EXPECT_FALSE(rig.stored().record);
    EXPECT_TRUE(rig.posted.empty());
    // The login window stays open because nothing switched windows.
    EXPECT_TRUE(test::windowShown("login"));
}

TEST_F(QRLogin, TheLocalServiceConfirmsAnAttemptWhenItsCodesAddressIsOpened)
{
    rig.production.clearAnswers();
    // The local service issues real codes. A check before the code's address is opened fails, and
    // only the failure prefix is matched.
    rig.production.useLocalService();
    const auto model = makeModel();
    const auto shown = test::decodeQRCode(model->qrCodeImage());
    ASSERT_TRUE(shown);
    model->checkLoginStatus();
    ASSERT_TRUE(pumpUntil([&] { return m_stdout.text().contains(QStringLiteral("Login status check failed: ")); }));
    EXPECT_FALSE(model->isLoggedIn());

    // As a browser would: a plain GET of the code's address.
    QNetworkAccessManager browser;
    // The reply belongs to the browser manager. It is released with deleteLater once it has been
    // checked.
    QNetworkReply* page = browser.get(QNetworkRequest(QUrl(QString::fromStdString(shown->text))));
    ASSERT_TRUE(pumpUntil([&] { return page->isFinished(); }));
    EXPECT_EQ(page->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    page->deleteLater();

    // A check after the address was opened succeeds and the main window shows. The stored login
    // must also pass the service's own validation.
    model->checkLoginStatus();
    ASSERT_TRUE(pumpUntil([&] { return test::windowShown("main"); }));
    EXPECT_TRUE(model->isLoggedIn());
    ASSERT_TRUE(rig.stored().record);
    // The login the service issued is one it accepts later.
    EXPECT_TRUE(rig.validate());
}

} // namespace
