// The local account service holding up against clients that misbehave: idle
// connections, large requests, guessed codes, codes asked for in a stream
// and stale QR attempts.
#include "HttpServer.h"
#include "LocalAccountService.h"
#include "account/AccountProtocol.h"
#include "base/EventPump.h"

#include <QRegularExpression>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using daderuz::test::pumpUntil;
using daderuz::tools::HttpRequest;
using daderuz::tools::HttpResponse;
using daderuz::tools::HttpServer;
using daderuz::tools::LocalAccountService;
namespace account = daderuz::account;

// Resident memory of this process in KiB.
long residentKiB()
{
    // Each line of /proc/self/status looks like "VmRSS:   12345 kB". substr(6) leaves the leading
    // spaces and the unit; stol skips the spaces and stops at " kB". The function returns -1 when
    // the file or the line is absent.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// Sends `request` on a fresh connection and waits for the whole answer.
QByteArray exchange(const HttpServer& server, const QByteArray& request, int limitMs = 5000)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), server.port());
    // An empty answer means the connection never opened within the limit.
    if (!pumpUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }, limitMs))
        return {};
    socket.write(request);
    QByteArray answer;
    // Bytes are collected until the server closes the connection. The final readAll picks up data
    // that arrived together with the close. If the server never closes, whatever arrived within
    // limitMs is returned.
    pumpUntil(
        [&] {
            answer += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        limitMs);
    return answer + socket.readAll();
}

struct Service {
    // A fake clock in milliseconds that tests move forward by hand. The service reads it only
    // through the lambda below, so time passes only when a test adds to it.
    qint64 nowMs = 1'700'000'000'000;
    // Lines the service says, where each new SMS code appears at the end of a line.
    QStringList said;
    HttpServer server;
    // nowMs and said are declared before local, so both exist before the lambdas that capture this
    // can be called.
    LocalAccountService local{QStringLiteral("http://127.0.0.1:1"), QString(),
                              [this](const QString& line) { said << line; }, [this] { return nowMs; }};

    // post and get hand a built request straight to handle(), with no socket involved.
    HttpResponse post(const char* path, const std::string& body)
    {
        HttpRequest r;
        r.method = "POST";
        r.path = QString::fromLatin1(path);
        r.body = QByteArray::fromStdString(body);
        return local.handle(r);
    }
    HttpResponse get(const char* path, const QByteArray& query = {})
    {
        HttpRequest r;
        r.method = "GET";
        r.path = QString::fromLatin1(path);
        r.rawQuery = query;
        return local.handle(r);
    }
    // Reads the body's "code" field, or -1 when it is absent.
    static long long code(const HttpResponse& r) { return account::Json::parse(r.body.toStdString()).value("code", -1LL); }
};

TEST(LocalAccountService, IdleConnectionsAreDroppedAndAFreshClientIsServed)
{
    HttpServer server;
    server.setHandler([](const HttpRequest&) { return HttpResponse::json(200, R"({"code":200})"); });
    ASSERT_TRUE(server.listen());
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    // Draining every 50 sockets lets the connection attempts progress while 1000 are opened.
    for (int i = 0; i < 1000; ++i) {
        idle.push_back(std::make_unique<QTcpSocket>());
        idle.back()->connectToHost(QStringLiteral("127.0.0.1"), server.port());
        if (i % 50 == 49)
            daderuz::test::drainEvents();
    }
    // One of them sends half a request and stops.
    ASSERT_TRUE(pumpUntil([&] { return idle.front()->state() == QAbstractSocket::ConnectedState; }));
    // The header announces 100 body bytes but only 3 follow, leaving the server waiting for the
    // rest.
    idle.front()->write("POST /x HTTP/1.1\r\nContent-Length: 100\r\n\r\nabc");
    // The test waits for at least 900 open connections, then for all of them to close on their
    // own, the half-sent one included.
    ASSERT_TRUE(pumpUntil([&] { return server.openConnections() >= 900; }, 10000)) << server.openConnections();
    EXPECT_TRUE(pumpUntil([&] { return server.openConnections() == 0; }, 9000))
        << server.openConnections() << " connections still open";
    // After the drop, a fresh client is still answered.
    const QByteArray answer = exchange(server, "GET /y HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200")) << answer.toStdString();
}

