// Every window of ours that asks or tells the user something comes up above
// the main window (which keeps itself above the other windows) and takes the
// focus, also when the main window maps after it: the server stacks it above
// the main window, and a click on it where the main window lies beneath
// reaches it. With and without a window manager.
#include "EditorWindowRig.h"

#include "app/UserMessage.h"
#include "platform/WindowSystem.h"
#include "shell/WindowIdentifiers.h"
#include "support/FakeAccountService.h"
#include "support/OwnXServer.h"
#include "ui/editor/ExportButtonView.h"
#include "ui/editor/ResolutionModalView.h"
#include "ui/timeline/PlaybackControls.h"
#include "ui/timeline/TimelineView.h"

#include <fmt/format.h>

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>
#include <functional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

using namespace daderuz;
using namespace daderuz::test;

namespace {

bool exposed(const QWidget* w) { return w && w->isVisible() && w->windowHandle() && w->windowHandle()->isExposed(); }

QWidget* mainWindow() { return registry().window(QString::fromLatin1(shell::windows::kMain)); }

template <class T>
T* shownTopLevel()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<T*>(w); found && found->isVisible())
            return found;
    return nullptr;
}

// The window manager's stacking of its clients, bottom to top.
std::vector<unsigned long> clientStacking()
{
    std::string out;
    run("xprop -root _NET_CLIENT_LIST_STACKING", &out);
    std::vector<unsigned long> ids;
    const std::regex hex("0x[0-9a-fA-F]+");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), hex); it != std::sregex_iterator(); ++it)
        ids.push_back(std::stoul(it->str(), nullptr, 16));
    return ids;
}

// Stacked above `lower` as the server holds it (its tree) and, where a window
// manager runs, as the manager lists its clients.
bool stackedAbove(QWidget* upper, QWidget* lower)
{
    if (!platform::WindowSystem::shared().isAbove(upper, lower))
        return false;
    if (!OwnXServer::windowManagerExpected())
        return true;
    const auto ids = clientStacking();
    const auto a = std::find(ids.begin(), ids.end(), upper->winId());
    const auto b = std::find(ids.begin(), ids.end(), lower->winId());
    return a != ids.end() && b != ids.end() && a > b;
}

// Takes every press and release of the pointer before a window sees it and
// keeps the window it was meant for: a click on a dialog answers nothing.
class PressCatcher final : public QObject {
public:
    PressCatcher() { qApp->installEventFilter(this); }
    ~PressCatcher() override { qApp->removeEventFilter(this); }

    QPointer<QWidget> pressed;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        // A press soon after the last one at the same place arrives as a
        // double click.
        const bool press = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick;
        if ((!press && type != QEvent::MouseButtonRelease) || !watched->isWidgetType())
            return false;
        if (press)
            pressed = static_cast<QWidget*>(watched)->window();
        return true;
    }
};

// Above the main window, with the focus, and a click on it where the main
// window lies beneath reaches it.
void expectOnTopOfTheMainWindow(QWidget* window)
{
    QWidget* main = mainWindow();
    ASSERT_TRUE(exposed(main));
    ASSERT_TRUE(pumpUntil([&] { return exposed(window); }));
    // Once the window manager (if any) and our restacking have had their say.
    pumpUntil([] { return false; }, 300);
    EXPECT_TRUE(pumpUntil([&] { return stackedAbove(window, main); }, 5000)) << "stacked above the main window";
    EXPECT_TRUE(pumpUntil([&] { return QApplication::activeWindow() == window; }, 5000)) << "with the focus";
    // Once a window manager has placed it. Where it stands is its owner's
    // affair (a panel of the export dialog is centred on that dialog, not on
    // the main window): the click goes where the main window lies beneath it.
    const auto overlap = [&] { return window->frameGeometry().intersected(main->frameGeometry()); };
    const auto text = [](QRect r) { return fmt::format("{}x{}+{}+{}", r.width(), r.height(), r.x(), r.y()); };
    ASSERT_TRUE(pumpUntil([&] { return overlap().width() >= 20 && overlap().height() >= 20; }, 5000))
        << "the main window (" << text(main->frameGeometry()) << ") lies beneath it ("
        << text(window->frameGeometry()) << ")";
    const QPoint centre = overlap().center();
    PressCatcher catcher;
    ASSERT_EQ(run(fmt::format("xdotool mousemove {} {} click 1", centre.x(), centre.y())), 0);
    EXPECT_TRUE(pumpUntil([&] { return catcher.pressed != nullptr; }, 5000));
    EXPECT_EQ(catcher.pressed, window) << "the click reached "
                                       << (catcher.pressed ? catcher.pressed->metaObject()->className() : "nothing");
}

} // namespace

