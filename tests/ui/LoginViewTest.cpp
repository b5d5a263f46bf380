// The login window on the X server, against the tests' account service
// behaving as the local account service does.
#include "FocusFrameCheck.h"
#include "account/AccountClient.h"
#include "account/AuthService.h"
#include "account/LoginFailure.h"
#include "account/LoginViewModel.h"
#include "account/PhoneLoginViewModel.h"
#include "account/UserManager.h"
#include "account/UserStore.h"
#include "base/EventPump.h"
#include "base/Log.h"
#include "base/ProjectLogger.h"
#include "record/PermissionManager.h"
#include "shell/WindowIdentifiers.h"
#include "shell/WindowManager.h"
#include "support/EditorServicesForTests.h"
#include "support/FakeAccountService.h"
#include "support/QRDecode.h"
#include "support/TestEnv.h"
#include "ui/ViewFactories.h"
#include "ui/account/LoginView.h"
#include "ui/account/PhoneLoginView.h"
#include "ui/account/Spinner.h"
#include "project/LanguageManager.h"

#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <QToolTip>
#include <QWindow>
#include <gtest/gtest.h>

#include <string_view>

namespace {

using namespace daderuz;
using test::pumpUntil;
namespace ids = shell::windows;

TEST(PhoneLoginView, KeepsOnlyDecimalDigitsAsAsciiWithinTheirLimits)
{
    struct Case {
        const char* field;
        const char* typed;
        const char* kept;
    };
    const Case cases[] = {
        {"phoneField", "138-0013 8000", "13800138000"},
        {"phoneField", "１３８００１３８０００", "13800138000"},
        {"phoneField", "138001380001234", "13800138000"},
        {"phoneField", "+86 138 0013 8000", "86138001380"},
        {"phoneField", "١٣٨٠٠١٣٨٠٠٠", "13800138000"}, // Arabic-Indic digits
        {"phoneField", "①②3½", "3"},                    // numerals that are not decimal digits
        {"codeField", "12ab34", "1234"},
        {"codeField", "1234567", "123456"},
        {"codeField", "abc", ""},
    };
    for (const Case& c : cases) {
        auto* model = new account::PhoneLoginViewModel();
        ui::PhoneLoginView view(model, {});
        auto* field = view.findChild<QLineEdit*>(QString::fromLatin1(c.field));
        ASSERT_TRUE(field);
        field->setText(QString::fromUtf8(c.typed)); // as a paste
        EXPECT_EQ(field->text(), QString::fromUtf8(c.kept)) << c.typed;
        const QString modelValue =
            std::string_view(c.field) == "phoneField" ? model->phoneNumber() : model->verificationCode();
        EXPECT_EQ(modelValue, QString::fromUtf8(c.kept)) << c.typed;
    }
    EXPECT_EQ(ui::PhoneLoginView::keepDecimalDigits(QString::fromUtf8("𝟏𝟐x3"), 11), QStringLiteral("123"));
}

// Opens a QR code's address as a browser would: a plain GET.
void confirmInBrowser(const QString& address)
{
    QNetworkAccessManager browser;
    QNetworkReply* page = browser.get(QNetworkRequest(QUrl(address)));
    ASSERT_TRUE(pumpUntil([&] { return page->isFinished(); }));
    EXPECT_EQ(page->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    page->deleteLater();
}

class LoginWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        DZ_REQUIRE_RIG(test::haveXServer() && QGuiApplication::platformName() == QLatin1String("xcb"), "X server");
        m_service.useLocalService();
        m_env = test::setEnvForScope("DADERUZ_ACCOUNT_SERVICE_URL", m_service.origin());
        // The agreement links go to a stand-in browser that notes what it was given.
        QFile browser(m_bin.filePath(QStringLiteral("xdg-open")));
        ASSERT_TRUE(browser.open(QIODevice::WriteOnly));
        browser.write("#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$(dirname \"$0\")/opened\"\n");
        browser.close();
        browser.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_path = test::setEnvForScope("PATH", m_bin.path() + QLatin1Char(':') + qEnvironmentVariable("PATH"));
        shell::WindowManager::shared().setViewFactories(ui::viewFactories(test::applicationEditorServices()));
    }

    void TearDown() override
    {
        for (const char* id : {ids::kMain, ids::kPermission, ids::kLogin})
            shell::WindowManager::shared().closeWindow(QString::fromLatin1(id));
        pumpUntil([] { return false; }, 50);
    }

    // The window as the X server shows it.
    static QImage grab(QWidget* window)
    {
        const QRect frame = window->geometry();
        return QGuiApplication::primaryScreen()
            ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
            .toImage();
    }

