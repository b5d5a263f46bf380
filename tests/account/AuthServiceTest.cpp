// The client and the token check against two real HTTP servers on 127.0.0.1
// standing for the production and the development account service.
#include "AccountRig.h"

#include "account/AccountProtocol.h"
#include "account/AuthViewModel.h"

#include <QUrlQuery>
#include <gtest/gtest.h>

namespace {

using namespace daderuz;
using account::Exchange;
using test::AccountRig;
using test::HttpResponse;
using test::pumpUntil;

// Every field gets a fixed value, so record("stored-token") built again later compares equal, via
// ==, to a record the check left untouched. The token, mobile number and refresh token are among
// the strings TearDown searches for.
project::StoredUserInfo record(const std::string& token)
{
    project::StoredUserInfo r;
    r.token = token;
    r.nickname = "old";
    r.uid = 7;
    r.expire = 100;
    r.mobile = "13912345678";
    r.refreshToken = "old-refresh";
    return r;
}

// Every test ends with a look at the log and standard output for the tokens.
class TokenCheck : public ::testing::Test {
protected:
    // TearDown runs before the members are destroyed, so the capture still holds everything
    // printed during the test body and the rig is still alive when the log is flushed and read.
    void TearDown() override
    {
        const QString out = m_stdout.text();
        const QString log = test::applicationLog();
        for (const char* secret : {"stored-token", "issued-token", "refresh-issued-token", "old-refresh",
                                   "13912345678", "13800138000", "dev-token"}) {
            EXPECT_FALSE(out.contains(QLatin1String(secret))) << secret << " on standard output";
            EXPECT_FALSE(log.contains(QLatin1String(secret))) << secret << " in the log";
        }
    }

    // Declared before the rig, so it is built first and destroyed last: whatever the rig prints,
    // including while it stops, still goes into the capture file.
    test::StdoutCapture m_stdout;
    AccountRig rig;
};

TEST_F(TokenCheck, AnAcceptedTokenRewritesTheRecordWithTheSentTokenAndSignsIn)
{
    // The issuer is the production origin, and the check sends a stored token only to the service
    // that issued it.
    rig.storeRecord(record("stored-token"), rig.production.origin());
    // The service's reply carries another token: the one sent is kept.
    rig.production.setAnswer(account::userInfoPath, HttpResponse::json(200, test::userReply("issued-token")));
    // Before the check, the user named in the reply is not signed in.
    EXPECT_FALSE(rig.users->isLogin() && rig.users->currentUser()->name == "小明");

    EXPECT_TRUE(rig.validate());
    // Exactly one request reaches production and none reaches development, so one validate() makes
    // one network call.
    ASSERT_EQ(rig.production.requests().size(), 1u);
    const test::HttpRequest& sent = rig.production.requests()[0];
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.path, QLatin1String(account::userInfoPath));
    EXPECT_EQ(sent.header("Authorization"), "Bearer stored-token");
    EXPECT_TRUE(sent.body.isEmpty());
    EXPECT_TRUE(rig.development.requests().empty());

    // The record is rewritten from the reply. The nickname and refresh token come from
    // userReply("issued-token"), but the token field keeps the token that was sent.
    const auto stored = rig.stored();
    ASSERT_TRUE(stored.record);
    EXPECT_EQ(stored.record->token, "stored-token");
    EXPECT_EQ(stored.record->nickname, "小明");
    EXPECT_EQ(stored.record->refreshToken, "refresh-issued-token");
    // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly, so this equality holds
    // only if the expiry never passed through a double.
    EXPECT_EQ(stored.record->expire, 9007199254740993);
    EXPECT_EQ(stored.issuer, rig.production.origin());
    // Sign-in is published in a later event turn, so the test pumps. ASSERT because currentUser()
    // is dereferenced on the next line.
    ASSERT_TRUE(pumpUntil([&] { return rig.users->isLogin() && rig.users->currentUser()->name == "小明"; }));
    EXPECT_EQ(rig.users->currentUser()->token, "stored-token");

    // The body's "code" is not looked at.
    rig.production.setAnswer(account::userInfoPath, HttpResponse::json(200, test::userReply("issued-token", 500)));
    EXPECT_TRUE(rig.validate());
}

