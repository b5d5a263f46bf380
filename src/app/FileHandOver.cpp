#include "app/FileHandOver.h"

#include "base/Log.h"
#include "base/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

#include <sys/stat.h>
#include <unistd.h>

namespace daderuz::app {

namespace {

constexpr QByteArrayView kAnswer = "ok\n";
constexpr QByteArrayView kRefusal = "no\n";
constexpr char kFileRecord = 'F';
constexpr char kReopenRecord = 'R';

QString thisExecutable() { return QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath(); }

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

bool FileHandOver::exchange(const QList<QByteArray>& records, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(timeoutMs))
        return false;
    QByteArray request;
    for (const QByteArray& record : records)
        request += record + '\0';
    socket.write(request);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    QByteArray answers;
    const QByteArray expected = kAnswer.toByteArray().repeated(records.size());
    while (answers.size() < expected.size()) {
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
        answers += socket.readAll();
    }
    return answers == expected;
}

bool FileHandOver::sendToRunningInstance(const QStringList& paths, int timeoutMs)
{
    QList<QByteArray> records;
    for (const QString& path : paths)
        records << kFileRecord + QFile::encodeName(QFileInfo(path).absoluteFilePath());
    return exchange(records, timeoutMs);
}

bool FileHandOver::askRunningInstanceToReopen(int timeoutMs, const QString& executable)
{
    const QString self = executable.isEmpty() ? thisExecutable() : executable;
    return exchange({kReopenRecord + QFile::encodeName(self)}, timeoutMs);
}

FileHandOver::FileHandOver(QObject* parent) : QObject(parent) {}

FileHandOver::~FileHandOver()
{
    if (m_server)
        m_server->close(); // removes the socket file
}

bool FileHandOver::listen(std::function<void(const QString&)> open, std::function<void()> reopen)
{
    if (m_server)
        return true;
    const QString path = socketPath();
    if (!base::paths::makePrivateDir(QFileInfo(path).absolutePath())) {
        LOGW("Cannot make the folder of the file hand-over socket {}", path.toStdString());
        return false;
    }
    // Private whatever the environment and the umask: the folder (which an
    // earlier version, or a folder made for the instance locks, may have
    // left open) and the socket itself.
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    struct stat st {};
    if (::lstat(folder.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        ((st.st_mode & 077) != 0 && ::chmod(folder.constData(), 0700) != 0)) {
        LOGW("The folder of the file hand-over socket {} is not a private folder of this user", path.toStdString());
        return false;
    }
    // (Qt's own access option would bind elsewhere and rename over the
    // path, taking another live instance's socket; the private folder keeps
    // others out, and the socket's mode is tightened below as well.)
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
    ::chmod(QFile::encodeName(path).constData(), 0600);
    m_server = server;
    m_open = std::move(open);
    m_reopen = std::move(reopen);
    connect(m_server, &QLocalServer::newConnection, this, &FileHandOver::accept);
    return true;
}

void FileHandOver::accept()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRecords(*socket); });
        readRecords(*socket); // what arrived before the connection was made
    }
}

void FileHandOver::readRecords(QLocalSocket& socket)
{
    for (;;) {
        const QByteArray pending = socket.peek(kMaxRecordBytes + 1);
        const qsizetype end = pending.indexOf('\0');
        if (end < 0) {
            if (pending.size() > kMaxRecordBytes) {
                LOGW("Dropped a file hand-over connection that sent an overlong record");
                socket.abort();
            }
            return;
        }
        const QByteArray record = socket.read(end + 1).chopped(1);
        const char kind = record.isEmpty() ? '\0' : record.front();
        const QString payload = QFile::decodeName(record.mid(1));
        if (kind == kFileRecord && QDir::isAbsolutePath(payload)) {
            socket.write(kAnswer.data(), kAnswer.size());
            socket.flush();
            if (m_open)
                m_open(payload);
        } else if (kind == kReopenRecord && m_reopen && QFileInfo(payload).canonicalFilePath() == thisExecutable()) {
            socket.write(kAnswer.data(), kAnswer.size());
            socket.flush();
            LOGI("A new launch of the application handed over to this instance");
            m_reopen();
        } else {
            if (kind != kReopenRecord)
                LOGW("Ignored a file hand-over that is not an absolute path");
            socket.write(kRefusal.data(), kRefusal.size());
            socket.flush();
        }
    }
}

} // namespace daderuz::app
