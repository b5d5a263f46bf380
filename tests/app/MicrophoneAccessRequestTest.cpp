// The microphone permission alert, from a refused microphone in the engine
// to the alert the application shows for it and its settings button; and no
// alert when the sound server is what keeps the microphone from us.
#include "app/WindowHosts.h"
#include "platform/MicrophoneAccess.h"
#include "platform/pulse/PulseMicrophoneAccess.h"
#include "project/LanguageManager.h"
#include "record/SCContext.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "base/EventPump.h"
#include "support/TestEnv.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

using namespace daderuz;
using record::AudioDevice;
using record::SCContext;

namespace {

class ScriptedMicrophoneAccess final : public platform::MicrophoneAccess {
public:
    bool granted = true;
    std::vector<std::string> asked;
    bool canRecord(const std::string& source) override
    {
        asked.push_back(source);
        return granted;
    }
};

// Runs `work` on another thread, as the recording start runs, keeping the
// main thread's events going for its hops to the main thread.
void offMainThread(const std::function<void()>& work)
{
    std::atomic<bool> done{false};
    std::thread worker([&] {
        work();
        done = true;
    });
    test::pumpUntil([&] { return done.load(); }, 60000);
    worker.join();
}

QMessageBox* openAlert()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("microphonePermissionAlert") && w->isVisible())
            return qobject_cast<QMessageBox*>(w);
    return nullptr;
}

class MicrophoneAccessRequestTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::MicrophoneAccess::setShared(access);
        app::WindowHosts::install(); // as the application does at start-up
        m_path = qgetenv("PATH");
        m_desktop = qgetenv("XDG_CURRENT_DESKTOP");
        qputenv("PATH", bin.path().toLocal8Bit());
        qunsetenv("XDG_CURRENT_DESKTOP");
    }
    void TearDown() override
    {
        platform::MicrophoneAccess::setShared(nullptr);
        qputenv("PATH", m_path);
        qputenv("XDG_CURRENT_DESKTOP", m_desktop);
        while (QMessageBox* alert = openAlert())
            alert->close();
        QApplication::processEvents();
    }

    // A stand-in settings program that leaves a mark when it runs.
    void installProgram(const QString& name)
    {
        QFile script(bin.filePath(name));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\necho \"$0 $*\" > '%1'\n").arg(bin.filePath(QStringLiteral("ran"))).toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void request(const std::optional<AudioDevice>& device)
    {
        offMainThread([&] { SCContext::requestMicrophoneAccess(device); });
        QApplication::processEvents();
    }

    std::shared_ptr<ScriptedMicrophoneAccess> access = std::make_shared<ScriptedMicrophoneAccess>();
    QTemporaryDir bin;
    QByteArray m_path, m_desktop;
};

TEST_F(MicrophoneAccessRequestTest, NoMicrophoneAsksNothingAndGrantedAccessShowsNothing)
{
    request(std::nullopt);
    EXPECT_TRUE(access->asked.empty());
    request(AudioDevice{QStringLiteral("mic"), QStringLiteral("Microphone")});
    EXPECT_EQ(access->asked, std::vector<std::string>{"mic"});
    EXPECT_FALSE(openAlert());
}

TEST_F(MicrophoneAccessRequestTest, RefusedAccessShowsTheAlertWhoseFirstButtonOpensTheSoundSettings)
{
    installProgram(QStringLiteral("pavucontrol"));
    access->granted = false;
    request(AudioDevice{QStringLiteral("mic"), QStringLiteral("Microphone")});
    ASSERT_TRUE(test::pumpUntil([] { return openAlert() != nullptr; }));
    QMessageBox* alert = openAlert();
    EXPECT_EQ(alert->icon(), QMessageBox::Warning);
    EXPECT_EQ(alert->text(), project::localized(QStringLiteral("permission_request")));
    EXPECT_EQ(alert->informativeText(),
              QStringLiteral("Daderuz") + project::localized(QStringLiteral("permission_request_message")));
    EXPECT_TRUE(alert->isModal());
    const auto buttons = alert->buttons();
    ASSERT_EQ(buttons.size(), 2);
    QAbstractButton* settings = nullptr;
    for (QAbstractButton* b : buttons)
        if (b->text() == project::localized(QStringLiteral("open_settings")))
            settings = b;
    ASSERT_TRUE(settings);
    settings->click();
    EXPECT_TRUE(test::pumpUntil([&] { return QFile::exists(bin.filePath(QStringLiteral("ran"))); }));
}

TEST_F(MicrophoneAccessRequestTest, WithoutSoundSettingsTheAlertOnlyCancels)
{
    access->granted = false;
    request(AudioDevice{QStringLiteral("mic"), QStringLiteral("Microphone")});
    ASSERT_TRUE(test::pumpUntil([] { return openAlert() != nullptr; }));
    const auto buttons = openAlert()->buttons();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons.front()->text(), project::localized(QStringLiteral("cancel")));
}

// A unix socket at `path` that takes no connection (bound, not listening:
// a server gone, or refusing), or takes them and never answers (listening,
// never accepting: a server held); its descriptor, or -1.
int fakeServerSocket(const QString& path, bool listens)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = path.toLocal8Bit();
    if (fd < 0 || static_cast<size_t>(bytes.size()) >= sizeof(address.sun_path))
        return -1;
    std::memcpy(address.sun_path, bytes.constData(), static_cast<size_t>(bytes.size()));
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        (listens && ::listen(fd, 8) != 0)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The real check, on a sound server that is not there (no socket at all: not
// started yet; a socket nobody takes connections on: gone, or refusing
// them), or that does not answer (held). The sound server is the cause, not
// a permission: no alert.
TEST_F(MicrophoneAccessRequestTest, ASoundServerThatIsNotThereOrDoesNotAnswerShowsNoPermissionAlert)
{
    platform::MicrophoneAccess::setShared(std::make_shared<platform::pulse::PulseMicrophoneAccess>());
    const QString deaf = bin.filePath(QStringLiteral("deaf"));
    const QString held = bin.filePath(QStringLiteral("held"));
    const int deafFd = fakeServerSocket(deaf, false);
    const int heldFd = fakeServerSocket(held, true);
    ASSERT_GE(deafFd, 0);
    ASSERT_GE(heldFd, 0);
    for (const QString& server : {QStringLiteral("unix:") + bin.filePath(QStringLiteral("none")),
                                  QStringLiteral("unix:") + deaf, QStringLiteral("unix:") + held}) {
        SCOPED_TRACE(server.toStdString());
        const auto pointed = test::setEnvForScope("PULSE_SERVER", server);
        request(AudioDevice{QStringLiteral("mic"), QStringLiteral("Microphone")});
        test::pumpUntil([] { return openAlert() != nullptr; }, 500);
        EXPECT_FALSE(openAlert()) << "the permission alert for a sound server that is not there";
        while (QMessageBox* alert = openAlert())
            alert->close();
    }
    ::close(deafFd);
    ::close(heldFd);
}

TEST_F(MicrophoneAccessRequestTest, TheDesktopsOwnSoundSettingsComeFirst)
{
    installProgram(QStringLiteral("pavucontrol"));
    installProgram(QStringLiteral("kcmshell5"));
    EXPECT_EQ(SCContext::soundSettingsCommand(), std::vector<QString>{QStringLiteral("pavucontrol")});
    qputenv("XDG_CURRENT_DESKTOP", "KDE");
    EXPECT_EQ(SCContext::soundSettingsCommand(),
              (std::vector<QString>{QStringLiteral("kcmshell5"), QStringLiteral("kcm_pulseaudio")}));
}

} // namespace
