#include "app/FileHandOver.h"

#include "base/Log.h"
#include "base/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

namespace daderuz::app {

namespace {

constexpr QByteArrayView kAnswer = "ok\n";

bool someoneListens(const QString& path)
{
    QLocalSocket probe;
    probe.connectToServer(path);
    const bool up = probe.waitForConnected(500);
    probe.abort();
    return up;
}

} // namespace

QString FileHandOver::socketPath() { return base::paths::runtimeDir() + QStringLiteral("/Daderuz/open-files"); }

bool FileHandOver::sendToRunningInstance(const QStringList& paths, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(timeoutMs))
        return false;
    QByteArray request;
    for (const QString& path : paths)
        request += QFileInfo(path).absoluteFilePath().toUtf8() + '\n';
    socket.write(request);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    QByteArray answers;
    const QByteArray expected = kAnswer.toByteArray().repeated(paths.size());
    while (answers.size() < expected.size()) {
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
        answers += socket.readAll();
    }
    return answers == expected;
}

FileHandOver::FileHandOver(QObject* parent) : QObject(parent) {}

FileHandOver::~FileHandOver()
{
    if (m_server)
        m_server->close(); // removes the socket file
}

bool FileHandOver::listen(std::function<void(const QString&)> open)
{
    if (m_server)
        return true;
    const QString path = socketPath();
    if (!base::paths::makePrivateDir(QFileInfo(path).absolutePath())) {
        LOGW("Cannot make the folder of the file hand-over socket {}", path.toStdString());
        return false;
    }
    auto* server = new QLocalServer(this);
    bool listening = server->listen(path);
    if (!listening && server->serverError() == QAbstractSocket::AddressInUseError && !someoneListens(path)) {
        QLocalServer::removeServer(path);
        listening = server->listen(path);
    }
    if (!listening) {
        if (server->serverError() != QAbstractSocket::AddressInUseError)
            LOGW("Cannot listen for files handed over by later launches: {}", server->errorString().toStdString());
        delete server;
        return false;
    }
    m_server = server;
    m_open = std::move(open);
    connect(m_server, &QLocalServer::newConnection, this, &FileHandOver::accept);
    return true;
}

void FileHandOver::accept()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readPaths(*socket); });
        readPaths(*socket); // what arrived before the connection was made
    }
}

void FileHandOver::readPaths(QLocalSocket& socket)
{
    while (socket.canReadLine()) {
        const QByteArray line = socket.readLine(kMaxLineBytes).trimmed();
        const QString path = QString::fromUtf8(line);
        if (path.isEmpty() || !QDir::isAbsolutePath(path)) {
            LOGW("Ignored a file hand-over that is not an absolute path");
            socket.write("no\n");
            continue;
        }
        socket.write(kAnswer.data(), kAnswer.size());
        socket.flush();
        if (m_open)
            m_open(path);
    }
    if (socket.bytesAvailable() > kMaxLineBytes) {
        LOGW("Dropped a file hand-over connection that sent an overlong line");
        socket.abort();
    }
}

} // namespace daderuz::app
