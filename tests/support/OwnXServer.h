// An X server of the test's own: Xvfb on a free display number, optionally
// with the openbox window manager, for tests that need the screen to
// themselves (clicks, stacking) or a window manager. The shared display of
// the test run is never touched.
//
// A test program cannot move its QApplication to another display, so the
// tests meant for the own server run in a child: runThisProgram() starts this
// test program again on the server with a test filter. Inside the child,
// runningOnOwnDisplay() is true and windowManagerExpected() tells whether
// openbox runs there.
//
// Main thread only. The destructor stops every process it started.
#pragma once

#include <QProcess>
#include <QString>

#include <memory>

namespace daderuz::test {

class OwnXServer {
public:
    // The server's process id (for tests of the rigs themselves).
    [[nodiscard]] qint64 processId() const;
    struct Options {
        bool windowManager = false;
        QString screen = QStringLiteral("1920x1080x24");
        QStringList extraArguments; // e.g. {"-extension", "Composite"}
    };

    // Null (with the reason in `error`) when Xvfb or openbox cannot start.
    [[nodiscard]] static std::unique_ptr<OwnXServer> start(const Options& options, QString* error = nullptr);
    ~OwnXServer();

    [[nodiscard]] const QString& display() const { return m_display; }

    // Runs a shell command with DISPLAY set to this server; its exit code.
    int runCommand(const QString& command, QString* output = nullptr) const;

    // Starts `argv` in the background on this server; with `waitForPrefix`,
    // waits (up to 30 s) until it prints a line beginning with it, handed back
    // in `line`. Null when it did not start or print the line. Destroying the
    // process object stops it.
    [[nodiscard]] std::unique_ptr<QProcess> startProcess(const QStringList& argv, const QString& waitForPrefix = {},
                                                         QString* line = nullptr) const;

    // Points DISPLAY of this process at the server until the returned guard
    // is destroyed: for connections of our own (not Qt's, which stays).
    [[nodiscard]] std::shared_ptr<void> useInThisProcess() const;

    // Ends the server (a test of a broken connection).
    void killServer();

    // Stops a process started by startProcess (terminate, then kill).
    static void endProcess(std::unique_ptr<QProcess>& process);

    // Runs this test program on the server with `--gtest_filter=filter`;
    // its exit code (-1 when it did not finish), its output in `output`.
    int runThisProgram(const QString& filter, QString* output) const;

    // Runs the tests matching `filter` on a display of their own, once without
    // and once with openbox; each run must pass all `testCount` of them and
    // skip none (gtest expectations).
    static void expectPassingOnOwnDisplays(const QString& filter, int testCount);

    [[nodiscard]] static bool runningOnOwnDisplay();
    // In the child: the process id of the server it runs on (to end it).
    [[nodiscard]] static qint64 serverProcessId();
    [[nodiscard]] static bool windowManagerExpected();

private:
    OwnXServer() = default;
    [[nodiscard]] QProcessEnvironment environment() const;

    QString m_display;
    bool m_windowManager = false;
    std::unique_ptr<QProcess> m_xvfb;
    std::unique_ptr<QProcess> m_openbox;
};

// An own server that this process's own X connections (not Qt's) use, for
// as long as it lives.
struct OwnDisplayForThisProcess {
    std::unique_ptr<OwnXServer> server;
    std::shared_ptr<void> use;

    bool start()
    {
        server = OwnXServer::start({});
        if (server)
            use = server->useInThisProcess();
        return server != nullptr;
    }
};

} // namespace daderuz::test
