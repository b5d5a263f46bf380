// The local account service: `daderuz-account-service [--port N] [--log FILE]
// [--state FILE] [--ready-file FILE]`. Listens on 127.0.0.1 only; prints "listening on <origin>"
// once ready, then one line per event (SMS codes, confirmed QR logins), each
// also appended to the log file when one is given.
#include "HttpServer.h"
#include "LocalAccountService.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>

#include <cstdio>

// Parses options, listens, wires the service in as the handler, announces readiness and runs the
// event loop.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("daderuz-account-service"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A local stand-in for the Daderuz account service"));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port on 127.0.0.1 (0: any free port)"),
                                        QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption logOption(QStringLiteral("log"), QStringLiteral("Also append every line to this file"),
                                       QStringLiteral("file"));
    const QCommandLineOption stateOption(QStringLiteral("state"),
                                         QStringLiteral("Keep issued logins in this file across restarts"),
                                         QStringLiteral("file"));
    const QCommandLineOption readyOption(QStringLiteral("ready-file"),
                                         QStringLiteral("Once listening, write the service's address into this file"),
                                         QStringLiteral("file"));
    parser.addOptions({portOption, logOption, stateOption, readyOption});
    parser.process(app);

    bool ok = false;
    // toUInt rejects text that is not a number, and the upper bound rejects values like 70000 that
    // the quint16 cast below would wrap.
    const uint port = parser.value(portOption).toUInt(&ok);
    if (!ok || port > 65535) {
        std::fprintf(stderr, "daderuz-account-service: not a port: %s\n", qPrintable(parser.value(portOption)));
        return 2;
    }

    const QString logPath = parser.value(logOption);
    // Each line gets a local timestamp and is flushed to stdout at once, so a process reading the
    // pipe sees it without delay. It is also appended to the log, which is reopened for each line;
    // a failed open skips only the file.
    const auto announce = [logPath](const QString& line) {
        const QString stamped =
            QDateTime::currentDateTime().toString(QStringLiteral("[yyyy-MM-dd HH:mm:ss] ")) + line + QLatin1Char('\n');
        std::fputs(stamped.toUtf8().constData(), stdout);
        std::fflush(stdout);
        if (!logPath.isEmpty()) {
            QFile log(logPath);
            if (log.open(QIODevice::Append | QIODevice::Text))
                log.write(stamped.toUtf8());
        }
    };

    daderuz::tools::HttpServer server;
    server.setKeepsRequestLog(false); // a long-running service keeps no history
    if (!server.listen(static_cast<quint16>(port))) {
        std::fprintf(stderr, "daderuz-account-service: cannot listen on 127.0.0.1:%u\n", port);
        return 1;
    }
    // Built after listen() so the origin, with the real port when 0 was asked, goes into QR links.
    daderuz::tools::LocalAccountService service(server.origin(), parser.value(stateOption), announce);
    // The service outlives every call because exec() runs within its scope.
    server.setHandler([&service](const daderuz::tools::HttpRequest& r) { return service.handle(r); });
    // Announced only once the handler is set, so a client acting on this line is answered by the
    // service.
    announce(QStringLiteral("listening on %1").arg(server.origin()));
    // The ready file is written after listening starts, so its contents name a reachable address;
    // a failed write ends the process with status 1.
    if (const QString ready = parser.value(readyOption); !ready.isEmpty()) {
        QFile f(ready);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(server.origin().toUtf8()) < 0) {
            std::fprintf(stderr, "daderuz-account-service: cannot write %s\n", qPrintable(ready));
            return 1;
        }
    }
    return QCoreApplication::exec();
}
