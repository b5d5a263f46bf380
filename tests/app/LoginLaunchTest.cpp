// Signing in with the real executable against the tests' account service in
// this process: a QR login confirmed as a browser would confirm it, and a
// hostile service whose replies nest deep or carry terminal escapes.
#include "LaunchRig.h"
#include "account/AccountProtocol.h"
#include "support/FakeAccountService.h"
#include "support/OwnXServer.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

using daderuz::test::FakeAccountService;
using daderuz::test::HttpResponse;
using daderuz::test::Launch;
using daderuz::test::UserHome;
using daderuz::test::waitFor;

using daderuz::test::kLoginWindow;

// Builds an environment with the one variable that points the launched program at this fake
// service's origin.
QProcessEnvironment serviceEnvironment(const FakeAccountService& service)
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("DADERUZ_ACCOUNT_SERVICE_URL"), service.origin());
    return env;
}

// The address the service's last QR attempt asks to open.
QString lastQRUrl(const FakeAccountService& service)
{
    // Compiled once for all calls; the capture is the run of non-space characters after "open".
    static const QRegularExpression line(QStringLiteral("QR login started; open (\\S+) to confirm it"));
    QString url;
    // Every announcement is scanned and each match overwrites the last, so the newest attempt's
    // address wins; with no match the result stays empty.
    for (const QString& a : service.announcements())
        if (const auto m = line.match(a); m.hasMatch())
            url = m.captured(1);
    return url;
}

