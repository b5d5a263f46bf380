/*
 * Serves one HTTP request per loopback connection. accept() adopts each pending socket. readFrom()
 * gathers bytes in the socket's dz_buffer property until the header block and the Content-Length
 * body are complete, then passes an HttpRequest to the handler. answer() writes a Connection:
 * close reply and disconnects. The dz_handled property marks a socket whose request was taken or
 * refused, so later bytes are dropped and the idle timer leaves it alone; a reply is sent at once,
 * after delayMs, or never, with the socket kept in m_held until destruction.
 */
#include "HttpServer.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

namespace daderuz::tools {

namespace {

constexpr qsizetype kMaxHeaderBytes = 16 * 1024;
constexpr qsizetype kMaxBodyBytes = 64 * 1024; // the protocol's bodies are a few hundred bytes

// Any status not listed still yields a well-formed status line, with "Status" as its phrase.
QByteArray reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 202: return "Accepted";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

} // namespace

HttpServer::HttpServer(QObject* parent) : QObject(parent), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &HttpServer::accept);
}

HttpServer::~HttpServer()
{
    // Held sockets are children and would be deleted anyway; aborting drops each connection at
    // once, and the QPointer skips any already deleted.
    for (const QPointer<QTcpSocket>& s : m_held)
        if (s)
            s->abort();
}

bool HttpServer::listen(quint16 port) { return m_server->listen(QHostAddress::LocalHost, port); }

void HttpServer::close() { m_server->close(); }

quint16 HttpServer::port() const { return m_server->serverPort(); }

int HttpServer::openConnections() const
{
    // Sockets not yet taken by nextPendingConnection are children of the QTcpServer, not of this
    // object, so only adopted connections count here.
    return static_cast<int>(findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly).size());
}

QString HttpServer::origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

void HttpServer::accept()
{
    // One newConnection signal may stand for several pending sockets, so all are drained.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        // Reparenting lets openConnections() find the socket and the destructor delete it.
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // A client that has not sent its whole request in time is dropped;
        // one whose request was taken is answered (or held) by its handler.
        QTimer::singleShot(m_idleTimeoutMs, socket, [socket] {
            // The socket is the timer's context, so deleting it first cancels the timer; otherwise
            // a socket not marked handled after m_idleTimeoutMs is aborted with whatever it has
            // buffered.
            if (!socket->property("dz_handled").toBool()) {
                socket->abort();
                socket->deleteLater();
            }
        });
    }
}

void HttpServer::readFrom(QTcpSocket* socket)
{
    // After the request was taken or refused, further bytes are drained and ignored, so the
    // request is never parsed twice.
    if (socket->property("dz_handled").toBool()) {
        socket->readAll();
        return;
    }
    // Partial data lives on the socket itself; a request arriving in two reads is joined here and
    // reparsed from its start.
    QByteArray buffer = socket->property("dz_buffer").toByteArray() + socket->readAll();
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        // Only an unterminated header block is measured, so 16 KiB of headers that end in a blank
        // line pass.
        if (buffer.size() > kMaxHeaderBytes) {
            socket->setProperty("dz_handled", true);
            answer(socket, HttpResponse::json(413, R"({"code":413,"msg":"headers too large"})"));
        } else {
            socket->setProperty("dz_buffer", buffer);
        }
        return;
    }

    HttpRequest request;
    // trimmed() removes the trailing '\r' of each line, so the header lines need no CRLF-aware
    // split.
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    // At least a method and a target are needed; a version field, if present, is ignored.
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    if (first.size() < 2) {
        socket->setProperty("dz_handled", true);
        answer(socket, HttpResponse::json(400, R"({"code":400,"msg":"bad request line"})"));
        return;
    }
    request.method = first[0];
    const QByteArray target = first[1];
    const qsizetype question = target.indexOf('?');
    // Only the path is decoded; e.g. "/a%20b?x=1" gives path "/a b" and rawQuery "x=1".
    request.path = QUrl::fromPercentEncoding(question < 0 ? target : target.left(question));
    request.rawQuery = question < 0 ? QByteArray() : target.mid(question + 1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        // Lines without a name before a colon are skipped; a repeated header keeps its last value.
        if (colon > 0)
            request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    bool ok = true;
    // A missing Content-Length means an empty body; a non-numeric or negative value gets the same
    // 413 as an oversized one.
    const qsizetype length = request.headers.value("content-length", "0").toLongLong(&ok);
    if (!ok || length < 0 || length > kMaxBodyBytes) {
        socket->setProperty("dz_handled", true);
        answer(socket, HttpResponse::json(413, R"({"code":413,"msg":"body too large"})"));
        return;
    }
    const QByteArray rest = buffer.mid(headerEnd + 4);
    // A short body waits for more data, keeping the whole buffer for the next read.
    if (rest.size() < length) {
        socket->setProperty("dz_buffer", buffer);
        return;
    }
    // Bytes beyond Content-Length are discarded, since one request per connection is served.
    request.body = rest.left(length);
    // Marking the socket handled before the handler runs keeps the idle timer from aborting a
    // delayed or held answer.
    socket->setProperty("dz_handled", true);
    socket->setProperty("dz_buffer", QByteArray());

    if (m_keepRequestLog)
        m_requests.push_back(request);
    emit requestReceived(request.path);
    const HttpResponse response =
        m_handler ? m_handler(request) : HttpResponse::json(404, R"({"code":404,"msg":"not found"})");
    if (response.never) {
        m_held.append(socket);
        return;
    }
    if (response.delayMs > 0) {
        // If the client disconnects during the delay, the socket is deleted and the guard skips
        // the answer.
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(response.delayMs, this, [this, guard, response] {
            if (guard)
                answer(guard, response);
        });
        return;
    }
    answer(socket, response);
}

void HttpServer::answer(QTcpSocket* socket, const HttpResponse& response)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reason(response.status) + "\r\n";
    out += "Content-Type: " + response.contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    out += response.body;
    socket->write(out);
    // Pending output is written before the close, and the disconnected signal then deletes the
    // socket.
    socket->disconnectFromHost();
}

} // namespace daderuz::tools