TEST_F(TokenCheck, ARefusedOrUnreadableAnswerChangesNothing)
{
    rig.storeRecord(record("stored-token"), rig.production.origin());
    rig.restart(); // signed in from the stored record
    // Building the services anew signs the user in from the stored record, but not at once, so the
    // test waits.
    ASSERT_TRUE(pumpUntil([&] { return rig.users->isLogin(); }));

    struct Case {
        const char* name;
        HttpResponse answer;
        // Each case is answered with a different failure. A null line means the case must print
        // nothing.
        const char* line; // on standard output; null: none
    };
    // The 401 and 500 statuses fail silently, even when the body is good. Each 200 whose body
    // cannot be read prints exactly one "Token validation failed:" line. The 2 MiB body is twice
    // the 1 MiB cap named in its message.
    const Case cases[] = {
        {"401", HttpResponse::json(401, test::userReply("issued-token")), nullptr},
        {"500 with a good body", HttpResponse::json(500, test::userReply("issued-token")), nullptr},
        {"200, not JSON", HttpResponse::json(200, "<html/>"), "Token validation failed: The reply is not valid JSON"},
        {"200, empty", HttpResponse::json(200, ""), "Token validation failed: The reply is empty"},
        {"200, data lacks a key", HttpResponse::json(200, R"({"code":200,"data":{"uid":1}})"),
         "Token validation failed: \"avatar_url\": required key is missing"},
        {"200, 2 MiB", HttpResponse::json(200, QByteArray(2 * 1024 * 1024, ' ')),
         "Token validation failed: The reply is larger than 1 MiB and was refused"},
    };
    for (const Case& c : cases) {
        rig.production.setAnswer(account::userInfoPath, c.answer);
        // The capture file only grows, so mid(before.size()) keeps just what this one validate()
        // printed.
        const QString before = m_stdout.text();
        EXPECT_FALSE(rig.validate()) << c.name;
        const QString printed = m_stdout.text().mid(before.size());
        if (c.line)
            EXPECT_EQ(printed, QString::fromUtf8(c.line) + QLatin1Char('\n')) << c.name;
        else
            EXPECT_TRUE(printed.isEmpty()) << c.name << ": " << printed.toStdString();
        // After every failure the stored record still equals the original, and the user stays
        // signed in under the old nickname. A refused or unreadable answer neither rewrites the
        // record nor signs anyone out.
        const auto stored = rig.stored();
        ASSERT_TRUE(stored.record) << c.name;
        EXPECT_EQ(*stored.record, record("stored-token")) << c.name;
        EXPECT_TRUE(rig.users->isLogin()) << c.name;
        EXPECT_EQ(rig.users->currentUser()->name, "old") << c.name;
    }
}

TEST_F(TokenCheck, WithoutAUsableTokenNoRequestIsSent)
{
    // With nothing stored, the check fails without a request.
    EXPECT_FALSE(rig.validate()); // nothing stored
    rig.storeRecord(record(""), rig.production.origin());
    EXPECT_FALSE(rig.validate());
    // These tokens contain CR/LF, a tab and DEL. Each is refused before any request is built, so
    // none of them reaches an Authorization header.
    for (const std::string& bad : {std::string("tok\r\nX-Evil: 1"), std::string("tok\ten"), std::string("a\x7f")}) {
        rig.storeRecord(record(bad), rig.production.origin());
        EXPECT_FALSE(rig.validate());
    }
    // A record kept without the address that issued it.
    rig.storeRecord(record("stored-token"), QString());
    EXPECT_FALSE(rig.validate());
    EXPECT_TRUE(rig.production.requests().empty());
    EXPECT_TRUE(rig.development.requests().empty());
    // Unlike the failures in the previous test, these refusals print no failure line.
    EXPECT_TRUE(m_stdout.text().isEmpty()) << m_stdout.text().toStdString();
}