TEST(WindowsAboveTheMainWindowOwnDisplay, EveryWindowThatAsksOrTellsComesUpAboveTheMainWindowWithTheFocus)
{
    if (!OwnXServer::runningOnOwnDisplay())
        GTEST_SKIP() << "runs on X servers of its own (WindowsAboveTheMainWindowRigs)";
    // The sealed store keeps its key in a file: no secret service to wait for.
    const auto noBus = setEnvForScope("DBUS_SESSION_BUS_ADDRESS", QStringLiteral("unix:path=/nonexistent"));
    FakeAccountService service;
    const auto serviceUrl = setEnvForScope("DADERUZ_ACCOUNT_SERVICE_URL", service.origin());

    registry().openMainWindow();
    ASSERT_TRUE(pumpUntil([] { return exposed(mainWindow()); }));
    ui::VideoEditView* editor = openEditor(newRecording());
    ASSERT_NE(editor, nullptr);
    QWidget* editorWindow = editor->window();
    auto* dialogs = dynamic_cast<ui::StandardExitDialogs*>(&editor->exitDialogs());
    ASSERT_NE(dialogs, nullptr);
    ui::ExportButtonView* exportButton = editor->timelineBand()->exportButton();
    const auto shownExportDialog = [&]() -> ui::ResolutionModalView* {
        for (auto* modal : editorWindow->findChildren<ui::ResolutionModalView*>())
            if (modal->isVisible())
                return modal;
        return nullptr;
    };
    const auto exportDialog = [&]() -> QWidget* {
        exportButton->click();
        pumpUntil([&] { return shownExportDialog() != nullptr; }, 30000);
        return shownExportDialog();
    };
    const auto loginWindow = [&]() -> QWidget* {
        exportButton->click();
        pumpUntil([] { return exposed(registry().window(QString::fromLatin1(shell::windows::kLogin))); }, 30000);
        return registry().window(QString::fromLatin1(shell::windows::kLogin));
    };
    QPointer<QMessageBox> message;
    const auto closeExportDialog = [&] {
        if (auto* modal = shownExportDialog())
            modal->reject();
    };

    const struct {
        const char* what;
        std::function<QWidget*()> open;
        std::function<void(QWidget*)> close;
        bool signedIn = false;
    } cases[] = {
        {"the exit dialog",
         [&]() -> QWidget* {
             editorWindow->close();
             pumpUntil([&] { return dialogs->exitDialog() != nullptr; });
             return dialogs->exitDialog();
         },
         [](QWidget* w) { w->findChild<QPushButton*>(QStringLiteral("cancel"))->click(); }},
        {"the archive's save panel (also where a failed save saves elsewhere)",
         [&]() -> QWidget* {
             dialogs->askArchiveLocation(editorWindow, QStringLiteral("Demo"), [](auto) {});
             return dialogs->savePanel();
         },
         [](QWidget* w) { static_cast<QDialog*>(w)->reject(); }},
        {"the save failure",
         [&]() -> QWidget* {
             dialogs->showSaveFailure(editorWindow, QStringLiteral("No space left on device"), [](auto) {});
             return dialogs->failureMessage();
         },
         [](QWidget* w) { w->findChild<QPushButton*>(QStringLiteral("cancel"))->click(); }},
        {"an alert of the timeline",
         [&]() -> QWidget* {
             editor->timelineBand()->deleteButton()->click();
             return editor->timelineBand()->deleteConfirmation();
         },
         [](QWidget* w) { static_cast<QDialog*>(w)->reject(); }},
        {"the login window an export opens", loginWindow, [](QWidget* w) { w->close(); }},
        {"the login window shown again, over a message",
         [&]() -> QWidget* {
             message =
                 app::tellUser(app::MessageKind::warning, QStringLiteral("Recording"), QStringLiteral("Disk full"));
             pumpUntil([&] { return exposed(message); });
             return loginWindow();
         },
         [&](QWidget* w) {
             w->close();
             message->accept();
         }},
        {"the export dialog", exportDialog, [&](QWidget*) { closeExportDialog(); }, true},
        {"the export's save panel",
         [&]() -> QWidget* {
             auto* modal = static_cast<ui::ResolutionModalView*>(exportDialog());
             if (!modal)
                 return nullptr;
             modal->exportButton()->click();
             pumpUntil([] { return shownTopLevel<QFileDialog>() != nullptr; });
             return shownTopLevel<QFileDialog>();
         },
         [&](QWidget* w) {
             static_cast<QDialog*>(w)->reject();
             closeExportDialog();
         },
         true},
        {"a recording's warning",
         [] {
             return app::tellUser(app::MessageKind::warning, QStringLiteral("Recording"), QStringLiteral("Disk full"));
         },
         [](QWidget* w) { static_cast<QDialog*>(w)->accept(); }},
        {"the recovery notice",
         [] { return app::tellRecovered(QStringLiteral("/home/u/Videos/Demo (recovered).vorx")); },
         [](QWidget* w) { static_cast<QDialog*>(w)->accept(); }},
    };
    bool signedIn = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.signedIn && !std::exchange(signedIn, true)) {
            ASSERT_NO_FATAL_FAILURE(signInForExport(service));
        }
        QPointer<QWidget> window = c.open();
        ASSERT_TRUE(window);
        expectOnTopOfTheMainWindow(window);
        c.close(window);
        ASSERT_TRUE(pumpUntil([&] { return !window || !window->isVisible(); }));
    }
    closeAllWindows();
}

