// The SMS-code login against the tests' account service.
#include "LoginRig.h"

#include "account/AccountProtocol.h"
#include "account/PhoneLoginViewModel.h"

#include <gtest/gtest.h>

namespace {

using namespace daderuz;
using account::PhoneLoginViewModel;
using test::HttpResponse;
using test::pumpUntil;

class PhoneLogin : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Only the log is searched here. The list includes the SMS code "654321" alongside the
        // tokens and the phone number.
        const QString log = test::applicationLog();
        for (const char* secret : {"login-token", "refresh-login-token", "13800138000", "654321"})
            EXPECT_FALSE(log.contains(QLatin1String(secret))) << secret << " in the log";
    }

    std::unique_ptr<PhoneLoginViewModel> makeModel(const QString& phone, const QString& code = {})
    {
        // A fresh model starts with an empty phone, not loading, able to send, and a countdown of
        // 0. The phone and code are set only after that is checked.
        auto model = std::make_unique<PhoneLoginViewModel>(*rig.client, *rig.userStore, *rig.users);
        EXPECT_EQ(model->phoneNumber(), QString());
        EXPECT_FALSE(model->isLoading());
        EXPECT_TRUE(model->canSendCode());
        EXPECT_EQ(model->countdownSeconds(), 0);
        model->setPhoneNumber(phone);
        model->setVerificationCode(code);
        return model;
    }

    // Standard output written by `action` and what it leads to.
    QString printedBy(const std::function<void()>& action)
    {
        // Records the output length before the action and returns only the text added after it.
        // This includes text printed by pumps run inside the action.
        const qsizetype before = m_stdout.text().size();
        action();
        return m_stdout.text().mid(before);
    }

    test::StdoutCapture m_stdout;
    test::LoginRig rig;
};

TEST_F(PhoneLogin, OnlyAMainlandNumberIsSentAndTheCodeMustNotBeEmpty)
{
    const struct {
        const char* phone;
        const char* code;
        const char* line; // null: a request goes out
    } cases[] = {
        {"1380013800", "1", "手机号格式不正确\n"},          {"23800138000", "1", "手机号格式不正确\n"},
        {"+8613800138000", "1", "手机号格式不正确\n"},      {"138 0013 8000", "1", "手机号格式不正确\n"},
        {"138001380001", "1", "手机号格式不正确\n"},        {"", "", "手机号格式不正确\n"},
        {"１３８００１３８０００", "1", "手机号格式不正确\n"}, {"13800138000", "", "验证码格式不正确\n"},
        {"13800138000", "1", nullptr},
    };
    for (const auto& c : cases) {
        const auto model = makeModel(QString::fromUtf8(c.phone), QString::fromUtf8(c.code));
        // Clears requests so each case counts only the requests it caused itself.
        rig.production.clearRequests();
        const QString printed = printedBy([&] { model->login(); });
        if (c.line) {
            EXPECT_EQ(printed, QString::fromUtf8(c.line)) << c.phone;
            EXPECT_FALSE(model->isLoading()) << c.phone;
            // Sending a code is also tried. For a bad phone it prints the same line. With a valid
            // phone and an empty code, a send may go out, so nothing is checked for that case.
            const QString codePrinted = printedBy([&] { model->sendVerificationCode(); });
            if (QString::fromUtf8(c.line).startsWith(QStringLiteral("手机号"))) {
                EXPECT_EQ(codePrinted, QString::fromUtf8(c.line)) << c.phone;
            }
            // Gives 50 ms for any wrongly sent request to reach the service before checking that
            // none did.
            test::pumpUntil([] { return false; }, 50);
            if (QString::fromUtf8(c.line).startsWith(QStringLiteral("手机号"))) {
                EXPECT_TRUE(rig.production.requests().empty()) << c.phone;
            }
        } else {
            EXPECT_TRUE(model->isLoading());
            ASSERT_TRUE(pumpUntil([&] { return !model->isLoading(); }));
            EXPECT_EQ(rig.production.requests(account::smsLoginPath).size(), 1u);
        }
    }
}

TEST_F(PhoneLogin, AnAcceptedCodeRequestStartsTheSixtySecondCountdown)
{
    rig.production.setAnswer(account::smsCodePath, HttpResponse::json(200, R"({"code":200})"));
    auto model = makeModel(QStringLiteral("13800138000"));
    model->sendVerificationCode();
    EXPECT_TRUE(model->isLoading());
    ASSERT_TRUE(pumpUntil([&] { return !model->isLoading(); }));
    const auto sent = rig.production.requests(account::smsCodePath);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "GET");
    // The code request is a GET carrying business and phone in the query, with an empty body.
    EXPECT_EQ(sent[0].rawQuery, "business=5&phone=13800138000");
    EXPECT_TRUE(sent[0].body.isEmpty());

    EXPECT_FALSE(model->canSendCode());
    EXPECT_EQ(model->countdownSeconds(), 60);
    ASSERT_TRUE(model->countdownTimer());
    EXPECT_EQ(model->countdownTimer()->interval(), 1000);
    // Ticks are driven by hand. Sixty ticks take the count from 60 to 0 while sending stays
    // blocked. The 61st tick re-enables sending and removes the timer.
    for (int tick = 1; tick <= 60; ++tick) {
        model->countdownTick();
        EXPECT_EQ(model->countdownSeconds(), 60 - tick);
        EXPECT_FALSE(model->canSendCode());
    }
    model->countdownTick(); // the tick after 0
    EXPECT_TRUE(model->canSendCode());
    EXPECT_EQ(model->countdownSeconds(), 0);
    EXPECT_FALSE(model->countdownTimer());

    // A code the service refuses: no countdown.
    rig.production.setAnswer(account::smsCodePath, HttpResponse::json(200, R"({"code":400})"));
    const QString printed = printedBy([&] {
        model->sendVerificationCode();
        // A failing ASSERT here returns only from the lambda, not from the test.
        ASSERT_TRUE(pumpUntil([&] { return !model->isLoading(); }));
    });
    // Body code 400 with no msg prints the fallback message, and sending stays possible.
    EXPECT_EQ(printed, QStringLiteral("发送验证码失败: 未知错误\n"));
    EXPECT_TRUE(model->canSendCode());

    // Destroying the model during a countdown stops its timer.
    rig.production.setAnswer(account::smsCodePath, HttpResponse::json(200, R"({"code":200})"));
    model->sendVerificationCode();
    ASSERT_TRUE(pumpUntil([&] { return !model->isLoading(); }));
    // The QPointer turns null if the timer is deleted, so the check passes whether the timer was
    // deleted or only stopped.
    QPointer<QTimer> timer = model->countdownTimer();
    ASSERT_TRUE(timer && timer->isActive());
    model.reset();
    EXPECT_TRUE(!timer || !timer->isActive());
}

