/*
 * Runs a private pulseaudio whose HOME, runtime folder and socket lie in one folder, with a null
 * sink "sys" made default and a parec reader on its monitor; launch() polls `pactl info` until the
 * server answers. useInThisProcess() sets PULSE_SERVER and a pid variable for as long as its guard
 * lives, and child processes inherit both. processIdInUse() prefers the pid of a server restarted
 * in this process, kept in an atomic, over the inherited variable. killInUse() then
 * startAgainInUse() simulate a crash and a restart on the same socket, and the destructor un-names
 * the restarted pid only if it is still its own.
 */
#include "support/OwnSoundServer.h"

#include "support/TestEnv.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <atomic>

#include <signal.h>

namespace daderuz::test {

namespace {

// Set by useInThisProcess() and read back by processIdInUse() in processes started within the
// guard's scope.
constexpr const char* kSoundServerPidVariable = "DADERUZ_TEST_SOUND_SERVER_PID";

// A server started again in this process (startAgainInUse()): kept here, not
// in the environment, which the recorder's sound threads read (libpulse
// looks up its settings there as it connects again) while the test runs: a
// variable set then is a race with them.
std::atomic<qint64> g_startedAgainPid{0};

// True only when pactl finishes within kRigReadyLimitMs, exits normally and returns 0; a hang, a
// crash or a refusal all count as false.
bool pactl(const QString& server, const QStringList& arguments)
{
    QProcess p;
    p.start(QStringLiteral("pactl"), QStringList{QStringLiteral("-s"), server} + arguments);
    return p.waitForFinished(kRigReadyLimitMs) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

std::unique_ptr<OwnSoundServer> OwnSoundServer::start(QString* error)
{
    const auto failWith = [error](const QString& why) -> std::unique_ptr<OwnSoundServer> {
        if (error)
            *error = why;
        return nullptr;
    };
    // Built with new because the constructor is private and std::make_unique cannot reach it.
    std::unique_ptr<OwnSoundServer> sound(new OwnSoundServer());
    sound->m_home = std::make_unique<QTemporaryDir>();
    if (!sound->m_home->isValid())
        return failWith(QStringLiteral("no temporary folder"));
    QString why;
    if (!sound->launch(sound->m_home->path(), &why))
        return failWith(why);
    return sound;
}

bool OwnSoundServer::launch(const QString& home, QString* error)
{
    const auto failWith = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    // The socket is always "<home>/native"; startAgainInUse() relies on that suffix to find the
    // home again from PULSE_SERVER.
    const QString socket = home + QStringLiteral("/native");
    m_server = QStringLiteral("unix:") + socket;

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    // Off D-Bus: another sound server may hold the bus name.
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
    env.remove(QStringLiteral("PULSE_SERVER"));
    m_pulse = std::make_unique<QProcess>();
    m_pulse->setProcessEnvironment(env);
    m_pulse->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    endWithTestProgram(*m_pulse);
    m_pulse->start(QStringLiteral("pulseaudio"),
                   {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                    QStringLiteral("--disallow-exit"), QStringLiteral("--use-pid-file=no"),
                    QStringLiteral("--log-level=error"),
                    QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=") + socket,
                    QStringLiteral("--load=module-null-sink sink_name=sys"),
                    QStringLiteral("--load=module-always-sink")});
    if (!m_pulse->waitForStarted(kRigReadyLimitMs))
        return failWith(QStringLiteral("pulseaudio cannot be started"));
    QElapsedTimer timer;
    timer.start();
    // Retries every 100 ms; gives up early if pulseaudio has exited, otherwise once
    // kRigReadyLimitMs has passed.
    while (!pactl(m_server, {QStringLiteral("info")})) {
        if (m_pulse->state() == QProcess::NotRunning || timer.elapsed() > kRigReadyLimitMs)
            return failWith(QStringLiteral("pulseaudio did not answer"));
        QThread::msleep(100);
    }
    if (!pactl(m_server, {QStringLiteral("set-default-sink"), QStringLiteral("sys")}))
        return failWith(QStringLiteral("no sink \"sys\""));
    // A reader keeps the sink running, so record streams start at once.
    m_reader = std::make_unique<QProcess>();
    m_reader->setStandardOutputFile(QProcess::nullDevice());
    endWithTestProgram(*m_reader);
    m_reader->start(QStringLiteral("parec"), {QStringLiteral("-s"), m_server, QStringLiteral("-d"),
                                              QStringLiteral("sys.monitor"), QStringLiteral("--latency-msec=10"),
                                              QStringLiteral("--raw")});
    m_reader->waitForStarted(kRigReadyLimitMs);
    return true;
}

OwnSoundServer::~OwnSoundServer()
{
    // A server started again is named for processIdInUse() only while it lives.
    if (qint64 mine = m_pulse ? m_pulse->processId() : 0; mine > 0)
        g_startedAgainPid.compare_exchange_strong(mine, 0);
    stopProcess(m_reader.get());
    stopProcess(m_pulse.get());
}

int OwnSoundServer::loadModule(const std::string& arguments)
{
    std::string out;
    if (run("pactl load-module " + arguments, &out) != 0)
        return -1;
    // The module index is pactl's output; std::stoi reads its leading digits and throws if the
    // output does not start with a number.
    return std::stoi(out);
}


std::shared_ptr<void> OwnSoundServer::useInThisProcess() const
{
    auto server = setEnvForScope("PULSE_SERVER", m_server);
    auto pid = setEnvForScope(kSoundServerPidVariable, QString::number(processId()));
    // One guard owns both scoped settings; both are undone only when its last copy is dropped.
    return std::make_shared<std::pair<std::shared_ptr<void>, std::shared_ptr<void>>>(std::move(pid), std::move(server));
}

std::optional<qint64> OwnSoundServer::processIdInUse()
{
    // A restarted server wins over the environment, whose pid variable still names the killed one.
    if (const qint64 again = g_startedAgainPid.load(); again > 0)
        return again;
    bool ok = false;
    const qint64 pid = qEnvironmentVariable(kSoundServerPidVariable).toLongLong(&ok);
    if (!ok || pid <= 0)
        return std::nullopt;
    return pid;
}

bool OwnSoundServer::killInUse()
{
    const auto pid = processIdInUse();
    // No named server, or a kill that fails (no such process, no permission), gives false at once.
    if (!pid || ::kill(static_cast<pid_t>(*pid), SIGKILL) != 0)
        return false;
    // Not our child (the program that started it waits for it): gone once
    // the signal cannot reach it, or once it is a zombie.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < kRigReadyLimitMs) {
        // Signal 0 only checks whether the process can still be signalled; failure means it is
        // gone.
        if (::kill(static_cast<pid_t>(*pid), 0) != 0)
            return true;
        QFile status(QStringLiteral("/proc/%1/stat").arg(*pid));
        // In /proc/<pid>/stat the state letter follows the command name's closing parenthesis; Z
        // marks a zombie, which counts as dead.
        if (status.open(QIODevice::ReadOnly) && status.readAll().contains(") Z "))
            return true;
        QThread::msleep(20);
    }
    return false;
}

std::unique_ptr<OwnSoundServer> OwnSoundServer::startAgainInUse(QString* error)
{
    const QString server = qEnvironmentVariable("PULSE_SERVER");
    if (!server.startsWith(QStringLiteral("unix:")) || !server.endsWith(QStringLiteral("/native"))) {
        if (error)
            *error = QStringLiteral("PULSE_SERVER names no server of ours: ") + server;
        return nullptr;
    }
    // Strips "unix:" and then "/native", e.g. "unix:/tmp/h/native" gives the home "/tmp/h"; m_home
    // stays empty, so that folder is not owned or removed here.
    const QString socket = server.mid(5);
    std::unique_ptr<OwnSoundServer> sound(new OwnSoundServer());
    if (!sound->launch(socket.left(socket.size() - 7), error))
        return nullptr;
    g_startedAgainPid.store(sound->processId());
    return sound;
}

qint64 OwnSoundServer::processId() const
{
    // Valid only after launch() has created m_pulse; QProcess reports 0 when the process is not
    // running.
    return m_pulse->processId();
}

} // namespace daderuz::test