// Without a tray the notice of a recovered recording shows at launch, and
// the main window maps after it: first in a program that has shown no other
// window yet, then again once the main window was there and went.
TEST(WindowsAboveTheMainWindowOwnDisplay, TheRecoveryNoticeStaysAboveTheMainWindowThatMapsAfterIt)
{
    if (!OwnXServer::runningOnOwnDisplay())
        GTEST_SKIP() << "runs on X servers of its own (WindowsAboveTheMainWindowRigs)";
    for (const char* round : {"the first window of the program", "after the main window closed"}) {
        SCOPED_TRACE(round);
        QPointer<QWidget> notice = app::tellRecovered(QStringLiteral("/home/u/Videos/Demo (recovered).vorx"));
        ASSERT_TRUE(notice);
        ASSERT_TRUE(pumpUntil([&] { return exposed(notice); }));
        registry().openMainWindow();
        ASSERT_TRUE(pumpUntil([] { return exposed(mainWindow()); }));
        expectOnTopOfTheMainWindow(notice);
        static_cast<QDialog*>(notice.data())->accept();
        registry().closeWindow(QString::fromLatin1(shell::windows::kMain));
        ASSERT_TRUE(pumpUntil([] { return !mainWindow() && !shownTopLevel<QMessageBox>(); }));
    }
}

TEST(WindowsAboveTheMainWindowRigs, PassWithoutAndWithAWindowManager)
{
    DZ_REQUIRE_RIG(haveXServer(), "X server");
    if (OwnXServer::runningOnOwnDisplay())
        GTEST_SKIP();
    // Each in a program of its own: the notice comes before any other window.
    OwnXServer::expectPassingOnOwnDisplays(
        QStringLiteral(
            "WindowsAboveTheMainWindowOwnDisplay.EveryWindowThatAsksOrTellsComesUpAboveTheMainWindowWithTheFocus"),
        1);
    OwnXServer::expectPassingOnOwnDisplays(
        QStringLiteral("WindowsAboveTheMainWindowOwnDisplay.TheRecoveryNoticeStaysAboveTheMainWindowThatMapsAfterIt"),
        1);
}
