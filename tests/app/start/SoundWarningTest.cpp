// Both sound tracks missing at the start of a recording started from the main
// window (the sound server held with SIGSTOP from before the press, or gone):
// the user is told of each of them, every line in the interface's language,
// and no notice takes the keyboard from the window the user works in. The
// cases differ by rig only: a notification service of the test's own on the
// session bus (the notices go there), a tray and no service (the status
// item's balloon names both), or neither and no window manager, with a window
// of another program holding the keyboard (one window lists both and leaves
// the keyboard where it is). Each runs in a child on an X server, a sound
// server and a session bus of its own (SoundWarningRigs).
#include "app/AppDelegate.h"
#include "app/MenuManager.h"
#include "app/UserMessage.h"
#include "base/SettingsKeys.h"
#include "project/LanguageManager.h"
#include "record/AudioManager.h"
#include "record/RecordEngine.h"
#include "shell/WindowIdentifiers.h"
#include "shell/WindowManager.h"
#include "support/FakeAccountService.h"
#include "support/OwnSoundServer.h"
#include "support/RecordingDriver.h"
#include "support/SignedInUser.h"
#include "support/TestEnv.h"
#include "ui/recording/ContentView.h"
#include "ui/recording/RecordButton.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QWindow>
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <map>
#include <optional>
#include <memory>
#include <vector>

namespace {

using namespace daderuz;

enum class Way { service, balloon, window };

struct WarningRig {
    const char* name;
    Way way;
    bool noServer; // the sound server is gone before the press; else held
};

const WarningRig kRigs[] = {
    {"HeldServerToTheNotificationService", Way::service, false},
    {"NoServerToTheNotificationService", Way::service, true},
    {"HeldServerInTheTraysBalloon", Way::balloon, false},
    {"NoServerInTheTraysBalloon", Way::balloon, true},
    {"HeldServerInAWindowThatLeavesTheKeyboard", Way::window, false},
    {"NoServerInAWindowThatLeavesTheKeyboard", Way::window, true},
};

const char* kNotifications = "org.freedesktop.Notifications";

// A notification service of the test's own on the session bus, on a
// connection of its own (so the application reaches it through the bus):
// keeps what each notice standing shows.
class NotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    bool start()
    {
        m_bus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("testNotificationService")));
        return m_bus->isConnected() &&
               m_bus->registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                     QDBusConnection::ExportAllSlots) &&
               m_bus->registerService(QString::fromLatin1(kNotifications));
    }
    ~NotificationService() override
    {
        if (!m_bus)
            return;
        m_bus->unregisterService(QString::fromLatin1(kNotifications));
        m_bus.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("testNotificationService"));
    }

    // The body of each notice standing, by id.
    std::map<uint, QString> shown;
    int notifyCalls = 0;
    bool readsMarkup = false;

    // Takes a notice down, as when it expires or the user dismisses it.
    void takeDown(uint id)
    {
        shown.erase(id);
        QDBusMessage closed = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                         QString::fromLatin1(kNotifications),
                                                         QStringLiteral("NotificationClosed"));
        closed << id << 1u;
        m_bus->send(closed);
    }

public slots:
    QStringList GetCapabilities()
    {
        return readsMarkup ? QStringList{QStringLiteral("body"), QStringLiteral("body-markup")}
                           : QStringList{QStringLiteral("body")};
    }
    uint Notify(const QString&, uint replaces, const QString&, const QString&, const QString& body,
                const QStringList&, const QVariantMap&, int)
    {
        ++notifyCalls;
        const uint id = replaces && shown.contains(replaces) ? replaces : ++m_lastId;
        shown[id] = body;
        return id;
    }
    void CloseNotification(uint id) { takeDown(id); }
    // Connected on the application's connection: it has heard of a notice taken down.
    void heardClosed(uint, uint) { ++closedHeard; }

public:
    int closedHeard = 0;

private:
    std::unique_ptr<QDBusConnection> m_bus;
    uint m_lastId = 0;
};

// The balloon Qt shows beside the status item, while it is shown.
QWidget* balloon()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && QLatin1String(w->metaObject()->className()) == QLatin1String("QBalloonTip"))
            return w;
    return nullptr;
}

// The message boxes shown.
QList<QMessageBox*> messageWindows()
{
    const QWidgetList all = QApplication::topLevelWidgets();
    QList<QMessageBox*> shown;
    std::ranges::for_each(all, [&](QWidget* w) {
        if (w->isVisible() && qobject_cast<QMessageBox*>(w))
            shown.append(static_cast<QMessageBox*>(w));
    });
    return shown;
}

