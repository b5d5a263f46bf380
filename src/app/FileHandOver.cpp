/*
 * Passes file paths and reopen requests from a later launch to the running instance over a Unix
 * stream socket. On the client side, sendToRunningInstance and askRunningInstanceToReopen build
 * NUL-terminated records, and exchange() writes them in one go and then waits for one three-byte
 * answer per record. On the server side, listen() checks the socket folder, binds the socket
 * (replacing a stale one) and starts a thread running Server::run. That poll loop reads each
 * connection's bytes in serve(), judges each record in take(), and queues the open or reopen
 * callback to the owner's thread. Destroying the FileHandOver destroys the Server, whose
 * destructor wakes the thread through the eventfd, joins it and removes the socket file.
 */
#include "app/FileHandOver.h"

#include "base/DispatchQueue.h"
#include "base/Log.h"
#include "base/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QPointer>

#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

namespace daderuz::app {

namespace {

// Both answers are three bytes long, so exchange() can compare what it collected with N copies of
// kAnswer, and a single refusal anywhere makes that comparison fail.
constexpr QByteArrayView kAnswer = "ok\n";
constexpr QByteArrayView kRefusal = "no\n";
constexpr char kFileRecord = 'F';
constexpr char kReopenRecord = 'R';

// Canonical so that take() can compare a launcher's path with this one even when either was
// reached through a symlink; empty when the path cannot be resolved.
QString thisExecutable() { return QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath(); }

// A stale socket file refuses connections, so a probe that connects within half a second means a
// live server answers there.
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
    // False here when nothing accepts a connection at the path within the timeout.
    if (!socket.waitForConnected(timeoutMs))
        return false;
    // Each record ends in a NUL, the server's separator, so newlines or spaces in a path arrive
    // whole; e.g. records "F/a" and "F/b" are sent as "F/a\0F/b\0".
    QByteArray request;
    for (const QByteArray& record : records)
        request += record + '\0';
    socket.write(request);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    QByteArray answers;
    // For three records the expected reply is "ok\nok\nok\n", nine bytes; the loop reads until at
    // least that many have arrived, and each wait gets the full timeout again.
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
    // An empty argument stands for this process's own canonical executable path.
    const QString self = executable.isEmpty() ? thisExecutable() : executable;
    return exchange({kReopenRecord + QFile::encodeName(self)}, timeoutMs);
}

// The listening socket and the thread that serves it.
struct FileHandOver::Server {
    int listenFd = -1;
    int wakeFd = -1; // eventfd: stops the thread
    // The socket path in file-name encoding, used for bind and for the unlink in the destructor.
    QByteArray path;
    QString executable;
    // Both callbacks are called only through queued invocations on owner, never on the serving
    // thread.
    std::function<void(const QString&)> open;
    std::function<void()> reopen;
    QPointer<FileHandOver> owner;
    // Started last in listen(), after every other field has been set, so run() sees them complete.
    std::thread thread;

    // Writing 1 to the eventfd makes poll report POLLIN on fds[0], so run() closes its connections
    // and returns before the join. The listening socket is closed only after the thread has ended,
    // so the loop never polls a closed descriptor.
    ~Server()
    {
        if (thread.joinable()) {
            const uint64_t one = 1;
            (void)!::write(wakeFd, &one, sizeof one);
            thread.join();
        }
        // listenFd is set only after a successful bind and listen, so a Server that failed to bind
        // never unlinks a socket file that another instance is serving.
        if (listenFd >= 0) {
            ::close(listenFd);
            ::unlink(path.constData());
        }
        if (wakeFd >= 0)
            ::close(wakeFd);
    }

    // One client's connection: what it sent that is not a whole record yet,
    // how many records it sent, and when it is dropped for idling.
    struct Connection {
        int fd = -1;
        // Bytes after the last NUL, kept until the rest of that record arrives.
        QByteArray pending;
        int records = 0;
        // Set once, at accept, to kTimeoutMs later and never extended by traffic, so a connection
        // lasts at most that long.
        std::chrono::steady_clock::time_point deadline;
    };

