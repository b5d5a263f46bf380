// dz_update_probe: installs an update for real, as the application does, and
// restarts into it through the relaunch helper. It checks the feed named by
// DZ_FEED_URL (trusting the certificate in DZ_CA_FILE), presses "Install Now"
// and then "Restart Now" in the update window, and quits; the program of the
// folder DZ_INSTALL_FOLDER starts once this process has exited.
// Exit status 0 when it quit after the restart was prepared, 3 on time-out.
#include "platform/update/FeedUpdater.h"
#include "project/LanguageManager.h"
#include "project/ProjectArchive.h"
#include "shell/Relauncher.h"
#include "shell/UpdateController.h"
#include "ui/update/UpdateNotificationWindow.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>

using namespace daderuz;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    project::LanguageManager::shared().setSelectedLanguage(project::AppLanguage::english);
    shell::CustomUserDriver::setWindowFactory([] { return std::make_unique<ui::UpdateNotificationWindow>(); });
    shell::UpdateController controller([](shell::CustomUserDriver& driver) {
        platform::update::FeedUpdater::Options o;
        o.feedUrl = QUrl(qEnvironmentVariable("DZ_FEED_URL"));
        o.publicKey = QByteArray::fromBase64(qgetenv("DZ_PUBLIC_KEY"));
        o.currentVersion = QStringLiteral("1.0.0");
        o.installFolder = qEnvironmentVariable("DZ_INSTALL_FOLDER").toStdString();
        o.executable = QStringLiteral("daderuz");
        o.unpack = [](const std::filesystem::path& a, const std::filesystem::path& f) {
            return project::ProjectArchive::unpack(a, f);
        };
        o.relaunch = [](const QString& program, const QStringList& arguments) { return shell::relaunch(program, arguments); };
        o.quit = [] { QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection); };
        o.extraCaCertificates = QSslCertificate::fromPath(qEnvironmentVariable("DZ_CA_FILE"));
        return std::make_unique<platform::update::FeedUpdater>(std::move(o), driver);
    });
    controller.checkForUpdates();

    // Press the buttons as a user would, each once.
    QStringList pressed;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        auto* window = dynamic_cast<ui::UpdateNotificationWindow*>(controller.userDriver().notificationWindow());
        if (!window)
            return;
        for (QPushButton* button : window->buttons())
            for (const QString& title : {QStringLiteral("Install Now"), QStringLiteral("Restart Now")})
                if (button->text() == title && button->isVisible() && !pressed.contains(title)) {
                    pressed << title;
                    button->click();
                    return;
                }
    });
    user.start(20);
    QTimer::singleShot(20000, [] { QCoreApplication::exit(3); });
    return QApplication::exec();
}