// The paragraphs (one message each) the user is shown, by the rig's way.
QStringList toldMessages(Way way, const NotificationService& service)
{
    QStringList texts;
    switch (way) {
    case Way::service:
        for (const auto& [id, body] : service.shown)
            texts << body;
        break;
    case Way::balloon:
        if (QWidget* shown = balloon())
            for (QLabel* label : shown->findChildren<QLabel*>())
                texts << label->text();
        break;
    case Way::window:
        for (QMessageBox* box : messageWindows())
            texts << box->text();
        break;
    }
    QStringList messages;
    for (const QString& text : texts)
        messages << text.split(QStringLiteral("\n\n"));
    return messages;
}

// The warning of `source` missing, in the interface's language, told at
// the start's bound (3 s) with its reason in the same language: no server
// took the connection (the server `gone`), else it did not answer or gave no
// sound.
bool isToldMissing(const QString& message, const char* source, bool gone)
{
    const QString first = project::localized(QString::fromLatin1(source));
    const std::vector<const char*> reasons = gone ? std::vector{"sound_reason_no_server"}
                                                  : std::vector{"sound_reason_no_answer", "sound_reason_no_sound"};
    for (const char* reason : reasons)
        if (message == first + QStringLiteral("\n") + project::localized(QString::fromLatin1(reason)).arg(3))
            return true;
    return false;
}

bool bothTold(const QStringList& messages, bool gone)
{
    const auto told = [&](const char* source) {
        return std::any_of(messages.begin(), messages.end(),
                           [&](const QString& m) { return isToldMissing(m, source, gone); });
    };
    return told("system_audio_not_recorded") && told("microphone_not_recorded");
}

// The X window holding the keyboard.
std::string keyboardWindow()
{
    std::string out;
    test::run("xdotool getwindowfocus", &out);
    return out.substr(0, out.find('\n'));
}

// Which window of ours has the X window `id`.
std::string ourWindowNamed(const std::string& id)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->internalWinId() && std::to_string(w->internalWinId()) == id)
            return std::string(w->metaObject()->className()) + " " + w->objectName().toStdString();
    return "none of ours";
}

class SoundWarning : public ::testing::TestWithParam<WarningRig> {
protected:
    void SetUp() override
    {
        if (!test::OwnXServer::runningOnOwnDisplay())
            GTEST_SKIP() << "runs on servers of its own (SoundWarningRigs)";
        // The rig's microphone: "mic", the sound of the sink "micsrc".
        for (const char* module : {"module-null-sink sink_name=micsrc",
                                   "module-remap-source source_name=mic master=micsrc.monitor"})
            ASSERT_GE(test::OwnSoundServer::loadModule(module), 0) << module;
    }
    void TearDown() override
    {
        if (m_held)
            ::kill(*m_held, SIGCONT);
        test::cancelRecordingAndCloseWindows();
        for (QProcess* p : {&m_tray, &m_typist}) {
            p->kill();
            p->waitForFinished();
        }
    }

    std::optional<pid_t> m_held; // the sound server, while held
    QProcess m_tray;
    QProcess m_typist; // another program's window, where the user types
};