    // Serves every connection at once from one poll loop, so a client that
    // connects and sends nothing holds up nobody: the others are answered
    // while it idles, and it is dropped after kTimeoutMs.
    void run()
    {
        ::pthread_setname_np(::pthread_self(), "fileHandOver");
        using Clock = std::chrono::steady_clock;
        std::vector<Connection> connections;
        bool acceptFailing = false;
        Clock::time_point acceptRetry{};
        const auto dropAll = [&connections] {
            for (const Connection& c : connections)
                ::close(c.fd);
            connections.clear();
        };
        for (;;) {
            const Clock::time_point now = Clock::now();
            std::vector<pollfd> fds;
            fds.push_back({wakeFd, POLLIN, 0});
            // While accepting fails, the listener is left out of the poll until acceptRetry has
            // passed, so a lasting error such as running out of descriptors does not spin the
            // loop.
            const bool acceptNow = !acceptFailing || now >= acceptRetry;
            // A negative fd makes poll ignore the entry, which keeps the index layout fixed: 0 is
            // the eventfd, 1 the listener, and 2 onward the connections in order.
            fds.push_back({acceptNow && connections.size() < kMaxConnections ? listenFd : -1, POLLIN, 0});
            Clock::time_point next = Clock::time_point::max();
            for (const Connection& c : connections) {
                fds.push_back({c.fd, POLLIN, 0});
                next = std::min(next, c.deadline);
            }
            if (!acceptNow)
                next = std::min(next, acceptRetry);
            // The wait ends at the nearest connection deadline or accept retry, rounded up so poll
            // never wakes just short of it; e.g. 1.2 ms left gives 2, a passed deadline gives 0,
            // and with nothing pending the wait is unlimited (-1).
            int timeoutMs = -1;
            if (next != Clock::time_point::max())
                timeoutMs = static_cast<int>(std::max<std::int64_t>(
                    0, std::chrono::ceil<std::chrono::milliseconds>(next - now).count()));
            const int n = ::poll(fds.data(), fds.size(), timeoutMs);
            // EINTR only restarts the loop with fresh deadlines; any other poll failure ends
            // serving for good.
            if (n < 0 && errno != EINTR) {
                LOGW("The file hand-over stopped serving: {}", std::strerror(errno));
                dropAll();
                return;
            }
            // Checked before any connection is served, so a stop request wins even when clients
            // have data waiting.
            if (fds[0].revents & POLLIN) {
                dropAll();
                return;
            }
            // Records of the connections, then the idle ones dropped.
            const Clock::time_point after = Clock::now();
            // connections[i - 2] lines up with fds[i] because both were built in the same order
            // and nothing is added until after this scan; closed entries are marked with fd -1
            // instead of being erased, which keeps that alignment.
            for (std::size_t i = 2; i < fds.size(); ++i) {
                Connection& c = connections[i - 2];
                // POLLHUP and POLLERR also go to serve(), where recv reports the end or the error
                // and the connection is dropped.
                if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                    if (!serve(c)) {
                        ::close(c.fd);
                        c.fd = -1;
                    }
                } else if (after >= c.deadline) {
                    ::close(c.fd);
                    c.fd = -1;
                }
            }
            std::erase_if(connections, [](const Connection& c) { return c.fd < 0; });
            // Accepted after the scan, so a new connection is first polled in the next round; at
            // most one connection is accepted per round even when several wait in the backlog.
            if (fds[1].fd >= 0 && (fds[1].revents & POLLIN)) {
                const int conn = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
                if (conn >= 0) {
                    if (std::exchange(acceptFailing, false))
                        LOGI("The file hand-over accepts connections again");
                    connections.push_back({conn, {}, 0, Clock::now() + std::chrono::milliseconds(kTimeoutMs)});
                } else if (errno != EINTR && errno != EAGAIN) {
                    // No file handle left, and the like: the socket stays; try again shortly.
                    if (!std::exchange(acceptFailing, true))
                        LOGW("The file hand-over cannot accept a connection: {}; retrying", std::strerror(errno));
                    acceptRetry = Clock::now() + std::chrono::milliseconds(100);
                }
            }
        }
    }

    // Answers the records that arrived on `c`; false when the connection is
    // done (closed by the client, an error, too much sent).
    bool serve(Connection& c)
    {
        // One recv per wakeup; bytes beyond 4096 stay in the socket, and the next poll reports
        // them again.
        char buffer[4096];
        // MSG_DONTWAIT keeps a wakeup that finds no data from blocking the thread that serves
        // every connection.
        const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
        // EAGAIN and EINTR keep the connection, other errors drop it, and 0 bytes means the client
        // has closed.
        if (n < 0)
            return errno == EAGAIN || errno == EINTR;
        if (n == 0)
            return false;
        c.pending.append(buffer, n);
        qsizetype end = 0;
        // Each NUL ends one record; e.g. pending "F/a\0F/b" yields the record "F/a" and keeps
        // "F/b" for a later read.
        while ((end = c.pending.indexOf('\0')) >= 0) {
            // The limit is checked before counting, so record number kMaxRecords + 1 ends the
            // connection unanswered and the client's answers fall short.
            if (c.records >= kMaxRecords)
                return false;
            ++c.records;
            const QByteArray record = c.pending.left(end);
            c.pending.remove(0, end + 1);
            const QByteArrayView answer = take(record) ? kAnswer : kRefusal;
            // Answers are a few bytes; a client that does not read them is dropped.
            if (::send(c.fd, answer.data(), static_cast<size_t>(answer.size()), MSG_NOSIGNAL | MSG_DONTWAIT) !=
                static_cast<ssize_t>(answer.size()))
                return false;
        }
        // Checked only after the whole records have been taken out, so only the unfinished tail
        // counts: a tail of 64 KiB plus one byte without a NUL drops the connection.
        if (c.pending.size() > kMaxRecordBytes) {
            LOGW("Dropped a file hand-over connection that sent an overlong record");
            return false;
        }
        return true;
    }

