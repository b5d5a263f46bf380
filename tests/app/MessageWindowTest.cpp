// Messages for the user on an X server where no tray host runs: the
// recording's warnings, a refused start and the recovery notice cannot be
// balloons there, so each is a message window of its own, its outside texts
// (file names, reasons) plain. (TrayTest shows them as balloons under a tray.)
#include "app/MenuManager.h"
#include "app/RecordingHost.h"
#include "app/UserMessage.h"
#include "app/AppDelegate.h"
#include "project/ProjectManager.h"
#include "shell/WindowManager.h"
#include "support/MediaCheck.h"
#include "base/EventPump.h"
#include "project/LanguageManager.h"
#include "support/OwnXServer.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QSystemTrayIcon>
#include <QWindow>
#include <gtest/gtest.h>

#include <functional>
#include <string_view>

namespace {

using daderuz::test::pumpUntil;
namespace app = daderuz::app;

QString text(const char* key) { return daderuz::project::localized(QString::fromLatin1(key)); }

QList<QMessageBox*> messageWindows()
{
    QList<QMessageBox*> found;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            found << box;
    return found;
}

// Markup in a file name and a reason, as outside texts may carry it.
const QString kOutside = QStringLiteral("<b>Big</b> <a href=\"x\">disk</a> /home/u/<i>Demo</i>.vorx");

TEST(MessageWindow, WithoutATrayEveryWarningAndTheRecoveryNoticeIsAWindowOfItsOwn)
{
    DZ_REQUIRE_RIG(daderuz::test::haveXServer(), "X server");
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()) << "runs where no tray host runs";
    // The status item exists, as in every launch that is not from an archive.
    app::MenuManager::shared().setupApplicationMenu();

    app::RecordingHost host;
    const auto warn = [&host](const char* key) {
        return [&host, key] { host.showWarning(text("recording_warning_title"), text(key) + QStringLiteral("\n") + kOutside); };
    };
    const struct {
        const char* what;
        std::function<void()> tell;
        QString expected; // the message's first line
    } cases[] = {
        {"a movie without a picture", warn("recording_empty"), text("recording_empty")},
        {"a write failure", warn("recording_write_failed"), text("recording_write_failed")},
        {"a full disk", warn("recording_disk_full"), text("recording_disk_full")},
        {"a stopped stream", warn("recording_stream_stopped"), text("recording_stream_stopped")},
        {"a source left out", warn("camera_not_recorded"), text("camera_not_recorded")},
        {"a refused start", [&] { host.recordingFailed(daderuz::base::Error{"RecordEngine", 3, kOutside.toStdString()}); },
         text("recording_start_failed")},
        {"the recovery notice", [] { (void)app::tellRecovered(kOutside); }, text("recording_recovered")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(messageWindows().isEmpty());
        c.tell();
        ASSERT_TRUE(pumpUntil([] { return messageWindows().size() == 1; }));
        QMessageBox* box = messageWindows().front();
        EXPECT_EQ(box->windowTitle(), text("recording_warning_title"));
        EXPECT_EQ(box->text(), c.expected + QStringLiteral("\n") + kOutside);
        EXPECT_NE(box->windowModality(), Qt::ApplicationModal) << "blocks no other window";
        EXPECT_TRUE(pumpUntil([box] { return box->windowHandle() && box->windowHandle()->isExposed(); }))
            << "on the screen";
        for (QLabel* label : box->findChildren<QLabel*>()) {
            if (label->text().contains(kOutside)) {
                EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
            }
        }
        const QPointer<QMessageBox> dismissed(box);
        box->accept();
        EXPECT_TRUE(pumpUntil([&] { return dismissed.isNull(); })) << "deleted when dismissed";
    }
}

// A recording an earlier run left unstopped, for the next launch to recover.
void leaveRecordingBehind()
{
    daderuz::project::ProjectManager earlier(daderuz::project::ProjectManager::Options::standard());
    const auto folder = earlier.setupNewProject();
    ASSERT_TRUE(folder);
    earlier.markRecordingUnderWay(*folder);
    ASSERT_EQ(daderuz::test::run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=320x200:r=30 -t 1 -c:v libx264 "
                                 "-preset ultrafast -pix_fmt yuv420p " +
                                 daderuz::test::quoted(*folder / "recorded_output.mp4")),
              0);
    ASSERT_TRUE(earlier.updateRecordMetaData(*folder, {320, 200}, 1, daderuz::project::StreamType::screen));
} // its lock goes with it, as with its process

// Where no window manager runs, nobody but the program gives a window the
// keyboard. At launch the notice of a recovered recording comes up with it,
// whether the start window (here the login window, which asks the user too)
// opens before the recording is recovered or after: Return dismisses the
// notice wherever the pointer is, and the keyboard goes on to the login
// window. Runs on a display of its own, without and with a window manager.
TEST(MessageWindowOwnDisplay, AtLaunchTheRecoveryNoticeTakesTheKeyboardSoThatReturnDismissesIt)
{
    if (!daderuz::test::OwnXServer::runningOnOwnDisplay())
        GTEST_SKIP() << "runs in a child of MessageWindow";
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    // No account service answers: the login window shows, and why no code.
    const auto service = daderuz::test::setEnvForScope("DADERUZ_ACCOUNT_SERVICE_URL", QStringLiteral("http://127.0.0.1:9"));
    auto& windows = daderuz::shell::WindowManager::shared();
    const auto notice = [] {
        const QList<QMessageBox*> shown = messageWindows();
        return shown.isEmpty() ? nullptr : shown.front();
    };
    for (const int tokenCheckMs : {3000, 0}) {
        SCOPED_TRACE(tokenCheckMs ? "the start window opens after the recovery" : "the start window opens first");
        ASSERT_NO_FATAL_FAILURE(leaveRecordingBehind());
        {
            app::AppDelegate delegate;
            delegate.setTokenValidator([tokenCheckMs](std::function<void(bool)> done) {
                QTimer::singleShot(tokenCheckMs, qApp, [done] { done(false); });
            });
            delegate.applicationDidFinishLaunching();
            QWidget* login = nullptr;
            ASSERT_TRUE(pumpUntil([&] {
                login = windows.window(QStringLiteral("login"));
                return notice() && notice()->windowHandle() && notice()->windowHandle()->isExposed() && login &&
                       login->windowHandle() && login->windowHandle()->isExposed();
            }, 60000));
            // The pointer rests away from both windows.
            daderuz::test::run("xdotool mousemove 5 1075");
            pumpUntil([] { return false; }, 500);
            daderuz::test::run("xdotool key Return");
            EXPECT_TRUE(pumpUntil([&] { return !notice(); }, 5000)) << "Return did not reach the notice";
            EXPECT_TRUE(pumpUntil([&] { return QApplication::activeWindow() == login; }, 5000))
                << "the keyboard goes on to the login window";
            windows.closeWindow(QStringLiteral("login"));
            for (QMessageBox* box : messageWindows())
                delete box;
        }
        pumpUntil([] { return false; }, 200);
    }
}

TEST(MessageWindow, TheRecoveryNoticeTakesTheKeyboardWithAndWithoutAWindowManager)
{
    if (daderuz::test::OwnXServer::runningOnOwnDisplay())
        GTEST_SKIP();
    DZ_REQUIRE_RIG(daderuz::test::haveXServer(), "X server");
    daderuz::test::OwnXServer::expectPassingOnOwnDisplays(QStringLiteral("MessageWindowOwnDisplay.*"), 1);
}

} // namespace