TEST(LoginLaunch, AConfirmedQRLoginOpensTheMainWindowAndTheProcessLivesOn)
{
    DZ_REQUIRE_RIG(daderuz::test::haveXServer(), "X server");
    // A display of its own: nothing another test program shows there.
    QString error;
    const auto server = daderuz::test::OwnXServer::start({}, &error);
    DZ_REQUIRE_RIG(server, "Xvfb: " + error.toStdString());
    const auto onIt = server->useInThisProcess();
    FakeAccountService service;
    service.useLocalService();
    QNetworkAccessManager browser;

    // Ten launches in a row against the same X server and service, each with a fresh home, so a
    // crash that only sometimes follows the switch has more chances to show.
    for (int run = 1; run <= 10; ++run) {
        SCOPED_TRACE(run);
        UserHome home; // nobody signed in yet
        Launch app(home, {}, QStringLiteral(DADERUZ_EXECUTABLE), serviceEnvironment(service));
        // Counted right after launch, so the wait below needs an announcement newer than any left
        // by earlier runs before it trusts lastQRUrl.
        const qsizetype attempts = service.announcements().size();
        ASSERT_TRUE(waitFor([&] { return app.visibleWindows() == QStringList{kLoginWindow}; }))
            << app.visibleWindows().join(QLatin1Char(',')).toStdString();
        ASSERT_TRUE(waitFor([&] { return service.announcements().size() > attempts && !lastQRUrl(service).isEmpty(); }));

        // As a browser would: a plain GET of the code's address.
        QNetworkReply* page = browser.get(QNetworkRequest(QUrl(lastQRUrl(service))));
        ASSERT_TRUE(waitFor([&] { return page->isFinished(); }));
        EXPECT_EQ(page->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        page->deleteLater();

        const auto mainWindowOnly = [&] {
            const QStringList shown = app.visibleWindows();
            // A visible-window entry ends in its size; the main window is recognised as the single
            // shown entry sized 340x650.
            return shown.size() == 1 && shown[0].endsWith(QStringLiteral(" 340x650"));
        };
        ASSERT_TRUE(waitFor(mainWindowOnly)) << app.visibleWindows().join(QLatin1Char(',')).toStdString()
                                             << home.log().right(2000).toStdString();
        // The crash came about 2 s after the window switch.
        waitFor([] { return false; }, 3000);
        // After the three idle seconds the process must still run and the main window must still
        // be the only one shown.
        EXPECT_TRUE(app.running()) << home.log().right(2000).toStdString();
        EXPECT_TRUE(mainWindowOnly());
    }
}

TEST(LoginLaunch, AHostileAccountServiceLeavesTheLoginWindowUpWithItsTextEscaped)
{
    DZ_REQUIRE_RIG(daderuz::test::haveXServer(), "X server");
    // Wraps levels opening and levels closing brackets in a 20-byte frame; for example
    // nested(30'000) is 20 + 60,000 = 60,020 bytes, the size the log line below expects.
    const auto nested = [](int levels) {
        return QByteArray(R"({"code":200,"data":)") + QByteArray(levels, '[') + QByteArray(levels, ']') + "}";
    };
    // Clears the terminal, sets its title, and forges a log line.
    const QByteArray hostileMsg = R"({"code":400,"msg":"\u001b]0;owned\u0007\u001b[2J\r\n[2026-01-01 00:00:00.000] [INFO] forged"})";
    // The form the program must print and log: the control characters appear as backslash
    // sequences, so none of them reaches a terminal raw.
    const QString escaped = QStringLiteral(R"(\x1b]0;owned\x07\x1b[2J\r\n[2026-01-01 00:00:00.000] [INFO] forged)");
    // For each case, the text expected on the process's output and the text expected in the home's
    // log.
    const struct {
        const char* what;
        QByteArray qrReply; // empty: the service's own
        QByteArray statusReply;
        QString printed;
        QString logged;
    } cases[] = {
        {"a QR reply nested 30,000 deep", nested(30'000), {},
         QStringLiteral("Error decoding response: The reply nests deeper than 512 levels"),
         QStringLiteral("QR code response: <60020 bytes, nesting deeper than 512 levels>")},
        {"a QR reply nested 100,000 deep", nested(100'000), {},
         QStringLiteral("Error decoding response: The reply nests deeper than 512 levels"),
         QStringLiteral("QR code response: <200020 bytes, nesting deeper than 512 levels>")},
        {"a state reply whose msg holds escapes and a line break", {}, hostileMsg,
         QStringLiteral("Login status check failed: ") + escaped,
         QStringLiteral("Login status response: {code: 400, data: none, msg: \"") + escaped + QLatin1Char('"')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new service and home per case, so one case's override answer never carries into the
        // next.
        FakeAccountService service;
        service.useLocalService();
        // An empty reply leaves the service's own answer on that path, so each case replaces only
        // the one endpoint it attacks.
        if (!c.qrReply.isEmpty())
            service.setAnswer(daderuz::account::weixinQRCodePath, HttpResponse::json(200, c.qrReply));
        if (!c.statusReply.isEmpty())
            service.setAnswer(daderuz::account::weixinLoginStatusPath, HttpResponse::json(200, c.statusReply));
        UserHome home;
        Launch app(home, {}, QStringLiteral(DADERUZ_EXECUTABLE), serviceEnvironment(service));
        EXPECT_TRUE(waitFor([&] { return app.output().contains(c.printed); })) << app.output().toStdString();
        EXPECT_TRUE(waitFor([&] { return home.log().contains(c.logged); })) << home.log().right(3000).toStdString();
        // A short grace period, so a crash or window change that comes shortly after the bad reply
        // still fails the checks below.
        waitFor([] { return false; }, 500);
        EXPECT_TRUE(app.running());
        EXPECT_EQ(app.visibleWindows(), QStringList{kLoginWindow});
        // Both the printed output and the log are checked for a raw escape, a carriage return, or
        // the forged entry starting a line of its own.
        for (const QString& text : {app.output(), home.log()}) {
            EXPECT_FALSE(text.contains(QChar(0x1b)));
            EXPECT_FALSE(text.contains(QLatin1Char('\r')));
            // With a real line break before it, the forged text would read as a separate log
            // entry.
            EXPECT_FALSE(text.contains(QStringLiteral("\n[2026-01-01 00:00:00.000] [INFO] forged")));
        }
    }
}

} // namespace