// The local service limits codes to one a minute per number: a second view
// model (the phone login shown again) asking at once is told so, as a failed
// send, and starts no countdown.
TEST_F(PhoneLogin, ACodeAskedForAgainWithinTheMinuteIsAFailedSend)
{
    rig.production.useLocalService();
    auto first = makeModel(QStringLiteral("13800138000"));
    first->sendVerificationCode();
    ASSERT_TRUE(pumpUntil([&] { return !first->isLoading(); }));
    EXPECT_FALSE(first->canSendCode());
    first.reset();
    auto second = makeModel(QStringLiteral("13800138000"));
    const QString printed = printedBy([&] {
        second->sendVerificationCode();
        ASSERT_TRUE(pumpUntil([&] { return !second->isLoading(); }));
    });
    EXPECT_EQ(printed, QStringLiteral("发送验证码失败: 发送过于频繁，请稍后再试\n"));
    EXPECT_TRUE(second->canSendCode());
    EXPECT_EQ(second->countdownSeconds(), 0);
    // Exactly one "SMS code for" announcement shows the service issued only the first code.
    EXPECT_EQ(rig.production.announcements().filter(QStringLiteral("SMS code for")).size(), 1);
}

TEST_F(PhoneLogin, ARefusedLoginStoresNothing)
{
    const auto model = makeModel(QStringLiteral("13800138000"), QStringLiteral("654321"));
    const struct {
        HttpResponse answer;
        const char* line;
    } cases[] = {
        {HttpResponse::json(200, R"({"code":200,"data":null})"), "登录失败: 未知错误\n"},
        {HttpResponse::json(200, R"({"code":401,"msg":"验证码错误"})"), "登录失败: 验证码错误\n"},
        {HttpResponse::json(200, "oops"), "解析响应失败: The reply is not valid JSON\n"},
    };
    for (const auto& c : cases) {
        rig.production.setAnswer(account::smsLoginPath, c.answer);
        const QString printed = printedBy([&] {
            model->login();
            ASSERT_TRUE(pumpUntil([&] { return !model->isLoading(); }));
        });
        EXPECT_EQ(printed, QString::fromUtf8(c.line));
        EXPECT_FALSE(rig.stored().record);
        EXPECT_TRUE(test::windowShown("login"));
    }
    const auto sent = rig.production.requests(account::smsLoginPath);
    ASSERT_FALSE(sent.empty());
    // The first login request carries JSON with an integer business, the code and the phone.
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
    const account::Json body = account::Json::parse(sent[0].body.toStdString());
    EXPECT_TRUE(body["business"].is_number_integer());
    EXPECT_EQ(body["business"], 5);
    EXPECT_EQ(body["code"], "654321");
    EXPECT_EQ(body["phone"], "13800138000");
    // The null-data reply is logged with data shown as none.
    EXPECT_TRUE(test::applicationLog().contains(QStringLiteral("Phone login response: {code: 200, msg: none, data: none}")));
}

TEST_F(PhoneLogin, ASuccessAfterTheViewModelIsGoneStillSignsInAndSwitchesWindows)
{
    // Accessibility is missing, so the success must end at the permission window.
    rig.setGrants(true, false);
    // HTTP 500, but the body says 200 with data: only the body counts.
    HttpResponse late = HttpResponse::json(500, test::userReply("login-token"));
    late.delayMs = 200;
    rig.production.setAnswer(account::smsLoginPath, late);
    auto model = makeModel(QStringLiteral("13800138000"), QStringLiteral("654321"));
    model->login();
    // The model is destroyed straight after login() and before the 200 ms reply. The login still
    // completes: the record is stored, the user is signed in and the windows switch, but no
    // notification is posted.
    model.reset();
    ASSERT_TRUE(pumpUntil([&] { return test::windowShown("permission"); }));
    EXPECT_FALSE(shell::WindowManager::shared().window(QStringLiteral("login")));
    EXPECT_FALSE(test::windowShown("main"));
    const auto stored = rig.stored();
    ASSERT_TRUE(stored.record);
    EXPECT_EQ(stored.record->token, "login-token");
    EXPECT_EQ(stored.issuer, rig.production.origin());
    ASSERT_TRUE(pumpUntil([&] { return rig.users->isLogin(); }));
    EXPECT_EQ(rig.users->currentUser()->phone, "13800138000");
    EXPECT_TRUE(rig.posted.empty()) << "the phone login posts no notification";
}

} // namespace
