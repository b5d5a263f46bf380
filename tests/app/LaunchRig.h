// Launches of the real executable under the X server, each with a home of
// its own as one user's, and what they show, print and log.
#pragma once

#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>
#include <string>

namespace daderuz::test {

// The login window: titled "Daderuz", 300 x 500.
inline const QString kLoginWindow = QStringLiteral("Daderuz 300x500");

// A home (with its runtime folder) that launches share, as one user's do.
class UserHome {
public:
    UserHome()
    {
        QDir().mkpath(runtime());
        QFile::setPermissions(runtime(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString path() const { return m_dir.path(); }
    QString runtime() const { return m_dir.filePath(QStringLiteral("run")); }
    QString logs() const { return m_dir.filePath(QStringLiteral(".local/share/Daderuz/Logs")); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral(".config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral(".local/share")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), m_dir.filePath(QStringLiteral(".cache")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime());
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        // No session bus, hence no Secret Service: the sealing key is in a file.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + path() + QStringLiteral("/no-bus"));
        return env;
    }

    // Every line of the application log so far.
    QString log() const
    {
        QString all;
        for (const QString& name : QDir(logs()).entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name)) {
            QFile f(QDir(logs()).filePath(name));
            if (f.open(QIODevice::ReadOnly))
                all += QString::fromUtf8(f.readAll());
        }
        return all;
    }

private:
    QTemporaryDir m_dir;
};

// One run of the executable.
class Launch {
public:
    Launch(const UserHome& home, const QStringList& arguments = {},
           const QString& program = QStringLiteral(DADERUZ_EXECUTABLE), const QProcessEnvironment& extra = {})
    {
        QProcessEnvironment environment = home.environment();
        environment.insert(extra);
        m_process.setProcessEnvironment(environment);
        m_process.setWorkingDirectory(home.path());
        m_process.start(program, arguments);
        m_process.waitForStarted();
    }
    ~Launch()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000))
                m_process.kill();
            m_process.waitForFinished(2000);
        }
    }
    bool running() const { return m_process.state() == QProcess::Running; }
    // What the process wrote to its standard output so far.
    QString output()
    {
        m_output += QString::fromUtf8(m_process.readAllStandardOutput());
        return m_output;
    }
    bool waitForExit(int ms) { return m_process.waitForFinished(ms); }
    int exitCode() const { return m_process.exitCode(); }
    qint64 pid() const { return m_process.processId(); }

    // "id WxH" of every window of the process, shown or not.
    QStringList windows() const
    {
        QStringList out;
        for (const QString& id : daderuz::test::windowIdsOf(pid(), false)) {
            std::string geometry;
            daderuz::test::run("xdotool getwindowgeometry " + id.toStdString() +
                                   " 2>/dev/null | sed -n 's/.*Geometry: //p'",
                               &geometry);
            out << id + QLatin1Char(' ') + QString::fromStdString(geometry).trimmed();
        }
        return out;
    }

    // "title WxH" of each visible top-level window of the process.
    static constexpr int kTrayIconLimit = 48;

    QStringList visibleWindows() const
    {
        QStringList windows;
        for (const QString& id : daderuz::test::windowIdsOf(pid(), true)) {
            std::string name;
            std::string geometry;
            daderuz::test::run("xdotool getwindowname " + id.toStdString() + " 2>/dev/null", &name);
            daderuz::test::run("xdotool getwindowgeometry " + id.toStdString() +
                                   " 2>/dev/null | sed -n 's/.*Geometry: //p'",
                               &geometry);
            // A window destroyed between the search and these reads (the
            // status item's icon window when another program's tray host
            // goes away) has no geometry left: it is not shown any more.
            if (QString::fromStdString(geometry).trimmed().isEmpty())
                continue;
            // The status item shows as a small icon window when another test
            // program runs a tray host on this display; it is not a window a
            // launch opens, and no window of ours is that small.
            const QStringList size = QString::fromStdString(geometry).trimmed().split(QLatin1Char('x'));
            if (size.size() == 2 && size[0].toInt() <= kTrayIconLimit && size[1].toInt() <= kTrayIconLimit)
                continue;
            windows << QString::fromStdString(name).trimmed() + QLatin1Char(' ') +
                           QString::fromStdString(geometry).trimmed();
        }
        return windows;
    }

private:
    QProcess m_process;
    QString m_output;
};

// How long waitFor() waits by default: a limit for what never happens, not a
// measure of speed (bench/ measures that). On two cores beside busy
// processes opening an editor took more than 15 s; the sanitizer build of the
// program runs several times slower again.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr int kWaitLimitMs = 3 * kRigReadyLimitMs;
#else
inline constexpr int kWaitLimitMs = kRigReadyLimitMs;
#endif

inline bool waitFor(const std::function<bool()>& done, int limitMs = kWaitLimitMs)
{
    const QDeadlineTimer deadline(limitMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

} // namespace daderuz::test
