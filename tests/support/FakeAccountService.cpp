/*
 * Fakes the account service for tests. The constructor starts the HTTP server, keeps the port it
 * got and sends every request to answer(). answer() picks a queued one-shot reply for the path
 * first, then the standing reply, then the local account service if enabled, then a 404 JSON body.
 * userData and userReply build the JSON of a signed-in user for scripted replies.
 */
#include "support/FakeAccountService.h"

#include "account/AccountProtocol.h"

namespace daderuz::test {

FakeAccountService::FakeAccountService()
{
    m_server.listen();
    // Kept so resume() listens on the same port and origin() stays the same after stop().
    m_port = m_server.port();
    m_server.setHandler([this](const HttpRequest& r) { return answer(r); });
}

std::vector<HttpRequest> FakeAccountService::requests(const char* path) const
{
    std::vector<HttpRequest> out;
    for (const HttpRequest& r : m_server.requests())
        if (r.path == QLatin1String(path))
            out.push_back(r);
    return out;
}

void FakeAccountService::stop() { m_server.close(); }

bool FakeAccountService::resume() { return m_server.listen(m_port); }

void FakeAccountService::clearAnswers()
{
    // Only scripted answers are dropped; the request log and any local service stay.
    m_answers.clear();
    m_queued.clear();
}

void FakeAccountService::useLocalService()
{
    m_local = std::make_unique<tools::LocalAccountService>(origin(), QString(),
                                                           [this](const QString& line) { m_announcements << line; });
}

HttpResponse FakeAccountService::answer(const HttpRequest& request)
{
    // An empty deque, left after its replies were used, falls through to the standing answer.
    if (auto q = m_queued.find(request.path); q != m_queued.end() && !q->empty()) {
        HttpResponse r = q->front();
        q->pop_front();
        return r;
    }
    if (auto a = m_answers.find(request.path); a != m_answers.end())
        return *a;
    if (m_local)
        return m_local->handle(request);
    return HttpResponse::json(404, R"({"code":404,"msg":"not found"})");
}

nlohmann::ordered_json userData(const std::string& token)
{
    account::WeixinLoginStatusData d;
    d.avatarUrl = "https://example.invalid/avatar.png";
    d.createdAt = 1706692507;
    // 2^53 + 1 cannot be held exactly in a double, so a parser that reads it through a double
    // returns a different number.
    d.expire = 9007199254740993; // 2^53 + 1
    d.mobile = "13800138000";
    d.nickname = "小明";
    d.refreshToken = "refresh-" + token;
    d.token = token;
    d.uid = 42;
    d.userType = 1;
    d.uuid = 4200;
    d.weixinNickname = "wx-ming";
    return account::toJson(d);
}

QByteArray userReply(const std::string& token, int64_t code)
{
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["code"] = code;
    j["data"] = userData(token);
    j["msg"] = "ok";
    return QByteArray::fromStdString(j.dump());
}

} // namespace daderuz::test