TEST_F(TokenCheck, SwitchingIsDevMovesTheNextRequestButNeverATokenToTheOtherService)
{
    // The very next request after the switch goes to the other address.
    auto qr = rig.client->qrCodeRequest();
    ASSERT_TRUE(qr);
    EXPECT_EQ(qr->baseAddress, rig.production.origin());
    rig.setDev(true);
    qr = rig.client->qrCodeRequest();
    ASSERT_TRUE(qr);
    EXPECT_EQ(qr->baseAddress, rig.development.origin());
    bool answered = false;
    rig.client->send(*qr, nullptr, [&](const account::AccountReply&) { answered = true; });
    ASSERT_TRUE(pumpUntil([&] { return answered; }));
    EXPECT_EQ(rig.development.requests(account::weixinQRCodePath).size(), 1u);
    EXPECT_TRUE(rig.production.requests().empty());

    // A production token is not sent to the development service...
    rig.setDev(false);
    rig.storeRecord(record("stored-token"), rig.production.origin());
    rig.setDev(true);
    rig.development.setAnswer(account::userInfoPath, HttpResponse::json(200, test::userReply("dev-token")));
    // The stored issuer is production while the dev switch is on. The check fails, and neither
    // service sees a request.
    EXPECT_FALSE(rig.validate());
    EXPECT_TRUE(rig.development.requests(account::userInfoPath).empty());
    EXPECT_TRUE(rig.production.requests().empty());
    // ...and is sent again once the switch is back.
    rig.setDev(false);
    rig.production.setAnswer(account::userInfoPath, HttpResponse::json(200, test::userReply("x")));
    EXPECT_TRUE(rig.validate());
    EXPECT_EQ(rig.production.requests(account::userInfoPath).size(), 1u);

    // A development login is checked by the development service only.
    rig.setDev(true);
    // A record issued by the development origin is validated with the switch on, and only against
    // development, with its own token.
    rig.storeRecord(record("dev-token"), rig.development.origin());
    EXPECT_TRUE(rig.validate());
    ASSERT_EQ(rig.development.requests(account::userInfoPath).size(), 1u);
    EXPECT_EQ(rig.development.requests(account::userInfoPath)[0].header("Authorization"), "Bearer dev-token");
}

TEST_F(TokenCheck, EveryExchangeHasItsMethodPathQueryHeadersBodyAndTimeOut)
{
    // The five requests are built first and sent later, so their timeouts can be compared before
    // anything goes over the network.
    const auto qr = rig.client->qrCodeRequest();
    const auto status = rig.client->loginStatusRequest("attempt-token");
    const auto code = rig.client->smsCodeRequest(QStringLiteral("13800138000"));
    const auto login = rig.client->smsLoginRequest(QStringLiteral("123456"), QStringLiteral("13800138000"));
    const auto info = rig.client->userInfoRequest("stored-token");
    ASSERT_TRUE(qr && status && code && login && info);
    EXPECT_EQ(qr->timeoutMs, 60000);
    EXPECT_EQ(status->timeoutMs, 60000);
    EXPECT_EQ(code->timeoutMs, 60000);
    EXPECT_EQ(login->timeoutMs, 60000);
    // The user-info request waits 10 s rather than the 60 s used by the login exchanges, and the
    // slow test at the end relies on this value.
    EXPECT_EQ(info->timeoutMs, 10000);

    int answered = 0;
    for (const auto* r : {&qr, &status, &code, &login, &info})
        rig.client->send(**r, nullptr, [&](const account::AccountReply&) { ++answered; });
    // The callbacks count answers, and the test pumps until all five have come back.
    ASSERT_TRUE(pumpUntil([&] { return answered == 5; }));

    // Expects exactly one request on `path`. When there is none, it returns an empty HttpRequest,
    // so the later checks fail instead of indexing an empty list.
    const auto one = [&](const char* path) {
        const auto all = rig.production.requests(path);
        EXPECT_EQ(all.size(), 1u) << path;
        return all.empty() ? test::HttpRequest{} : all[0];
    };
    const auto sentQr = one(account::weixinQRCodePath);
    EXPECT_EQ(sentQr.method, "GET");
    EXPECT_TRUE(sentQr.rawQuery.isEmpty());

    const auto sentCode = one(account::smsCodePath);
    EXPECT_EQ(sentCode.method, "GET");
    // The raw query is compared as one string, so both the parameter order and the business number
    // 5 are fixed.
    EXPECT_EQ(sentCode.rawQuery, "business=5&phone=13800138000");
    EXPECT_TRUE(sentCode.body.isEmpty());

    const auto sentStatus = one(account::weixinLoginStatusPath);
    const auto sentLogin = one(account::smsLoginPath);
    for (const test::HttpRequest* post : {&sentStatus, &sentLogin}) {
        EXPECT_EQ(post->method, "POST");
        EXPECT_EQ(post->header("Content-Type"), "application/json");
        const account::Json body = account::Json::parse(post->body.toStdString());
        // is_number_integer rejects "5" sent as a string and 5.0 sent as a float.
        EXPECT_TRUE(body["business"].is_number_integer());
        EXPECT_EQ(body["business"], 5);
    }
    EXPECT_EQ(account::Json::parse(sentStatus.body.toStdString())["token"], "attempt-token");
    const account::Json loginBody = account::Json::parse(sentLogin.body.toStdString());
    EXPECT_EQ(loginBody["code"], "123456");
    EXPECT_EQ(loginBody["phone"], "13800138000");

    EXPECT_EQ(one(account::userInfoPath).header("Authorization"), "Bearer stored-token");
    for (const auto& r : rig.production.requests()) {
        EXPECT_FALSE(r.hasHeader("Cookie")) << r.path.toStdString();
        // The default cache policy: no cache directives of our own.
        EXPECT_FALSE(r.hasHeader("Cache-Control")) << r.path.toStdString();
        EXPECT_FALSE(r.hasHeader("Pragma")) << r.path.toStdString();
        // Only the user-info request may carry Authorization, so the login exchanges never carry a
        // stored token.
        if (r.path != QLatin1String(account::userInfoPath)) {
            EXPECT_FALSE(r.hasHeader("Authorization")) << r.path.toStdString();
        }
    }
}

