// Messages for the user on an X server where no tray host runs: the
// recording's warnings, a refused start and the recovery notice cannot be
// balloons there, so each is a message window of its own, its outside texts
// (file names, reasons) plain. (TrayTest shows them as balloons under a tray.)
#include "app/MenuManager.h"
#include "app/RecordingHost.h"
#include "app/UserMessage.h"
#include "base/EventPump.h"
#include "project/LanguageManager.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QWindow>
#include <gtest/gtest.h>

#include <functional>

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

} // namespace
