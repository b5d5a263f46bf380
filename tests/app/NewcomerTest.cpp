// A newcomer's first run: ./scripts/run (reusing this build) starts the local
// account service and the application; signing in by phone with the code the
// service prints opens the main window. Driven on the test X server through
// xdotool, as a user would click and type.
#include "base/EventPump.h"
#include "shell/WindowManager.h"
#include "support/EditorServicesForTests.h"
#include "support/MediaCheck.h"
#include "support/OwnXServer.h"
#include "support/TestEnv.h"
#include "ui/ViewFactories.h"
#include "ui/account/LoginView.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

#include <map>

namespace {

using daderuz::test::run;

bool waitFor(const std::function<bool()>& done, int limitMs = daderuz::test::kRigReadyLimitMs)
{
    return daderuz::test::pumpUntil(done, limitMs);
}

QString readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Centres of the login window's controls, relative to the window: taken from
// a login window of this process, which the same code lays out alike.
std::map<std::string, QPoint> loginControls()
{
    std::map<std::string, QPoint> at;
    daderuz::shell::WindowManager windows;
    windows.setViewFactories(daderuz::ui::viewFactories(daderuz::test::applicationEditorServices()));
    windows.openLoginWindow();
    QWidget* window = windows.window(QStringLiteral("login"));
    auto* view = window ? window->findChild<daderuz::ui::LoginView*>() : nullptr;
    if (!view)
        return at;
    waitFor([&] { return window->isVisible(); });
    const auto centre = [&](const char* name) {
        auto* w = window->findChild<QWidget*>(QString::fromLatin1(name));
        if (w)
            at[name] = w->mapTo(window, w->rect().center());
    };
    centre("phoneButton");
    view->showPhoneLogin();
    QCoreApplication::processEvents();
    for (const char* name : {"phoneField", "codeField", "sendCodeButton", "loginButton"})
        centre(name);
    delete window;
    QCoreApplication::processEvents();
    return at;
}

// One run of ./scripts/run in a home of its own, reusing this build.
class RunScript {
public:
    RunScript(const QTemporaryDir& home, quint16 servicePort)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral(".cache")));
        env.insert(QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral(".local/state")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run")));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QStringLiteral("unix:path=") + home.filePath(QStringLiteral("no-bus")));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("DADERUZ_ACCOUNT_SERVICE_URL"));
        env.insert(QStringLiteral("DADERUZ_RUN_NO_SETUP"), QStringLiteral("1"));
        env.insert(QStringLiteral("DADERUZ_BUILD_DIR"), QStringLiteral(DADERUZ_BUILD_DIR));
        env.insert(QStringLiteral("DADERUZ_ACCOUNT_SERVICE_PORT"), QString::number(servicePort));
        m_script.setProcessEnvironment(env);
        m_script.setProcessChannelMode(QProcess::MergedChannels);
        m_script.start(QStringLiteral("bash"), {QStringLiteral(DADERUZ_SOURCE_DIR "/scripts/run")});
        m_script.waitForStarted();
    }
    ~RunScript() { stop(); }

    // Ends the script, which ends the application and the service.
    bool stop()
    {
        if (m_script.state() == QProcess::NotRunning)
            return true;
        m_script.terminate();
        return m_script.waitForFinished(daderuz::test::kRigReadyLimitMs);
    }

    // True once the script ended by itself within `limitMs`.
    bool finished(int limitMs)
    {
        return waitFor([this] { return m_script.state() == QProcess::NotRunning; }, limitMs);
    }
    [[nodiscard]] int exitCode() const { return m_script.exitCode(); }

    // What the script and its programs printed so far.
    QString output()
    {
        m_output += QString::fromUtf8(m_script.readAll());
        return m_output;
    }

    // The process id of a child of the script, by its program name.
    QString child(const char* name) const
    {
        std::string pid;
        run("pgrep -P " + std::to_string(m_script.processId()) + " -x " + name, &pid);
        return QString::fromStdString(pid).trimmed();
    }

    // Window id and frame of each visible window of the application.
    std::vector<std::pair<std::string, QRect>> windows() const
    {
        std::vector<std::pair<std::string, QRect>> frames;
        const QString pid = child("daderuz");
        if (pid.isEmpty())
            return frames;
        static const QRegularExpression re(QStringLiteral("Position: (\\d+),(\\d+).*Geometry: (\\d+)x(\\d+)"),
                                           QRegularExpression::DotMatchesEverythingOption);
        for (const QString& id : daderuz::test::windowIdsOf(pid.toLongLong(), true)) {
            std::string geometry;
            run("xdotool getwindowgeometry " + id.toStdString() + " 2>/dev/null", &geometry);
            if (const auto m = re.match(QString::fromStdString(geometry)); m.hasMatch())
                frames.emplace_back(id.toStdString(), QRect(m.captured(1).toInt(), m.captured(2).toInt(),
                                                            m.captured(3).toInt(), m.captured(4).toInt()));
        }
        return frames;
    }

    // "WxH" of each visible window.
    QStringList windowSizes() const
    {
        QStringList sizes;
        for (const auto& [id, frame] : windows())
            sizes << QStringLiteral("%1x%2").arg(frame.width()).arg(frame.height());
        return sizes;
    }

private:
    QProcess m_script;
    QString m_output;
};

// A port free on 127.0.0.1 just now.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