TEST_F(TokenCheck, OnlyALoopbackOriginReplacesTheBuiltInAddresses)
{
    // An address is taken only when it is http or https, names a loopback IP literal (IPv4 or
    // bracketed IPv6), and has at most a trailing "/", with no user part. localhost by name, a
    // private address, another scheme, a path and user info are all refused.
    const struct {
        const char* value;
        bool taken;
    } cases[] = {
        {"http://127.0.0.1:9", true},     {"https://127.0.0.2:8443/", true}, {"http://[::1]:9", true},
        {"http://example.com", false},    {"http://localhost:9", false},     {"http://10.0.0.1:9", false},
        {"ftp://127.0.0.1:9", false},     {"http://127.0.0.1:9/api", false}, {"http://user@127.0.0.1:9", false},
    };
    for (const auto& c : cases) {
        const auto scope = test::setEnvForScope("DADERUZ_ACCOUNT_SERVICE_URL", QString::fromLatin1(c.value));
        const QString address = account::AccountClient::productionBaseAddress();
        QString expected = QString::fromLatin1(c.value);
        if (expected.endsWith(QLatin1Char('/')))
            expected.chop(1);
        if (c.taken) {
            EXPECT_EQ(address, expected) << c.value;
        } else {
            // A refused value leaves a built-in address, which is checked only to be https.
            EXPECT_TRUE(address.startsWith(QLatin1String("https://"))) << c.value << " -> " << address.toStdString();
        }
    }
}

TEST_F(TokenCheck, TheVerdictIsPublishedByTheViewModel)
{
    account::AuthViewModel model(*rig.auth);
    rig.auth->setValid(true);
    // The model copies the service's verdict in a later event turn, so the old value is still
    // visible until the queue is drained.
    EXPECT_FALSE(model.isValid()); // published in a later turn
    test::drainEvents();
    EXPECT_TRUE(model.isValid());
    bool told = false;
    // told becomes true only if the signal carries false. It is read right after setValid with no
    // pumping, so the model emits synchronously.
    QObject::connect(&model, &account::AuthViewModel::isValidChanged, [&](bool v) { told = !v; });
    model.setValid(false);
    EXPECT_TRUE(told);
}

// One slow case: a server that never answers.
TEST_F(TokenCheck, AServerThatNeverAnswersGivesFalseAfterTenSeconds)
{
    rig.storeRecord(record("stored-token"), rig.production.origin());
    HttpResponse silent;
    silent.never = true;
    rig.production.setAnswer(account::userInfoPath, silent);
    // The 20 s limit outlasts the user-info request's 10 s timeout, so the timeout fires before
    // the wait ends.
    EXPECT_FALSE(rig.validate(20000));
    // The whole output is exactly one timeout line, and the record below stays as it was stored.
    EXPECT_EQ(m_stdout.text(), QStringLiteral("Token validation failed: The request timed out\n"));
    EXPECT_EQ(*rig.stored().record, record("stored-token"));
}

} // namespace
