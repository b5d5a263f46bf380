// Hands project archives from a new launch to the instance already running.
//
// The first instance listens on the local socket
// $XDG_RUNTIME_DIR/Daderuz/open-files (in a folder of mode 0700). A launch
// sends records, each a kind byte, a payload and a NUL byte (so any file name
// arrives whole): 'F' with an absolute file path, or 'R' with the launcher's
// executable path (a plain launch: "reopen"). The instance answers each
// record with "ok\n" or "no\n". A file is always taken; a reopen only when
// the launcher is the same executable (another copy of the program runs
// beside it). Once every record is answered "ok" the launch exits. The
// running instance opens each path as if it had been opened from the file
// browser, and runs its reopen routing for a reopen.
//
// A socket file left by an instance that ended without tidying up (nobody
// answers on it) is replaced.
//
// The instance serves the socket on a thread of its own ("fileHandOver"): it
// answers each record at once, also while the main thread is busy (a large
// archive unpacking), and hands the opening to the main thread afterwards, so
// a launcher never gives up waiting and starts an instance of its own.
// Connections are served side by side, so one client that connects and
// sends nothing holds up no other. Records longer than kMaxRecordBytes, more
// than kMaxRecords per connection and connections open for kTimeoutMs are
// dropped; at most kMaxConnections are open at once; a failing accept (no file
// handle left) is logged and retried; the socket is served until the
// instance ends. The socket's folder is 0700 and the socket 0600, whatever
// the environment.
//
// listen() and the destructor on the main thread; the callbacks run there.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <memory>


namespace daderuz::app {

class FileHandOver : public QObject {
    Q_OBJECT

public:
    static constexpr int kTimeoutMs = 3000;
    static constexpr qsizetype kMaxRecordBytes = 64 * 1024;
    static constexpr int kMaxRecords = 1000;
    static constexpr std::size_t kMaxConnections = 64;

    static QString socketPath();

    // Sends `paths` to the running instance; true when it took every one.
    static bool sendToRunningInstance(const QStringList& paths, int timeoutMs = kTimeoutMs);
    // Asks the running instance to run its reopen routing; true when it is
    // the same executable as `executable` (by default this process's) and did.
    static bool askRunningInstanceToReopen(int timeoutMs = kTimeoutMs, const QString& executable = {});

    explicit FileHandOver(QObject* parent = nullptr);
    ~FileHandOver() override;

    // Starts listening; `open` is called on the main thread with each path
    // received, `reopen` for each reopen of this executable. False when
    // another live instance listens already or the socket cannot be made
    // (logged).
    bool listen(std::function<void(const QString&)> open, std::function<void()> reopen = {});

private:
    struct Server;
    static bool exchange(const QList<QByteArray>& records, int timeoutMs);

    std::unique_ptr<Server> m_server;
};

} // namespace daderuz::app