TEST_P(SoundWarning, BothTracksMissingAtTheStartAreToldInTheInterfacesLanguageWithoutTakingTheKeyboard)
{
    const WarningRig& rig = GetParam();
    NotificationService service;
    if (rig.way == Way::service) {
        ASSERT_TRUE(service.start()) << "the test's notification service on the session bus";
    } else if (rig.way == Way::balloon) {
        m_tray.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("top"),
                                                QStringLiteral("--align"), QStringLiteral("right")});
        ASSERT_TRUE(test::pumpUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 20000)) << "trayer";
    }
    ASSERT_EQ(QSystemTrayIcon::isSystemTrayAvailable(), rig.way == Way::balloon);

    test::FakeAccountService account;
    const auto serviceUrl = test::setEnvForScope("DADERUZ_ACCOUNT_SERVICE_URL", account.origin());
    ASSERT_TRUE(test::storeSignedInUser(account)); // the start routing opens the main window
    base::registerLaunchDefaults();
    // The microphone and the system audio, chosen as in the settings.
    auto& audio = record::AudioManager::shared();
    std::optional<bool> micChosen;
    ASSERT_TRUE(test::pumpUntil([&] {
        if (audio.isLoaded() && !micChosen) {
            micChosen = false;
            audio.selectMicrophone(record::AudioDevice{QStringLiteral("mic"), QStringLiteral("mic")},
                                   [&] { micChosen = true; });
        }
        return micChosen.value_or(false);
    }, 60000)) << "the rig's microphone chosen";
    audio.setSystemAudioEnabled(true);

    app::AppDelegate delegate;
    app::MenuManager::shared().setupApplicationMenu(); // the status item, as in every launch
    test::MovingScreen screen;
    ASSERT_TRUE(screen.start({QStringLiteral("--no-audio")}));
    delegate.showStartWindow();
    QWidget* main = nullptr;
    ASSERT_TRUE(test::pumpUntil([&] {
        main = shell::WindowManager::shared().window(QString::fromLatin1(shell::windows::kMain));
        return main && main->windowHandle() && main->windowHandle()->isExposed();
    }));
    ui::RecordButton* button = main->findChild<ui::ContentView*>()->startButton();
    ASSERT_TRUE(test::pumpUntil([&] { return button->isEnabled(); })) << "a display is selected";
    test::pumpFor(300);
    const QPoint at = button->mapToGlobal(button->rect().center());

    std::string typist;
    if (rig.way == Way::window) {
        // Another program's window, away from ours, where the user types.
        m_typist.start(QStringLiteral("xev"), {QStringLiteral("-geometry"), QStringLiteral("300x200+1600+850")});
        ASSERT_TRUE(test::pumpUntil([&] {
            const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Outer window is (0x[0-9a-f]+)"))
                                                  .match(QString::fromLatin1(m_typist.readAllStandardOutput()));
            if (m.hasMatch())
                typist = std::to_string(m.captured(1).toULongLong(nullptr, 16));
            return !typist.empty();
        }));
    }

    // The sound server is gone, or stands still, from before the press.
    if (rig.noServer) {
        ASSERT_TRUE(test::OwnSoundServer::killInUse());
    } else {
        const auto server = test::OwnSoundServer::processIdInUse();
        ASSERT_TRUE(server) << "no sound server of our own to hold";
        m_held = static_cast<pid_t>(*server);
        ASSERT_EQ(::kill(*m_held, SIGSTOP), 0);
    }
    ASSERT_EQ(test::run("xdotool mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " click 1"), 0);
    auto& engine = record::RecordEngine::shared();
    ASSERT_TRUE(test::pumpUntil([&] { return engine.isRecording(); }, 20000)) << "the press started a recording";
    if (rig.way == Way::window) {
        // Once the recording runs (the press made our control bar the key
        // window), the user goes back to typing in that window.
        test::pumpFor(500);
        ASSERT_EQ(test::run("xdotool windowfocus --sync " + typist), 0);
        ASSERT_EQ(keyboardWindow(), typist);
    }
    // Both missing at the bound (3 s after the press, held or gone); what
    // came with them or just after it shows then too.
    const bool told = test::pumpUntil([&] { return bothTold(toldMessages(rig.way, service), rig.noServer); }, 20000);
    test::pumpFor(1000);
    const QStringList messages = toldMessages(rig.way, service);
    EXPECT_TRUE(told && bothTold(messages, rig.noServer)) << "told: " << messages.join(QStringLiteral(" | ")).toStdString();
    for (const QString& m : messages)
        EXPECT_FALSE(m.contains(QStringLiteral("sound server"))) << "a line not in the interface's language: "
                                                                 << m.toStdString();
    EXPECT_EQ(messageWindows().size(), rig.way == Way::window ? 1 : 0) << "one window lists them, where one does";
    if (rig.way == Way::window) {
        EXPECT_EQ(keyboardWindow(), typist) << "a window of ours took the keyboard from the user's window: "
                                            << ourWindowNamed(keyboardWindow());
        for (QMessageBox* box : messageWindows()) {
            EXPECT_TRUE(box->windowHandle() && box->windowHandle()->isExposed()) << "on the screen";
            EXPECT_NE(QApplication::activeWindow(), box);
        }
        // Read and dismissed with a click: the keyboard stays with the user's window.
        if (messageWindows().size() == 1) {
            QAbstractButton* ok = messageWindows().front()->buttons().value(0);
            ASSERT_NE(ok, nullptr);
            const QPoint centre = ok->mapToGlobal(ok->rect().center());
            ASSERT_EQ(test::run("xdotool mousemove " + std::to_string(centre.x()) + " " +
                                std::to_string(centre.y()) + " click 1"),
                      0);
            EXPECT_TRUE(test::pumpUntil([] { return messageWindows().isEmpty(); })) << "dismissed";
            test::pumpFor(500);
            EXPECT_EQ(keyboardWindow(), typist) << "closing the notice handed the keyboard to "
                                                << ourWindowNamed(keyboardWindow());
        }
    }
    EXPECT_TRUE(engine.isRecording()) << "the recording runs on";
}

INSTANTIATE_TEST_SUITE_P(Rigs, SoundWarning, ::testing::ValuesIn(kRigs),
                         [](const ::testing::TestParamInfo<WarningRig>& info) { return std::string(info.param.name); });

// A session bus of the test's own, from which nothing is started on demand
// (no notification service, no secret service): the child's services are
// only those it starts.
class OwnSessionBus {
public:
    bool start()
    {
        if (!m_folder.isValid())
            return false;
        const QString config = m_folder.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>\n"
                   "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                   "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        file.close();
        m_daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config,
                                                      QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!m_daemon.waitForStarted(test::kRigReadyLimitMs))
            return false;
        QElapsedTimer waited;
        waited.start();
        while (!m_daemon.canReadLine() && waited.elapsed() < test::kRigReadyLimitMs)
            m_daemon.waitForReadyRead(500);
        m_address = QString::fromLatin1(m_daemon.readLine()).trimmed();
        return !m_address.isEmpty();
    }
    ~OwnSessionBus()
    {
        m_daemon.kill();
        m_daemon.waitForFinished();
    }
    [[nodiscard]] const QString& address() const { return m_address; }

private:
    QTemporaryDir m_folder;
    QProcess m_daemon;
    QString m_address;
};