    // Decides on one record and hands what it asks for to the main thread.
    bool take(const QByteArray& record)
    {
        // An empty record gets kind NUL, which matches neither branch and is refused.
        const char kind = record.isEmpty() ? '\0' : record.front();
        const QString payload = QFile::decodeName(record.mid(1));
        // A file record needs only an absolute path; whether the file exists is not checked here.
        if (kind == kFileRecord && QDir::isAbsolutePath(payload)) {
            // The answer "ok" goes back now, and the callback runs later on the owner's thread.
            QMetaObject::invokeMethod(
                owner, [this, payload] { if (open) open(payload); }, Qt::QueuedConnection);
            return true;
        }
        // A reopen is taken only when a reopen handler was given and the sender's executable
        // resolves to the same canonical path as this one; any other copy of the program gets
        // "no".
        if (kind == kReopenRecord && reopen && QFileInfo(payload).canonicalFilePath() == executable) {
            LOGI("A new launch of the application handed over to this instance");
            QMetaObject::invokeMethod(
                owner, [this] { if (reopen) reopen(); }, Qt::QueuedConnection);
            return true;
        }
        // A refused reopen is answered "no" without a warning, while every other refusal logs one.
        if (kind != kReopenRecord)
            LOGW("Ignored a file hand-over that is not an absolute path");
        return false;
    }
};

FileHandOver::FileHandOver(QObject* parent) : QObject(parent) {}

FileHandOver::~FileHandOver() = default; // stops the thread, removes the socket file

bool FileHandOver::listen(std::function<void(const QString&)> open, std::function<void()> reopen)
{
    // A second call while already serving returns true and keeps the first callbacks.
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
    // lstat makes a symlink in place of the folder fail the S_ISDIR test, and the folder must
    // belong to this effective user. Group and other bits are cleared to 0700, and a failing chmod
    // fails the listen.
    if (::lstat(folder.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        ((st.st_mode & 077) != 0 && ::chmod(folder.constData(), 0700) != 0)) {
        LOGW("The folder of the file hand-over socket {} is not a private folder of this user", path.toStdString());
        return false;
    }
    auto server = std::make_unique<Server>();
    server->path = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path needs room for the terminating NUL, which the zeroed address supplies, so a path
    // exactly sizeof sun_path bytes long is refused.
    if (static_cast<size_t>(server->path.size()) >= sizeof address.sun_path) {
        LOGW("The file hand-over socket's path is too long: {}", path.toStdString());
        return false;
    }
    std::memcpy(address.sun_path, server->path.constData(), static_cast<size_t>(server->path.size()));
    const auto bindAndListen = [&] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0) {
            ::close(fd);
            return false;
        }
        server->listenFd = fd;
        return true;
    };
    bool listening = bindAndListen();
    // EADDRINUSE with nobody answering means the file is a leftover, so it is removed and bind is
    // tried once more; when a server does answer, the listen fails because that instance serves.
    if (!listening && errno == EADDRINUSE && !someoneListens(path)) {
        ::unlink(server->path.constData()); // left by an instance that ended untidily
        listening = bindAndListen();
    }
    if (!listening) {
        // EADDRINUSE, the case of a live instance already listening, is not logged.
        if (errno != EADDRINUSE)
            LOGW("Cannot listen for files handed over by later launches: {}", std::strerror(errno));
        return false;
    }
    ::chmod(server->path.constData(), 0600);
    // Any failure from here on drops the unique_ptr, whose destructor closes and unlinks the
    // socket that was just bound.
    server->wakeFd = ::eventfd(0, EFD_CLOEXEC);
    if (server->wakeFd < 0) {
        LOGW("Cannot serve the file hand-over socket: {}", std::strerror(errno));
        return false;
    }
    server->executable = thisExecutable();
    server->open = std::move(open);
    server->reopen = std::move(reopen);
    server->owner = this;
    // The thread gets a raw pointer; the Server outlives the thread because its destructor joins
    // it before anything is freed.
    Server* raw = server.get();
    server->thread = std::thread([raw] { base::runGuarded([raw] { raw->run(); }, "the file hand-over"); });
    m_server = std::move(server);
    return true;
}

} // namespace daderuz::app