TEST(LocalAccountService, LargeRequestsAreRefusedUnreadAndNotKept)
{
    HttpServer server;
    server.setKeepsRequestLog(false);
    server.setHandler([](const HttpRequest&) { return HttpResponse::json(200, R"({"code":200})"); });
    ASSERT_TRUE(server.listen());
    // The body is exactly 1 MiB (1048576 bytes), and every such request gets 413.
    const QByteArray big = "POST /api HTTP/1.1\r\nContent-Length: 1048576\r\n\r\n" + QByteArray(1048576, 'a');
    // The first exchange is left out of the measurement, so memory the allocator grabs once is not
    // counted as growth.
    exchange(server, big); // warm up the allocator
    const long before = residentKiB();
    for (int i = 0; i < 300; ++i) {
        const QByteArray answer = exchange(server, big);
        ASSERT_TRUE(answer.startsWith("HTTP/1.1 413")) << i << ": " << answer.left(40).toStdString();
    }
    const long after = residentKiB();
#ifndef __SANITIZE_ADDRESS__ // AddressSanitizer keeps freed memory aside on purpose (its quarantine)
    // 300 requests carry 300 MiB in total, and resident memory must grow by less than 40 MiB over
    // them.
    EXPECT_LT(after - before, 40 * 1024) << "KiB grown over 300 MiB of requests";
#else
    (void)before;
    (void)after;
#endif
    EXPECT_TRUE(server.requests().empty());
    // A request of the protocol's size is still served.
    const QByteArray small = "POST /api HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}";
    EXPECT_TRUE(exchange(server, small).startsWith("HTTP/1.1 200"));
}

TEST(LocalAccountService, ACodeTakesFiveWrongGuessesThenIsVoid)
{
    const struct {
        int wrongGuesses;
        long long rightCodeAnswer;
    } cases[] = {{0, 200}, {4, 200}, {5, 401}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wrongGuesses);
        Service s;
        const std::string phone = "13800138000";
        ASSERT_EQ(Service::code(s.get(account::smsCodePath, "phone=" + QByteArray::fromStdString(phone))), 200);
        // The sent code is taken from the six digits that end the last line the service said.
        const auto match = QRegularExpression(QStringLiteral("(\\d{6})$")).match(s.said.last());
        ASSERT_TRUE(match.hasMatch()) << s.said.last().toStdString();
        const std::string code = match.captured(1).toStdString();
        // The wrong guess is always a six-digit value that differs from the real code.
        const std::string wrong = code == "999999" ? "999998" : "999999";
        for (int i = 0; i < c.wrongGuesses; ++i)
            EXPECT_EQ(Service::code(s.post(account::smsLoginPath, account::encode(account::SmsLoginRequest{5, wrong, phone}))), 401);
        EXPECT_EQ(Service::code(s.post(account::smsLoginPath, account::encode(account::SmsLoginRequest{5, code, phone}))),
                  c.rightCodeAnswer);
    }
}

