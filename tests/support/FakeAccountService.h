// The tests' account service: a real HTTP server on 127.0.0.1 (the local
// account service's server) that answers as scripted and logs every request.
//
// Answers by path: a queued one-shot answer first, else the standing answer
// of the path, else the local account service's own behaviour when enabled,
// else HTTP 404.
//
// Main thread only.
#pragma once

#include "HttpServer.h"
#include "LocalAccountService.h"

#include <QMap>
#include <QString>

#include <deque>
#include <memory>

namespace daderuz::test {

using tools::HttpRequest;
using tools::HttpResponse;

class FakeAccountService {
public:
    FakeAccountService();

    [[nodiscard]] QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    [[nodiscard]] const std::vector<HttpRequest>& requests() const { return m_server.requests(); }
    // Requests of one path.
    [[nodiscard]] std::vector<HttpRequest> requests(const char* path) const;
    void clearRequests() { m_server.clearRequests(); }

    void setAnswer(const char* path, HttpResponse response) { m_answers[QString::fromLatin1(path)] = std::move(response); }
    void pushAnswer(const char* path, HttpResponse response) { m_queued[QString::fromLatin1(path)].push_back(std::move(response)); }
    void clearAnswers();
    // Answers unscripted paths as the local account service would; its
    // announcements (SMS codes) are kept in announcements().
    void useLocalService();
    [[nodiscard]] const QStringList& announcements() const { return m_announcements; }

    // The service goes away (connections are refused) and comes back on the
    // same address, as a service that was down for a while.
    void stop();
    bool resume();

    tools::HttpServer& server() { return m_server; }

private:
    HttpResponse answer(const HttpRequest& request);

    tools::HttpServer m_server;
    quint16 m_port = 0;
    QMap<QString, HttpResponse> m_answers;
    QMap<QString, std::deque<HttpResponse>> m_queued;
    std::unique_ptr<tools::LocalAccountService> m_local;
    QStringList m_announcements;
};

// A reply body: {"code":200,"data":{all eleven keys},"msg":"ok"} with this token.
[[nodiscard]] QByteArray userReply(const std::string& token, int64_t code = 200);
// The eleven keys of a signed-in user.
[[nodiscard]] nlohmann::ordered_json userData(const std::string& token);

} // namespace daderuz::test
