/*
 * Starts a private Xvfb, optionally with openbox on it, and runs shell commands, background
 * programs or this test program again on that display. start() launches Xvfb with -displayfd so
 * the display number arrives on its stdout. If asked, it then starts openbox and polls xprop until
 * the root window names a managing window. environment() is the base for every child started here:
 * it points DISPLAY at the server and forces the xcb platform. runThisProgram() hands the child
 * three variables, which the child reads back through the static runningOnOwnDisplay(),
 * serverProcessId() and windowManagerExpected().
 */
#include "support/OwnXServer.h"

#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

namespace daderuz::test {

namespace {
constexpr const char* kOwnDisplayVar = "DADERUZ_TEST_OWN_DISPLAY";
constexpr const char* kServerPidVar = "DADERUZ_TEST_OWN_DISPLAY_PID";
constexpr const char* kWindowManagerVar = "DADERUZ_TEST_WINDOW_MANAGER";
} // namespace

std::unique_ptr<OwnXServer> OwnXServer::start(const Options& options, QString* error)
{
    // Stores the reason and returns null, so each early return drops `server`, whose destructor
    // stops whatever processes it has already started.
    const auto failWith = [error](const QString& why) -> std::unique_ptr<OwnXServer> {
        if (error)
            *error = why;
        return nullptr;
    };
    // Built with new rather than make_unique because the constructor is private.
    std::unique_ptr<OwnXServer> server(new OwnXServer());
    server->m_xvfb = std::make_unique<QProcess>();
    // Xvfb gets a parent-death signal, so it also ends when the test program dies without running
    // the destructor.
    endWithTestProgram(*server->m_xvfb);
    // -displayfd: Xvfb picks a free display number and writes it to stdout.
    server->m_xvfb->start(QStringLiteral("Xvfb"), QStringList{QStringLiteral("-displayfd"), QStringLiteral("1"),
                                                              QStringLiteral("-screen"), QStringLiteral("0"),
                                                              options.screen, QStringLiteral("-nolisten"),
                                                              QStringLiteral("tcp"), QStringLiteral("-noreset")} +
                                                      options.extraArguments);
    if (!server->m_xvfb->waitForStarted(kRigReadyLimitMs))
        return failWith(QStringLiteral("Xvfb cannot be started"));
    QByteArray number;
    QElapsedTimer timer;
    timer.start();
    // The number may arrive in pieces, so output is gathered until a newline. Polling every 200 ms
    // lets a crashed Xvfb be reported with its stderr instead of waiting out the whole limit.
    while (!number.contains('\n') && timer.elapsed() < kRigReadyLimitMs) {
        server->m_xvfb->waitForReadyRead(200);
        number += server->m_xvfb->readAllStandardOutput();
        if (server->m_xvfb->state() == QProcess::NotRunning)
            return failWith(QStringLiteral("Xvfb exited: ") + QString::fromLocal8Bit(server->m_xvfb->readAllStandardError()));
    }
    if (!number.contains('\n'))
        return failWith(QStringLiteral("Xvfb did not report its display"));
    // For example, output "99\n" is trimmed to "99" and gives ":99".
    server->m_display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());

    if (options.windowManager) {
        server->m_windowManager = true;
        server->m_openbox = std::make_unique<QProcess>();
        // m_display is already set here, so openbox connects to this server and not to the shared
        // display.
        server->m_openbox->setProcessEnvironment(server->environment());
        server->m_openbox->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        endWithTestProgram(*server->m_openbox);
        server->m_openbox->start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        if (!server->m_openbox->waitForStarted(kRigReadyLimitMs))
            return failWith(QStringLiteral("openbox cannot be started"));
        // openbox is ready once it announces itself on the root window.
        bool ready = false;
        timer.restart();
        while (!ready && timer.elapsed() < kRigReadyLimitMs) {
            QString out;
            // Ready needs both exit code 0 from xprop and "window id" in its output; otherwise the
            // check is retried every 50 ms until the limit.
            ready = server->runCommand(QStringLiteral("xprop -root _NET_SUPPORTING_WM_CHECK"), &out) == 0 &&
                    out.contains(QStringLiteral("window id"));
            if (!ready)
                QThread::msleep(50);
        }
        if (!ready)
            return failWith(QStringLiteral("openbox did not start managing the display"));
    }
    return server;
}

OwnXServer::~OwnXServer()
{
    // openbox is stopped before Xvfb, so it is not left running against a server that has
    // vanished.
    stopProcess(m_openbox.get());
    stopProcess(m_xvfb.get());
}

QProcessEnvironment OwnXServer::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return env;
}

