// Stand-in program for the restart tests.
//   probe parent TARGET OUT ARG...   asks for TARGET to be started with
//                                    "child OUT <this pid> ARG..." once this
//                                    process has exited, then exits after a
//                                    short delay
//   probe child OUT PID ARG...       writes whether PID still runs, then each
//                                    argument on a line of its own, to OUT
#include "shell/Relauncher.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>

namespace {

// An exited process stays in /proc as a zombie until its parent reaps it, so
// only a state other than zombie or dead counts as still running.
bool isRunning(const QString& pid)
{
    QFile stat(QStringLiteral("/proc/") + pid + QStringLiteral("/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0 || close + 2 >= line.size())
        return false;
    const char state = line.at(close + 2);
    return state != 'Z' && state != 'X';
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 4 && args[1] == QLatin1String("parent")) {
        QStringList childArgs{QStringLiteral("child"), args[3], QString::number(QCoreApplication::applicationPid())};
        childArgs += args.mid(4);
        if (!daderuz::shell::relaunch(args[2], childArgs))
            return 2;
        QThread::msleep(300);
        return 0;
    }
    if (args.size() >= 4 && args[1] == QLatin1String("child")) {
        QFile out(args[2]);
        if (!out.open(QIODevice::WriteOnly))
            return 3;
        const bool parentAlive = isRunning(args[3]);
        out.write(parentAlive ? "parent-alive\n" : "parent-gone\n");
        for (const QString& a : args.mid(4))
            out.write(a.toUtf8() + '\n');
        return 0;
    }
    return 1;
}