// One code per number per minute: asking again within the minute gets the
// limited reply, and the code sent before still signs in; a code used up or
// made void does not lift the limit early; other numbers are not held up.
TEST(LocalAccountService, ANumberIsSentOneCodeAMinute)
{
    const std::string phone = "13800138002";
    const auto ask = [](Service& s, const std::string& number) {
        return Service::code(s.get(account::smsCodePath, "phone=" + QByteArray::fromStdString(number)));
    };
    // Returns the last six characters of the latest "SMS code for" line.
    const auto lastCode = [](const Service& s) { return s.said.filter(QStringLiteral("SMS code for")).last().right(6).toStdString(); };
    const auto login = [](Service& s, const std::string& number, const std::string& code) {
        return Service::code(s.post(account::smsLoginPath, account::encode(account::SmsLoginRequest{5, code, number})));
    };
    const struct {
        const char* what;
        // Done to the first code before asking again.
        std::function<void(Service&, const std::string& code)> meanwhile;
    } cases[] = {
        {"the code unused", [](Service&, const std::string&) {}},
        {"the code used to sign in", [&](Service& s, const std::string& code) { ASSERT_EQ(login(s, phone, code), 200); }},
        {"the code made void by five wrong guesses",
         [&](Service& s, const std::string& code) {
             for (int i = 0; i < LocalAccountService::kMaxCodeGuesses; ++i)
                 ASSERT_EQ(login(s, phone, code == "999999" ? "999998" : "999999"), 401);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Service s;
        ASSERT_EQ(ask(s, phone), 200);
        const std::string first = lastCode(s);
        c.meanwhile(s, first);
        // The clock does not move during these 200 asks, so all of them fall inside the minute.
        // Each gets 429 with the fixed message, and none sends a code.
        for (int i = 0; i < 200; ++i) {
            const HttpResponse again = s.get(account::smsCodePath, "phone=" + QByteArray::fromStdString(phone));
            ASSERT_EQ(Service::code(again), 429) << i;
            ASSERT_EQ(account::Json::parse(again.body.toStdString()).value("msg", std::string()),
                      "发送过于频繁，请稍后再试");
        }
        EXPECT_EQ(lastCode(s), first) << "no new code was sent";
        EXPECT_EQ(ask(s, "13800138003"), 200) << "another number";
        // The limit runs from the first ask at t0: at t0 + kCodeIntervalMs - 1 the answer is still
        // 429, and at exactly t0 + kCodeIntervalMs it is 200.
        s.nowMs += LocalAccountService::kCodeIntervalMs - 1;
        EXPECT_EQ(ask(s, phone), 429);
        s.nowMs += 1;
        EXPECT_EQ(ask(s, phone), 200) << "a minute later";
        EXPECT_EQ(login(s, phone, lastCode(s)), 200);
    }
    // An unused code stays valid while the limit holds.
    Service s;
    ASSERT_EQ(ask(s, phone), 200);
    const std::string first = lastCode(s);
    // The limited reply does not void the code sent before it.
    ASSERT_EQ(ask(s, phone), 429);
    EXPECT_EQ(login(s, phone, first), 200);
}

TEST(LocalAccountService, CodesAndQrAttemptsExpire)
{
    Service s;
    const auto qr = account::Json::parse(s.get(account::weixinQRCodePath).body.toStdString());
    const std::string token = qr["data"]["token"];
    const std::string ticket = qr["data"]["weixin_data"].value("ticket", std::string());
    ASSERT_FALSE(ticket.empty()) << qr.dump();
    // Before any confirmation, the login status of a fresh QR attempt answers with body code 202.
    EXPECT_EQ(Service::code(s.post(account::weixinLoginStatusPath, account::encode(account::LoginStatusRequest{5, token}))), 202);
    s.nowMs += LocalAccountService::kQrLifetimeMs + 1000;
    // Once the lifetime has passed, confirming fails with HTTP status 404, while the status query
    // answers with body code 404.
    EXPECT_EQ(s.get("/qr/confirm", "ticket=" + QByteArray::fromStdString(ticket)).status, 404) << "too late to confirm";
    EXPECT_EQ(Service::code(s.post(account::weixinLoginStatusPath, account::encode(account::LoginStatusRequest{5, token}))), 404);

    const std::string phone = "13800138001";
    s.get(account::smsCodePath, "phone=" + QByteArray::fromStdString(phone));
    const std::string code = s.said.last().right(6).toStdString();
    s.nowMs += LocalAccountService::kCodeLifetimeMs + 1000;
    // A code used after its lifetime has passed is refused with 401, just like a wrong one.
    EXPECT_EQ(Service::code(s.post(account::smsLoginPath, account::encode(account::SmsLoginRequest{5, code, phone}))), 401);
}

} // namespace