    // `around`: with the screen to the left and below, where a tooltip opens.
    static void shoot(QWidget* window, const QString& name, bool around = false)
    {
        const QString dir = qEnvironmentVariable("DADERUZ_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        const QRect area = window->geometry().adjusted(around ? -600 : 0, 0, 0, around ? 200 : 0);
        QGuiApplication::primaryScreen()
            ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
            .save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

    // Other test programs centre their windows on the same X server: the
    // window, once shown, moves to the top right corner, where none of theirs
    // go, and above this program's own.
    static void moveToTheCorner(QWidget* window)
    {
        ASSERT_TRUE(pumpUntil([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }));
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        const QPoint corner(screen.right() - window->width() - 10, screen.top() + 10);
        window->move(corner);
        ASSERT_TRUE(pumpUntil([&] { return window->geometry().topLeft() == corner; }));
        window->raise();
    }

    // The first group of the service's last announcement that matches.
    QString lastAnnounced(const QString& pattern) const
    {
        const QRegularExpression line(pattern);
        QString found;
        for (const QString& a : m_service.announcements())
            if (const auto m = line.match(a); m.hasMatch())
                found = m.captured(1);
        return found;
    }
    QString lastQRUrl() const { return lastAnnounced(QStringLiteral("QR login started; open (\\S+) to confirm it")); }
    QString lastSmsCode() const { return lastAnnounced(QStringLiteral("SMS code for \\S+: (\\d{6})")); }

    // The login window opened as the application opens it, and its view
    // once its first fetch is answered; null when either is missing.
    static ui::LoginView* openLoginView(QWidget** window)
    {
        shell::WindowManager::shared().openLoginWindow();
        *window = shell::WindowManager::shared().window(QString::fromLatin1(ids::kLogin));
        auto* view = *window ? (*window)->findChild<ui::LoginView*>() : nullptr;
        if (!view || !pumpUntil([&] { return view->viewModel() && !view->viewModel()->isLoading(); }))
            return nullptr;
        return view;
    }

    static void click(QWidget* root, const char* name)
    {
        auto* button = root->findChild<QPushButton*>(QString::fromLatin1(name));
        ASSERT_TRUE(button) << name;
        button->click();
    }

    test::FakeAccountService m_service;
    QTemporaryDir m_bin;
    std::shared_ptr<void> m_env;
    std::shared_ptr<void> m_path;
};

TEST_F(LoginWindow, ShowsTheAttemptsCodeAndSignsInByPhone)
{
    shell::WindowManager& windows = shell::WindowManager::shared();
    windows.openLoginWindow();
    QWidget* window = windows.window(QString::fromLatin1(ids::kLogin));
    ASSERT_TRUE(window);
    auto* view = window->findChild<ui::LoginView*>();
    ASSERT_TRUE(view);
    ASSERT_TRUE(pumpUntil([&] { return view->viewModel() && !view->viewModel()->qrCodeImage().isNull(); }));
    ASSERT_NO_FATAL_FAILURE(moveToTheCorner(window));
    pumpUntil([] { return false; }, 200);

    // What the screen shows decodes to the attempt's weixin_data.url.
    const auto shown = test::decodeQRCode(grab(window));
    ASSERT_TRUE(shown) << "no QR code on screen";
    EXPECT_EQ(QString::fromStdString(shown->text), lastQRUrl());
    shoot(window, QStringLiteral("login-qr"));

    // While a refresh runs the spinner stands in its place.
    test::HttpResponse slow;
    slow.never = true;
    m_service.pushAnswer(account::weixinQRCodePath, slow);
    click(view, "refreshButton");
    ASSERT_TRUE(view->viewModel()->isLoading());
    pumpUntil([] { return false; }, 200);
    EXPECT_FALSE(test::decodeQRCode(grab(window))) << "the code is hidden while loading";
    shoot(window, QStringLiteral("login-qr-loading"));

    // Closed by its close button, the window only hides and keeps polling.
    const size_t polls = m_service.requests(account::weixinLoginStatusPath).size();
    window->close();
    EXPECT_EQ(windows.window(QString::fromLatin1(ids::kLogin)), window);
    ASSERT_TRUE(pumpUntil([&] { return m_service.requests(account::weixinLoginStatusPath).size() > polls; }));
    windows.openLoginWindow();

    // The agreement links open the two pages. Each link starts a browser of
    // its own; the second click waits for the first browser's note, so the
    // two never race to append to the file. Starting a program took over
    // 20 s on two cores beside busy processes; the wait is for it, not a
    // measure.
    const auto opened = [&] {
        QFile f(m_bin.filePath(QStringLiteral("opened")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    click(view, "termsLink");
    ASSERT_TRUE(pumpUntil([&] { return opened().count(QLatin1Char('\n')) == 1; }))
        << opened().toStdString();
    click(view, "privacyLink");
    ASSERT_TRUE(pumpUntil([&] { return opened().count(QLatin1Char('\n')) == 2; }))
        << opened().toStdString();
    EXPECT_EQ(opened(), account::termsOfServiceUrl().toString() + QLatin1Char('\n') +
                            account::privacyPolicyUrl().toString() + QLatin1Char('\n'));

    // The phone face: the timers of the QR face stop and its image goes.
    click(view, "phoneButton");
    ASSERT_EQ(view->loginType(), ui::LoginType::phone);
    EXPECT_FALSE(view->viewModel()->statusCheckTimer());
    EXPECT_TRUE(view->viewModel()->qrCodeImage().isNull());
    ui::PhoneLoginView* phone = view->phoneLoginView();
    ASSERT_TRUE(phone);
    auto* phoneField = phone->findChild<QLineEdit*>(QStringLiteral("phoneField"));
    auto* codeField = phone->findChild<QLineEdit*>(QStringLiteral("codeField"));
    ASSERT_TRUE(phoneField && codeField);
    const auto rows = phone->findChildren<QWidget*>(QStringLiteral("inputRow"));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]->height(), rows[1]->height()) << "the phone and the code rows stand alike";
    phoneField->setText(QStringLiteral("138 0013 8000"));
    // While a request runs, the code row and the login button both spin.
    test::HttpResponse refused = test::HttpResponse::json(200, R"({"code":400,"msg":"busy"})");
    refused.delayMs = 400;
    m_service.pushAnswer(account::smsCodePath, refused);
    click(phone, "sendCodeButton");
    ASSERT_TRUE(phone->viewModel()->isLoading());
    const auto spinners = [&] {
        int shown = 0;
        for (QWidget* s : phone->findChildren<ui::Spinner*>())
            shown += s->isVisible() ? 1 : 0;
        return shown;
    };
    EXPECT_EQ(spinners(), 2);
    ASSERT_TRUE(pumpUntil([&] { return !phone->viewModel()->isLoading(); }));
    EXPECT_EQ(spinners(), 0);
    EXPECT_TRUE(phone->findChild<QPushButton*>(QStringLiteral("sendCodeButton"))->isVisible());
    click(phone, "sendCodeButton");
    ASSERT_TRUE(pumpUntil([&] { return !lastSmsCode().isEmpty() && !phone->viewModel()->isLoading(); }));
    auto* countdown = phone->findChild<QLabel*>(QStringLiteral("countdownLabel"));
    ASSERT_TRUE(countdown);
    EXPECT_EQ(countdown->text(), QStringLiteral("重新发送(60s)"));
    EXPECT_TRUE(countdown->isVisible());
    pumpUntil([] { return false; }, 200);
    shoot(window, QStringLiteral("login-phone-countdown"));

    // Back and forth: a new code is fetched and the phone fields start empty.
    const size_t fetches = m_service.requests(account::weixinQRCodePath).size();
    click(phone, "wechatButton");
    ASSERT_EQ(view->loginType(), ui::LoginType::wechat);
    ASSERT_TRUE(pumpUntil([&] { return m_service.requests(account::weixinQRCodePath).size() == fetches + 1; }));
    click(view, "phoneButton");
    phone = view->phoneLoginView();
    phoneField = phone->findChild<QLineEdit*>(QStringLiteral("phoneField"));
    codeField = phone->findChild<QLineEdit*>(QStringLiteral("codeField"));
    EXPECT_TRUE(phoneField->text().isEmpty());
    EXPECT_TRUE(phone->findChild<QPushButton*>(QStringLiteral("sendCodeButton"))->isVisible());

    // Sign in with the code the service gave.
    phoneField->setText(QStringLiteral("13800138000"));
    codeField->setText(lastSmsCode());
    click(phone, "loginButton");
    const record::PermissionManager& permissions = record::PermissionManager::shared();
    const char* next = permissions.screenRecordingGranted() && permissions.accessibilityGranted() ? ids::kMain
                                                                                                   : ids::kPermission;
    ASSERT_TRUE(pumpUntil([&] {
        QWidget* w = windows.window(QString::fromLatin1(next));
        return w && w->isVisible();
    }));
    EXPECT_FALSE(windows.window(QString::fromLatin1(ids::kLogin)));
    ASSERT_TRUE(pumpUntil([] { return account::UserManager::shared().isLogin(); }));
    const std::string token = account::UserManager::shared().currentUser()->token;
    const std::string refresh = account::UserManager::shared().currentUser()->refreshToken;
    EXPECT_EQ(account::UserManager::shared().currentUser()->phone, "13800138000");

    // The token is accepted by the service that issued it.
    std::optional<account::UserStore::Entry> stored;
    account::UserStore::shared().read([&](account::UserStore::Entry e) { stored = std::move(e); });
    ASSERT_TRUE(pumpUntil([&] { return stored.has_value(); }));
    ASSERT_TRUE(stored->record) << "the login was not stored";
    EXPECT_EQ(stored->issuer, m_service.origin());
    std::optional<bool> valid;
    account::AuthService::shared().validateToken([&](bool v) { valid = v; });
    ASSERT_TRUE(pumpUntil([&] { return valid.has_value(); }));
    EXPECT_TRUE(*valid);

    // The log holds neither the tokens nor the phone number.
    base::log::flush();
    const QDir logs(QString::fromStdString(base::ProjectLogger::applicationLogsDirectory().string()));
    QString log;
    for (const QString& name : logs.entryList(QDir::Files)) {
        QFile f(logs.filePath(name));
        if (f.open(QIODevice::ReadOnly))
            log += QString::fromUtf8(f.readAll());
    }
    EXPECT_TRUE(log.contains(QStringLiteral("Phone login response: "))) << log.toStdString();
    for (const std::string& secret : {token, refresh, std::string("13800138000"), lastSmsCode().toStdString()})
        EXPECT_FALSE(log.contains(QString::fromStdString(secret))) << secret;
}

TEST_F(LoginWindow, SignsInByQRAndGoesWithoutReachingItsWidgetsAfterwards)
{
    shell::WindowManager& windows = shell::WindowManager::shared();
    windows.openLoginWindow();
    QPointer<QWidget> window = windows.window(QString::fromLatin1(ids::kLogin));
    ASSERT_TRUE(window);
    auto* view = window->findChild<ui::LoginView*>();
    ASSERT_TRUE(view);
    ASSERT_TRUE(pumpUntil([&] { return view->viewModel() && !view->viewModel()->qrCodeImage().isNull(); }));
    const auto code = test::decodeQRCode(view->viewModel()->qrCodeImage());
    ASSERT_TRUE(code);

    confirmInBrowser(QString::fromStdString(code->text));

    // The view goes with its window while its model still holds the code;
    // the model's end reaches none of the view's widgets (a sanitizer build
    // reports any that it would).
    const record::PermissionManager& permissions = record::PermissionManager::shared();
    const char* next = permissions.screenRecordingGranted() && permissions.accessibilityGranted() ? ids::kMain
                                                                                                   : ids::kPermission;
    ASSERT_TRUE(pumpUntil([&] {
        QWidget* w = windows.window(QString::fromLatin1(next));
        return w && w->isVisible();
    }, 10000));
    ASSERT_TRUE(pumpUntil([&] { return window.isNull(); }));
    EXPECT_FALSE(windows.window(QString::fromLatin1(ids::kLogin)));
    ASSERT_TRUE(pumpUntil([] { return account::UserManager::shared().isLogin(); }));
    pumpUntil([] { return false; }, 2500); // past the next poll the crash came with
    EXPECT_TRUE(windows.window(QString::fromLatin1(next)));
}

// The line of the login window that says why a step failed: on the QR face
// (null for the phone face's), or on the phone face.
QLabel* failureLine(ui::LoginView* view, ui::PhoneLoginView* phone = nullptr)
{
    if (phone)
        return phone->findChild<QLabel*>(QStringLiteral("failureLabel"));
    for (QLabel* label : view->findChildren<QLabel*>(QStringLiteral("failureLabel"))) {
        bool onPhoneFace = false;
        for (QObject* up = label->parent(); up; up = up->parent())
            onPhoneFace = onPhoneFace || qobject_cast<ui::PhoneLoginView*>(up);
        if (!onPhoneFace)
            return label;
    }
    return nullptr;
}

QString localizedText(const char* key) { return project::localized(QString::fromLatin1(key)); }

// What the failure line of a step should read, and the terminal line that
// stays beside it.
struct SaidFailure {
    const char* key;    // what failed
    const char* reason; // then, on a line of its own: the service's words
    const char* terminal;
    bool unreadable = false; // then, instead: that the reply could not be read
};

void expectSaid(QLabel* line, const SaidFailure& said, const QString& printed)
{
    ASSERT_TRUE(line);
    EXPECT_TRUE(line->isVisible()) << said.key;
    QString expected = localizedText(said.key);
    if (said.reason)
        expected += QLatin1Char('\n') + QString::fromUtf8(said.reason);
    if (said.unreadable)
        expected += QLatin1Char('\n') + localizedText("login_reply_unreadable");
    EXPECT_EQ(line->text(), expected);
    EXPECT_EQ(line->textFormat(), Qt::PlainText) << "the service's words are plain text";
    if (said.terminal) {
        EXPECT_TRUE(printed.contains(QString::fromUtf8(said.terminal))) << printed.toStdString();
    }
}

// The QR face with the service down, answering with a refusal, and back:
// the window says why no code shows (in the interface language), and a
// refresh after the service is back shows a code that signs in.
TEST_F(LoginWindow, SaysWhyNoQRCodeShowsAndSignsInOnceTheServiceIsBack)
{
    project::LanguageManager::shared().setSelectedLanguage(project::AppLanguage::chinese);
    m_service.stop();
    testing::internal::CaptureStdout();
    QWidget* window = nullptr;
    ui::LoginView* view = openLoginView(&window);
    ASSERT_TRUE(view);
    QLabel* line = failureLine(view);
    expectSaid(line, {"login_service_unreachable", nullptr, "Error fetching QR code: "},
               QString::fromStdString(testing::internal::GetCapturedStdout()));
    EXPECT_TRUE(view->viewModel()->qrCodeImage().isNull());
    ASSERT_TRUE(pumpUntil([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }));
    pumpUntil([] { return false; }, 200); // drawn on the screen
    shoot(window, QStringLiteral("login-qr-unreachable"));
    // In the interface language, also when it changes meanwhile.
    project::LanguageManager::shared().setSelectedLanguage(project::AppLanguage::english);
    EXPECT_EQ(line->text(), localizedText("login_service_unreachable"));
    EXPECT_TRUE(line->text().startsWith(QStringLiteral("Cannot reach"))) << line->text().toStdString();
    project::LanguageManager::shared().setSelectedLanguage(project::AppLanguage::chinese);

    // Back, but refusing: its words come after what failed, as plain text.
    ASSERT_TRUE(m_service.resume());
    m_service.pushAnswer(account::weixinQRCodePath,
                         test::HttpResponse::json(503, R"({"code":503,"msg":"<b>维护中</b>"})"));
    testing::internal::CaptureStdout();
    click(view, "refreshButton");
    ASSERT_TRUE(pumpUntil([&] { return !view->viewModel()->isLoading(); }));
    expectSaid(line, {"login_qr_unavailable", "<b>维护中</b>", "Error decoding response: "},
               QString::fromStdString(testing::internal::GetCapturedStdout()));
    pumpUntil([] { return false; }, 200); // drawn on the screen
    shoot(window, QStringLiteral("login-qr-refused"));

    // A refresh now shows a code, and the line goes.
    click(view, "refreshButton");
    ASSERT_TRUE(pumpUntil([&] { return !view->viewModel()->qrCodeImage().isNull(); }));
    EXPECT_FALSE(line->isVisible());

    // The service goes while the code shows: the next state query says so;
    // once it is back, the line goes with the next answer.
    m_service.stop();
    ASSERT_TRUE(pumpUntil([&] { return line->isVisible(); }, 10000)) << "a failed state query says nothing";
    EXPECT_EQ(line->text(), localizedText("login_service_unreachable"));
    ASSERT_TRUE(m_service.resume());
    ASSERT_TRUE(pumpUntil([&] { return !line->isVisible(); }, 10000));

    // The code shown signs in.
    const auto code = test::decodeQRCode(view->viewModel()->qrCodeImage());
    ASSERT_TRUE(code);
    confirmInBrowser(QString::fromStdString(code->text));
    ASSERT_TRUE(pumpUntil([] { return !shell::WindowManager::shared().window(QString::fromLatin1(ids::kLogin)); }, 10000))
        << "the login window closes after the login";
    EXPECT_TRUE(account::UserManager::shared().isLogin());
}

// The phone face: a number or code that fails the check, the service down
// and refusing at each request: the window says why each time (the
// terminal line stays), and the same face signs in once all is well.
TEST_F(LoginWindow, SaysWhyEachPhoneStepFailedAndSignsInOnceTheServiceIsBack)
{
    project::LanguageManager::shared().setSelectedLanguage(project::AppLanguage::chinese);
    shell::WindowManager& windows = shell::WindowManager::shared();
    QWidget* window = nullptr;
    ui::LoginView* view = openLoginView(&window);
    ASSERT_TRUE(view);
    EXPECT_FALSE(view->viewModel()->qrCodeImage().isNull());
    click(view, "phoneButton");
    ui::PhoneLoginView* phone = view->phoneLoginView();
    ASSERT_TRUE(phone);
    auto* phoneField = phone->findChild<QLineEdit*>(QStringLiteral("phoneField"));
    auto* codeField = phone->findChild<QLineEdit*>(QStringLiteral("codeField"));
    QLabel* line = failureLine(view, phone);
    ASSERT_TRUE(phoneField && codeField && line);
    EXPECT_FALSE(line->isVisible());

    const struct Step {
        const char* what;
        const char* number;
        const char* code;  // null: as it is
        const char* path;  // with `answer`: the service answers so, once
        const char* answer;
        bool serviceDown;  // the service is down at the click, and back after it
        const char* button;
        SaidFailure said;
    } steps[] = {
        {"a short number", "1380013", nullptr, nullptr, nullptr, false, "sendCodeButton",
         {"login_phone_invalid", nullptr, "手机号格式不正确"}},
        {"a refused send", "13800138000", nullptr, account::smsCodePath, R"({"code":429,"msg":"发送过于频繁，请稍后再试"})",
         false, "sendCodeButton", {"login_code_send_failed", "发送过于频繁，请稍后再试", "发送验证码失败: 发送过于频繁，请稍后再试"}},
        {"an unreadable reply to the send", "13800138000", nullptr, account::smsCodePath, R"({"msg":1})", false,
         "sendCodeButton", {"login_code_send_failed", nullptr, "解析响应失败: ", true}},
        {"the service down at the send", "13800138000", nullptr, nullptr, nullptr, true, "sendCodeButton",
         {"login_service_unreachable", nullptr, "发送验证码失败: "}},
        {"no code", "13800138000", "", nullptr, nullptr, false, "loginButton", {"login_code_missing", nullptr, "验证码格式不正确"}},
        {"the service down at the login", "13800138000", "123456", nullptr, nullptr, true, "loginButton",
         {"login_service_unreachable", nullptr, "登录失败: "}},
        {"a refused login", "13800138000", "000000", nullptr, nullptr, false, "loginButton",
         {"login_failed", "验证码错误", "登录失败: 验证码错误"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        phoneField->setText(QString::fromUtf8(step.number));
        if (step.code)
            codeField->setText(QString::fromUtf8(step.code));
        if (step.answer)
            m_service.pushAnswer(step.path, test::HttpResponse::json(200, step.answer));
        if (step.serviceDown)
            m_service.stop();
        testing::internal::CaptureStdout();
        click(phone, step.button);
        ASSERT_TRUE(pumpUntil([&] { return !phone->viewModel()->isLoading(); }));
        test::drainEvents();
        expectSaid(line, step.said, QString::fromStdString(testing::internal::GetCapturedStdout()));
        if (std::string_view(step.what) == "a refused send")
            shoot(window, QStringLiteral("login-phone-refused"));
        if (!step.serviceDown)
            continue;
        // The service is back: the send goes through (the login is tried below).
        ASSERT_TRUE(m_service.resume());
        if (std::string_view(step.button) == "sendCodeButton") {
            click(phone, step.button);
            ASSERT_TRUE(pumpUntil([&] { return !phone->viewModel()->isLoading(); }));
            EXPECT_FALSE(phone->viewModel()->canSendCode()) << "the code was sent";
            EXPECT_FALSE(line->isVisible());
        }
    }
    // The code the service sent, after all the refusals: signed in.
    codeField->setText(lastSmsCode());
    click(phone, "loginButton");
    ASSERT_TRUE(pumpUntil([&] { return !windows.window(QString::fromLatin1(ids::kLogin)); }, 10000));
    ASSERT_TRUE(pumpUntil([] {
        const auto& user = account::UserManager::shared().currentUser();
        return user && user->phone == "13800138000";
    }));
}

// Whether all of `label`'s text can be read: its lines, wrapped in its
// width, fit its height (none is cut), or else its tooltip holds the whole
// text (as plain text: the service's words may look like markup).
QRect textNeeds(const QLabel* label, const QString& text)
{
    return QFontMetrics(label->font())
        .boundingRect(QRect(0, 0, label->width(), 100000), Qt::AlignCenter | Qt::TextWordWrap, text);
}

// The lines `label`'s text takes in its width, each as high as `sample`'s.
int linesTaken(const QLabel* label, const QString& sample)
{
    return textNeeds(label, label->text()).height() / textNeeds(label, sample).height();
}

::testing::AssertionResult wholeOrInTooltip(const QLabel* label)
{
    const QString text = label->text();
    const QRect needed = textNeeds(label, text);
    if (needed.height() <= label->height())
        return ::testing::AssertionSuccess();
    const QString tip = QTextDocumentFragment::fromHtml(label->toolTip()).toPlainText();
    if (tip == text)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the text takes " << needed.height() << " px in a line of "
                                         << label->height() << " px, and the tooltip holds \"" << tip.toStdString()
                                         << "\" instead of \"" << text.toStdString() << "\"";
}

// The number of pixels of the failure's red in the first and the last row
// of `rect` on `picture`: text drawn across the line's edge is cut there.
int redAtEdges(const QImage& picture, const QRect& rect)
{
    int red = 0;
    for (const int y : {rect.top(), rect.bottom()})
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            red += c.red() - std::max(c.green(), c.blue()) > 60 ? 1 : 0;
        }
    return red;
}

// A failure of three lines, and one far longer, on each face and in both
// languages: the line stays within its room and cuts no line of text mid-way,
// what it cannot show whole is whole in its tooltip, and the button that
// tries again (登录, the QR face's refresh) stands where it stood before the
// failure and takes a real click of the pointer.
TEST_F(LoginWindow, AFailureOfManyLinesLeavesTheButtonInPlaceAndClickable)
{
    const project::AppLanguage before = project::LanguageManager::shared().selectedLanguage();
    const struct {
        project::AppLanguage language;
        const char* name;
        // After what failed, as the service's words: two lines of the window's
        // width (markup in them is text, DECISIONS 69, in the tooltip too).
        const char* reason;
        const char* sample; // a line of the text's script
    } languages[] = {
        {project::AppLanguage::chinese, "zh",
         "验证码错误或已过期，请重新获取验证码后再试；多次失败请稍后再试或联系客服。", "登录"},
        {project::AppLanguage::english, "en",
         "The code is wrong or has expired. Ask for a <b>new</b> code and try again.", "Ag"},
    };
    shell::WindowManager& windows = shell::WindowManager::shared();
    for (const auto& language : languages) {
        SCOPED_TRACE(language.name);
        project::LanguageManager::shared().setSelectedLanguage(language.language);
        QWidget* window = nullptr;
        ui::LoginView* view = openLoginView(&window);
        ASSERT_TRUE(view);
        ASSERT_NO_FATAL_FAILURE(moveToTheCorner(window));
        window->activateWindow(); // its tooltips show while it is active

        // The reason as long as the window takes it (LoginFailure::kMaxReasonCharacters).
        const QString three = QString::fromUtf8(language.reason);
        QString longer = three;
        while (longer.size() + 1 + three.size() <= account::LoginFailure::kMaxReasonCharacters)
            longer += QLatin1Char(' ') + three;
        for (const QString& reason : {three, longer}) {
            const bool isLong = reason == longer;
            SCOPED_TRACE(isLong ? "far longer" : "three lines");
            const QString shotName = QStringLiteral("login-failure-%1-%2-").arg(QString::fromLatin1(language.name),
                                                                                isLong ? QStringLiteral("long")
                                                                                       : QStringLiteral("three"));
            // Each face: the button that tries again, the service's refusal
            // that the button's click brings, and the face's failure line.
            struct Face {
                const char* name;
                QWidget* root;
                const char* button;
                const char* path;
                QLabel* line;
            };
            if (view->loginType() != ui::LoginType::wechat) {
                click(view->phoneLoginView(), "wechatButton");
                ASSERT_TRUE(pumpUntil([&] { return !view->viewModel()->isLoading(); }));
            }
            ASSERT_TRUE(pumpUntil([&] { return !view->viewModel()->qrCodeImage().isNull(); }));
            std::vector<Face> faces{{"qr", view, "refreshButton", account::weixinQRCodePath, failureLine(view)}};
            for (size_t f = 0; f < faces.size(); ++f) { // the phone face joins after the QR face
                const Face face = faces[f];
                SCOPED_TRACE(face.name);
                auto* button = face.root->findChild<QPushButton*>(QString::fromLatin1(face.button));
                ASSERT_TRUE(button && face.line);
                ASSERT_FALSE(face.line->isVisible());
                pumpUntil([] { return false; }, 200);
                const QRect buttonBefore(button->mapToGlobal(QPoint(0, 0)), button->size());

                // Refused by a real click on the button.
                const QByteArray body = QByteArray(R"({"code":400,"msg":")") + reason.toUtf8() + "\"}";
                m_service.pushAnswer(face.path, test::HttpResponse::json(200, body));
                const size_t asked = m_service.requests(face.path).size();
                const QPoint centre = buttonBefore.center();
                const std::string at = " mousemove " + std::to_string(centre.x()) + " " + std::to_string(centre.y());
                ASSERT_EQ(test::run("xdotool" + at + " click 1"), 0);
                ASSERT_TRUE(pumpUntil([&] { return m_service.requests(face.path).size() == asked + 1; }))
                    << "the click did not reach the button";
                ASSERT_TRUE(pumpUntil([&] { return face.line->isVisible() && face.line->text().endsWith(reason); }));
                pumpUntil([] { return false; }, 300); // drawn on the screen
                const QImage shown = grab(window);
                shoot(window, shotName + QString::fromLatin1(face.name));

                // In place, clear of the line, the line within the window.
                const QRect buttonAfter(button->mapToGlobal(QPoint(0, 0)), button->size());
                EXPECT_EQ(buttonAfter, buttonBefore) << "the button moved";
                const QRect line(face.line->mapToGlobal(QPoint(0, 0)), face.line->size());
                EXPECT_FALSE(line.intersects(buttonAfter)) << "the line reaches the button";
                EXPECT_TRUE(window->geometry().contains(line)) << "the line leaves the window";
                // Every line of the text shown whole, or the whole text in the tooltip.
                EXPECT_TRUE(wholeOrInTooltip(face.line));
                EXPECT_EQ(redAtEdges(shown, line.translated(-window->geometry().topLeft())), 0)
                    << "a line of text is cut at the line's edge";
                if (!isLong && face.root != view) {
                    EXPECT_EQ(linesTaken(face.line, QString::fromUtf8(language.sample)), 3) << "the case is what it says";
                    EXPECT_TRUE(face.line->toolTip().isEmpty()) << "three lines show whole";
                }
                if (!face.line->toolTip().isEmpty()) {
                    // The tooltip, as the pointer brings it.
                    const QPoint middle = line.center();
                    ASSERT_EQ(test::run("xdotool mousemove " + std::to_string(middle.x()) + " " +
                                        std::to_string(middle.y())),
                              0);
                    ASSERT_TRUE(pumpUntil([] { return QToolTip::isVisible(); }, 10000)) << "no tooltip";
                    pumpUntil([] { return false; }, 300); // drawn on the screen
                    shoot(window, shotName + QString::fromLatin1(face.name) + QStringLiteral("-tooltip"), true);
                    EXPECT_EQ(QTextDocumentFragment::fromHtml(QToolTip::text()).toPlainText().toStdString(),
                              face.line->text().toStdString());
                    QToolTip::hideText();
                }

                // The button still takes a real click where it stood.
                const size_t again = m_service.requests(face.path).size();
                ASSERT_EQ(test::run("xdotool" + at + " click 1"), 0);
                ASSERT_TRUE(pumpUntil([&] { return m_service.requests(face.path).size() == again + 1; }))
                    << "the click after the failure did not reach the button";
                ASSERT_TRUE(pumpUntil([&] {
                    return face.root != view ? !view->phoneLoginView()->viewModel()->isLoading()
                                             : !view->viewModel()->isLoading();
                }));
                if (face.root == view) {
                    // On to the phone face, with a number and a code.
                    click(view, "phoneButton");
                    ui::PhoneLoginView* phone = view->phoneLoginView();
                    ASSERT_TRUE(phone);
                    phone->findChild<QLineEdit*>(QStringLiteral("phoneField"))->setText(QStringLiteral("13800138000"));
                    phone->findChild<QLineEdit*>(QStringLiteral("codeField"))->setText(QStringLiteral("123456"));
                    faces.push_back({"phone", phone, "loginButton", account::smsLoginPath, failureLine(view, phone)});
                }
            }
        }
        windows.closeWindow(QString::fromLatin1(ids::kLogin));
        pumpUntil([&] { return !windows.window(QString::fromLatin1(ids::kLogin)); });
    }
    project::LanguageManager::shared().setSelectedLanguage(before);
}

// The keyboard focus shows where it is on both faces of the login window
// (FocusFrameCheck.h): the links, the refresh and face buttons, the phone and
// code fields, the send and login buttons, opened as the application opens
// the window and walked by Tab.
TEST_F(LoginWindow, EveryControlTabReachesOnBothFacesWearsTheFocusFrame)
{
    QWidget* window = nullptr;
    ui::LoginView* view = openLoginView(&window);
    ASSERT_TRUE(view);
    ASSERT_NO_FATAL_FAILURE(moveToTheCorner(window));
    for (const char* face : {"wechat", "phone"}) {
        SCOPED_TRACE(face);
        if (std::string(face) == "phone") {
            click(view, "phoneButton");
            ASSERT_TRUE(view->phoneLoginView());
            ASSERT_TRUE(pumpUntil([&] { return view->phoneLoginView()->isVisible(); }));
        }
        const std::vector<test::FocusShown> seen = test::walkTheFocus(window);
        EXPECT_GE(seen.size(), std::string(face) == "phone" ? 6u : 4u) << "controls reached by Tab";
        EXPECT_EQ(test::unmarked(seen), "") << "controls that hide the keyboard focus";
    }
    shoot(window, QStringLiteral("login-focus"));
}

} // namespace
