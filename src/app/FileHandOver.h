// Hands project archives from a new launch to the instance already running.
//
// The first instance listens on the local socket
// $XDG_RUNTIME_DIR/Daderuz/open-files (in a folder of mode 0700). A launch that
// carries files sends their absolute paths, one per line, and waits for the
// answer "ok" per path; once every path is answered, the running instance
// owns them and the new launch exits. The running instance opens each path
// as if it had been opened from the file browser.
//
// A socket file left by an instance that ended without tidying up (nobody
// answers on it) is replaced.
//
// Main thread only.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QLocalServer;
class QLocalSocket;

namespace daderuz::app {

class FileHandOver : public QObject {
    Q_OBJECT

public:
    static constexpr int kTimeoutMs = 3000;
    static constexpr qsizetype kMaxLineBytes = 64 * 1024;

    static QString socketPath();

    // Sends `paths` to the running instance; true when it took every one.
    static bool sendToRunningInstance(const QStringList& paths, int timeoutMs = kTimeoutMs);

    explicit FileHandOver(QObject* parent = nullptr);
    ~FileHandOver() override;

    // Starts listening; `open` is called on the main thread with each path
    // received. False when another live instance listens already or the
    // socket cannot be made (logged).
    bool listen(std::function<void(const QString&)> open);

private:
    void accept();
    void readPaths(QLocalSocket& socket);

    QLocalServer* m_server = nullptr;
    std::function<void(const QString&)> m_open;
};

} // namespace daderuz::app