TEST(Newcomer, SignsInByPhoneAgainstTheLocalAccountServiceThatScriptsRunStarts)
{
    DZ_REQUIRE_RIG(daderuz::test::haveXServer(), "X server");
    const std::map<std::string, QPoint> controls = loginControls();
    ASSERT_EQ(controls.size(), 5u);

    // An X server of its own: the clicks and typing of this test must not
    // land in windows that other test programs show at the same time.
    QString error;
    const auto server = daderuz::test::OwnXServer::start({}, &error);
    ASSERT_TRUE(server) << error.toStdString();
    const auto onOwnDisplay = server->useInThisProcess();

    QTemporaryDir home;
    QDir().mkpath(home.filePath(QStringLiteral("run")));
    QFile::setPermissions(home.filePath(QStringLiteral("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const quint16 port = freePort();
    auto script = std::make_unique<RunScript>(home, port);

    const auto loginWindow = [&]() -> std::optional<std::pair<std::string, QRect>> {
        for (const auto& window : script->windows())
            if (window.second.size() == QSize(300, 500))
                return window;
        return std::nullopt;
    };
    ASSERT_TRUE(waitFor([&] { return loginWindow().has_value(); })) << script->output().toStdString();
    EXPECT_TRUE(waitFor([&] {
        return script->output().contains(
            QStringLiteral("run: Daderuz signs in against the local account service at http://127.0.0.1:%1").arg(port));
    })) << script->output().toStdString();

    // Other test programs may show windows on the same X server: the login
    // window is raised before each click.
    const auto click = [&](const char* control) {
        const auto window = loginWindow();
        ASSERT_TRUE(window) << "the login window is gone before " << control;
        const QPoint p = window->second.topLeft() + controls.at(control);
        run("xdotool windowraise " + window->first + " mousemove " + std::to_string(p.x()) + " " +
            std::to_string(p.y()) + " click 1");
        waitFor([] { return false; }, 300);
    };
    const auto type = [&](const QString& text) {
        run("xdotool type --delay 20 " + text.toStdString());
        waitFor([] { return false; }, 200);
    };

    click("phoneButton");
    click("phoneField");
    type(QStringLiteral("13800138000"));
    click("sendCodeButton");
    const QString serviceLog = home.filePath(QStringLiteral(".local/state/daderuz-account-service/service.log"));
    static const QRegularExpression codeLine(QStringLiteral("SMS code for 138\\*\\*\\*\\*8000: (\\d{6})"));
    QString code;
    ASSERT_TRUE(waitFor([&] {
        const auto m = codeLine.match(readFile(serviceLog));
        code = m.captured(1);
        return m.hasMatch();
    })) << script->output().toStdString();
    EXPECT_TRUE(waitFor([&] { return script->output().contains(QStringLiteral("SMS code for 138****8000: ") + code); }))
        << "printed in the terminal too";
    click("codeField");
    type(code);
    click("loginButton");

    // The main window (340 × 650) replaces the login window.
    EXPECT_TRUE(waitFor([&] { return script->windowSizes() == QStringList{QStringLiteral("340x650")}; }))
        << script->windowSizes().join(QLatin1Char(',')).toStdString() << "\n" << script->output().toStdString();

    // Ending the script ends the application and the service.
    const QString service = script->child("daderuz-account"); // the kernel keeps 15 characters of the name
    ASSERT_FALSE(service.isEmpty());
    ASSERT_TRUE(script->stop());
    EXPECT_TRUE(waitFor([&] { return !QFile::exists(QStringLiteral("/proc/") + service); }));
    EXPECT_FALSE(script->output().contains(QStringLiteral("13800138000"))) << script->output().toStdString();

    // The next run checks the stored login with the service and goes straight to the main window.
    script = std::make_unique<RunScript>(home, port);
    EXPECT_TRUE(waitFor([&] { return script->windowSizes() == QStringList{QStringLiteral("340x650")}; }))
        << script->windowSizes().join(QLatin1Char(',')).toStdString() << "\n" << script->output().toStdString();

    // A second run while this one runs hands over to the running Daderuz
    // and ends: no second service, no word of a taken port.
    const auto services = [&] {
        std::string pids;
        // "[d]": the pattern does not match the shell that runs pgrep.
        run("pgrep -f -- " + daderuz::test::quoted("[d]aderuz-account-service .*" + serviceLog.toStdString()), &pids);
        return QString::fromStdString(pids).split(QLatin1Char('\n'), Qt::SkipEmptyParts).size();
    };
    ASSERT_EQ(services(), 1);
    const QString firstApp = script->child("daderuz");
    ASSERT_FALSE(firstApp.isEmpty());
    RunScript second(home, port);
    ASSERT_TRUE(second.finished(daderuz::test::kRigReadyLimitMs)) << second.output().toStdString();
    EXPECT_EQ(second.exitCode(), 0) << second.output().toStdString();
    EXPECT_FALSE(second.output().contains(QStringLiteral("taken"))) << second.output().toStdString();
    EXPECT_TRUE(second.output().contains(QStringLiteral("http://127.0.0.1:%1").arg(port))) << second.output().toStdString();
    EXPECT_EQ(services(), 1);
    EXPECT_EQ(script->child("daderuz"), firstApp) << "the first one runs on";
    EXPECT_TRUE(script->windowSizes() == QStringList{QStringLiteral("340x650")})
        << script->windowSizes().join(QLatin1Char(',')).toStdString();
}

} // namespace