int OwnXServer::runCommand(const QString& command, QString* output) const
{
    QProcess process;
    process.setProcessEnvironment(environment());
    // Merged channels, so `output` also holds what the command wrote to stderr.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
    // A command still running after 30 s is stopped and reported as -1, the same result as a crash
    // (see the return below).
    if (!process.waitForFinished(30000)) {
        stopProcess(&process);
        return -1;
    }
    if (output)
        *output = QString::fromLocal8Bit(process.readAll());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

std::unique_ptr<QProcess> OwnXServer::startProcess(const QStringList& argv, const QString& waitForPrefix,
                                                   QString* line) const
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment());
    // stderr goes to the test's own stderr, while stdout stays readable for the prefix search
    // below; argv must hold at least the program.
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    endWithTestProgram(*process);
    process->start(argv.front(), argv.mid(1));
    if (!process->waitForStarted(kRigReadyLimitMs))
        return nullptr;
    if (waitForPrefix.isEmpty())
        return process;
    QElapsedTimer timer;
    timer.start();
    // A wait for a program to come up, not a measure: on two loaded cores a
    // Qt program with accessibility on took over 10 s.
    while (timer.elapsed() < kRigReadyLimitMs) {
        // Waits only when no whole line is buffered. After a 200 ms timeout, a dead process ends
        // the search with null, and a live one keeps looping until the limit.
        if (!process->canReadLine() && !process->waitForReadyRead(200)) {
            if (process->state() == QProcess::NotRunning)
                return nullptr;
            continue;
        }
        // Lines that do not start with the prefix are read and dropped.
        while (process->canReadLine()) {
            const QString text = QString::fromLocal8Bit(process->readLine()).trimmed();
            if (text.startsWith(waitForPrefix)) {
                if (line)
                    *line = text;
                return process;
            }
        }
    }
    return nullptr;
}

std::shared_ptr<void> OwnXServer::useInThisProcess() const
{
    // The guard restores the previous DISPLAY, or unsets it if it had none.
    return setEnvForScope("DISPLAY", m_display);
}

// Only Xvfb is stopped; a running openbox is left for the destructor.
void OwnXServer::killServer() { stopProcess(m_xvfb.get()); }

void OwnXServer::endProcess(std::unique_ptr<QProcess>& process)
{
    stopProcess(process.get());
    // Reset after stopping, so the caller's pointer is null afterwards.
    process.reset();
}

int OwnXServer::runThisProgram(const QString& filter, QString* output) const
{
    QProcess process;
    QProcessEnvironment env = environment();
    env.insert(QString::fromLatin1(kOwnDisplayVar), QStringLiteral("1"));
    // Lets the child end its own server, for example in a test of a broken connection.
    env.insert(QString::fromLatin1(kServerPidVar), QString::number(m_xvfb->processId()));
    env.insert(QString::fromLatin1(kWindowManagerVar), m_windowManager ? QStringLiteral("1") : QStringLiteral("0"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    // The same binary is started again, and the gtest filter picks which tests run in the child.
    process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + filter});
    // 5 minutes; under ThreadSanitizer the sound timing tests' child (its
    // six recordings) ran past that.
    const bool finished = process.waitForFinished(test::kSetUpBoundFactor > 1 ? 600000 : 300000);
    // After a timeout the process is stopped, but whatever output is buffered is still handed
    // back, with -1 as the result.
    if (!finished)
        stopProcess(&process);
    if (output)
        *output = QString::fromLocal8Bit(process.readAll());
    return finished && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

void OwnXServer::expectPassingOnOwnDisplays(const QString& filter, int testCount)
{
    // Two runs, each on a fresh server: first without openbox, then with it.
    for (bool wm : {false, true}) {
        const char* where = wm ? "with openbox" : "without a window manager";
        QString error;
        // A failed start makes ASSERT_TRUE leave this function, so the second variant is not run.
        const auto server = start({.windowManager = wm}, &error);
        ASSERT_TRUE(server) << where << ": " << error.toStdString();
        QString output;
        const int code = server->runThisProgram(filter, &output);
        EXPECT_EQ(code, 0) << where << "\n" << output.toStdString();
        // A prefix match: "[  PASSED  ] 3 test" also matches "3 tests.".
        EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] %1 test").arg(testCount)))
            << where << "\n" << output.toStdString();
        EXPECT_FALSE(output.contains(QStringLiteral("[  SKIPPED ]"))) << where << "\n" << output.toStdString();
    }
}

// qEnvironmentVariableIntValue gives 0 when the variable is unset or not a number, so outside a
// child this is false.
bool OwnXServer::runningOnOwnDisplay() { return qEnvironmentVariableIntValue(kOwnDisplayVar) == 1; }

// 0 when the variable is unset, because toLongLong of an empty string gives 0.
qint64 OwnXServer::serverProcessId() { return qEnvironmentVariable(kServerPidVar).toLongLong(); }

bool OwnXServer::windowManagerExpected() { return qEnvironmentVariableIntValue(kWindowManagerVar) == 1; }

qint64 OwnXServer::processId() const
{
    return m_xvfb->processId();
}

} // namespace daderuz::test
