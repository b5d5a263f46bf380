// A small HTTPS server on 127.0.0.1 for the update tests, with a key and a
// self-signed certificate made at test time by the openssl command. It
// answers GET requests from a table of paths; a body is sent in small pieces
// from the event loop (so the client sees it arrive bit by bit), and may be
// cut short after `cutAfter` bytes while announcing its full length.
//
// Main thread only; runs on the test's event loop.
#pragma once

#include "support/TestEnv.h"

#include <QFile>
#include <QHash>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTimer>

#include <memory>

namespace daderuz::test {

class HttpsFeedServer {
public:
    struct Route {
        QByteArray body;
        qsizetype cutAfter = -1; // -1: the whole body
        bool held = false;       // no answer until release()
    };

    // Makes the certificate in `folder`; check ok() afterwards.
    explicit HttpsFeedServer(const QString& folder)
    {
        m_certificatePath = folder + QStringLiteral("/server.crt");
        const QString keyPath = folder + QStringLiteral("/server.key");
        const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
                                    "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
                                    keyPath.toStdString() + "' -out '" + m_certificatePath.toStdString() +
                                    "' 2>/dev/null";
        if (run(command) != 0)
            return;
        const auto certificates = QSslCertificate::fromPath(m_certificatePath);
        QFile keyFile(keyPath);
        if (certificates.isEmpty() || !keyFile.open(QIODevice::ReadOnly))
            return;
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        conf.setLocalCertificate(certificates.front());
        conf.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa));
        conf.setPeerVerifyMode(QSslSocket::VerifyNone);
        m_server.setSslConfiguration(conf);
        QObject::connect(&m_server, &QTcpServer::pendingConnectionAvailable, &m_server, [this] { accept(); });
        m_ok = m_server.listen(QHostAddress::LocalHost, 0);
    }

    [[nodiscard]] bool ok() const { return m_ok; }
    [[nodiscard]] QList<QSslCertificate> certificates() const { return QSslCertificate::fromPath(m_certificatePath); }
    [[nodiscard]] QString url(const QString& path) const
    {
        return QStringLiteral("https://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
    }

    void setRoute(const QString& path, Route route) { m_routes.insert(path, std::move(route)); }
    // Answers the held requests of `path`.
    void release(const QString& path)
    {
        m_routes[path].held = false;
        for (auto& [socket, requested] : m_held)
            if (socket && requested == path)
                answer(socket, path);
        m_held.clear();
    }
    [[nodiscard]] int requests(const QString& path) const { return m_requests.value(path); }

private:
    void accept()
    {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                *buffer += socket->readAll();
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                const QList<QByteArray> line = buffer->left(buffer->indexOf("\r\n")).split(' ');
                const QString path = line.size() >= 2 ? QString::fromLatin1(line[1]) : QString();
                buffer->clear();
                ++m_requests[path];
                if (m_routes.value(path).held)
                    m_held.push_back({QPointer<QTcpSocket>(socket), path});
                else
                    answer(socket, path);
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    void answer(QTcpSocket* socket, const QString& path)
    {
        if (!m_routes.contains(path)) {
            socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
            return;
        }
        const Route& route = m_routes[path];
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                      QByteArray::number(route.body.size()) + "\r\nConnection: close\r\n\r\n");
        const QByteArray body = route.cutAfter >= 0 ? route.body.left(route.cutAfter) : route.body;
        // Pieces from the event loop, so that the client reads several times.
        auto offset = std::make_shared<qsizetype>(0);
        auto* timer = new QTimer(socket);
        QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, body, offset] {
            constexpr qsizetype kPiece = 16 * 1024;
            if (*offset < body.size()) {
                socket->write(body.mid(*offset, kPiece));
                *offset += kPiece;
                return;
            }
            timer->stop();
            socket->disconnectFromHost();
        });
        timer->start(2);
    }

    QSslServer m_server;
    QString m_certificatePath;
    bool m_ok = false;
    QHash<QString, Route> m_routes;
    QHash<QString, int> m_requests;
    std::vector<std::pair<QPointer<QTcpSocket>, QString>> m_held;
};

} // namespace daderuz::test
