// A minimal HTTP/1.1 server on a loopback address, enough for the account
// protocol: one request per connection, a Content-Length body (at most
// 64 KiB, headers at most 16 KiB), an answer from the handler, then the
// connection closes. A connection that has not delivered its whole request
// within the idle time-out (5 s) is dropped, so idle or slow clients cannot
// use up the server. Requests are kept in a log, in arrival order, unless
// the log is turned off (the long-running service keeps none).
//
// An answer may be held back for a while (delayMs) or never sent (`never`):
// the connection then stays open until the server is destroyed, which lets
// tests stand for a server that does not answer.
//
// Main thread (the thread that made it) only.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace daderuz::tools {

struct HttpRequest {
    QByteArray method;
    QString path;      // decoded path, without the query
    QByteArray rawQuery; // the query exactly as sent, without "?"
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;

    [[nodiscard]] QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
    [[nodiscard]] bool hasHeader(const QByteArray& name) const { return headers.contains(name.toLower()); }
};

struct HttpResponse {
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;
    int delayMs = 0;
    bool never = false;

    static HttpResponse json(int status, const QByteArray& body) { return HttpResponse{status, "application/json", body}; }
};

class HttpServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    explicit HttpServer(QObject* parent = nullptr);
    ~HttpServer() override;

    // Listens on 127.0.0.1 (port 0: any free port).
    bool listen(quint16 port = 0);
    // Stops listening: new connections are refused until listen() again.
    void close();
    [[nodiscard]] quint16 port() const;
    // "http://127.0.0.1:<port>".
    [[nodiscard]] QString origin() const;

    void setHandler(Handler handler) { m_handler = std::move(handler); }

    [[nodiscard]] const std::vector<HttpRequest>& requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }
    void setKeepsRequestLog(bool keep) { m_keepRequestLog = keep; }
    void setIdleTimeoutMs(int ms) { m_idleTimeoutMs = ms; }
    // Connections open now (answered ones close at once; held ones stay).
    [[nodiscard]] int openConnections() const;

signals:
    void requestReceived(const QString& path);

private:
    void accept();
    void readFrom(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const HttpResponse& response);

    QTcpServer* m_server;
    Handler m_handler;
    std::vector<HttpRequest> m_requests;
    bool m_keepRequestLog = true;
    int m_idleTimeoutMs = 5000;
    QList<QPointer<QTcpSocket>> m_held; // connections never answered
};

} // namespace daderuz::tools