// Runs the tests matching `filter` in a child on servers and a session bus of
// their own.
void expectPassingOnOwnBus(const QString& filter)
{
    OwnSessionBus bus;
    DZ_REQUIRE_RIG(bus.start(), "dbus-daemon");
    const auto address = test::setEnvForScope("DBUS_SESSION_BUS_ADDRESS", bus.address());
    test::expectPassingOnOwnServers(filter);
}

class SoundWarningRigs : public ::testing::TestWithParam<WarningRig> {};

TEST_P(SoundWarningRigs, PassOnServersOfTheirOwn)
{
    if (test::OwnXServer::runningOnOwnDisplay())
        GTEST_SKIP();
    expectPassingOnOwnBus(QStringLiteral("Rigs/SoundWarning.*/") + QString::fromLatin1(GetParam().name));
}

// The notices of the notification service: messages that come together are
// one notice, one that comes while it stands takes its place with all of
// them, one after it was taken down opens a new one; their text is plain
// where the service reads markup.
TEST(SoundWarningOwnBus, MessagesThatComeTogetherAreOneNoticeOfPlainText)
{
    if (!test::OwnXServer::runningOnOwnDisplay())
        GTEST_SKIP() << "runs on a session bus of its own (SoundWarningRigs.NoticesOfTheNotificationService)";
    NotificationService service;
    ASSERT_TRUE(service.start());
    service.readsMarkup = true;
    const QString title = project::localized(QStringLiteral("recording_warning_title"));
    const QString outside = QStringLiteral("<b>Big</b> & /home/u/<i>Demo</i>.vorx");
    const auto tell = [&](const QString& text) {
        EXPECT_EQ(app::tellUser(app::MessageKind::warning, title, text), nullptr) << "no window of ours";
    };
    const auto bodies = [&] {
        QStringList all;
        for (const auto& [id, body] : service.shown)
            all << body;
        return all;
    };

    tell(QStringLiteral("one ") + outside);
    tell(QStringLiteral("two"));
    const QString both = (QStringLiteral("one ") + outside + QStringLiteral("\n\ntwo")).toHtmlEscaped();
    ASSERT_TRUE(test::pumpUntil([&] { return bodies() == QStringList{both}; })) << bodies().join(QStringLiteral(" | ")).toStdString();
    test::pumpFor(2 * app::kTogetherMs);
    EXPECT_EQ(service.notifyCalls, 1) << "told together, in one notice";

    tell(QStringLiteral("three"));
    ASSERT_TRUE(test::pumpUntil([&] { return bodies() == QStringList{both + QStringLiteral("\n\nthree")}; }))
        << "the notice standing names every message: " << bodies().join(QStringLiteral(" | ")).toStdString();

    ASSERT_TRUE(QDBusConnection::sessionBus().connect(
        QString(), QStringLiteral("/org/freedesktop/Notifications"), QString::fromLatin1(kNotifications),
        QStringLiteral("NotificationClosed"), &service, SLOT(heardClosed(uint, uint))));
    service.takeDown(service.shown.begin()->first);
    ASSERT_TRUE(test::pumpUntil([&] { return service.closedHeard > 0; })) << "the application hears of it";
    tell(QStringLiteral("four"));
    ASSERT_TRUE(test::pumpUntil([&] { return bodies() == QStringList{QStringLiteral("four")}; }))
        << "after the notice was taken down, a new one: " << bodies().join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(messageWindows().isEmpty());
}

TEST(SoundWarningRigs, NoticesOfTheNotificationService)
{
    if (test::OwnXServer::runningOnOwnDisplay())
        GTEST_SKIP();
    expectPassingOnOwnBus(QStringLiteral("SoundWarningOwnBus.*"));
}

INSTANTIATE_TEST_SUITE_P(Rigs, SoundWarningRigs, ::testing::ValuesIn(kRigs),
                         [](const ::testing::TestParamInfo<WarningRig>& info) { return std::string(info.param.name); });

} // namespace

#include "SoundWarningTest.moc"
