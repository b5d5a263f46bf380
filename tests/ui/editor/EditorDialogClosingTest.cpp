// When one of the editor's dialogs or file panels closes, by Return, Escape
// or a click on its button, the keyboard goes back to the window it was
// opened for, and our windows keep the stacking they had before it opened,
// also while it is open, with and without a window manager. The main window
// closed by its red dot hands the keyboard to the editor, beside a tray or
// none. The delete confirmation deletes, and the exit dialog discards, only
// by a click on its button: Return or Space as they open never do.
// The main window floats above ordinary windows, as a window manager keeps
// it (openbox): the editor lies beneath it from the moment it opens, without
// a window manager too. What is checked is read from the X server by a
// client of the test's own: the input focus, the order of the root's mapped
// children and, where a window manager runs, its client stacking list.
#include "EditorWindowRig.h"

#include "app/MenuManager.h"
#include "platform/WindowSystem.h"
#include "project/LanguageManager.h"
#include "shell/WindowIdentifiers.h"
#include "support/FakeAccountService.h"
#include "support/OwnXServer.h"
#include "ui/editor/ExportButtonView.h"
#include "ui/editor/ResolutionModalView.h"
#include "ui/timeline/PlaybackControls.h"
#include "ui/timeline/TimelineView.h"

#include <fmt/format.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QSystemTrayIcon>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace daderuz;
using namespace daderuz::test;

namespace {

bool exposed(const QWidget* w) { return w && w->isVisible() && w->windowHandle() && w->windowHandle()->isExposed(); }

void pumpFor(int ms)
{
    pumpUntil([] { return false; }, ms);
}

void key(const char* name) { ASSERT_EQ(run(std::string("xdotool key ") + name), 0); }

// The pointer rests where no window lies: where the keys go then is the
// programs' choice, not the pointer's.
void pointerAway() { ASSERT_EQ(run("xdotool mousemove 5 1075"), 0); }

// The X server as another client sees it.
class ServerView {
public:
    ServerView() : m_conn(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_conn))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data->root;
    }
    ~ServerView() { xcb_disconnect(m_conn); }
    ServerView(const ServerView&) = delete;
    ServerView& operator=(const ServerView&) = delete;

    [[nodiscard]] bool connected() const { return m_root != XCB_NONE; }

    [[nodiscard]] xcb_window_t inputFocus() const
    {
        std::unique_ptr<xcb_get_input_focus_reply_t, decltype(&free)> reply(
            xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr), &free);
        return reply ? reply->focus : XCB_NONE;
    }

    // The root's mapped children, bottom to top.
    [[nodiscard]] std::vector<xcb_window_t> mappedStacking() const
    {
        std::vector<xcb_window_t> mapped;
        for (xcb_window_t w : children(m_root)) {
            std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&free)> a(
                xcb_get_window_attributes_reply(m_conn, xcb_get_window_attributes(m_conn, w), nullptr), &free);
            if (a && a->map_state == XCB_MAP_STATE_VIEWABLE)
                mapped.push_back(w);
        }
        return mapped;
    }

    // The window manager's clients, bottom to top (empty without one).
    [[nodiscard]] std::vector<xcb_window_t> clientStacking() const
    {
        const char name[] = "_NET_CLIENT_LIST_STACKING";
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> atom(
            xcb_intern_atom_reply(m_conn, xcb_intern_atom(m_conn, 0, sizeof name - 1, name), nullptr), &free);
        if (!atom)
            return {};
        std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> p(
            xcb_get_property_reply(m_conn, xcb_get_property(m_conn, 0, m_root, atom->atom, XCB_ATOM_WINDOW, 0, 4096),
                                   nullptr),
            &free);
        if (!p || p->format != 32)
            return {};
        const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(p.get()));
        return {ids, ids + xcb_get_property_value_length(p.get()) / 4};
    }

    // The root's child that holds `window` (a window manager's frame, or the window itself).
    [[nodiscard]] xcb_window_t topLevelOf(xcb_window_t window) const
    {
        for (int depth = 0; depth < 16; ++depth) {
            std::unique_ptr<xcb_query_tree_reply_t, decltype(&free)> t(
                xcb_query_tree_reply(m_conn, xcb_query_tree(m_conn, window), nullptr), &free);
            if (!t)
                return XCB_NONE;
            if (t->parent == m_root)
                return window;
            window = t->parent;
        }
        return XCB_NONE;
    }

private:
    [[nodiscard]] std::vector<xcb_window_t> children(xcb_window_t parent) const
    {
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&free)> t(
            xcb_query_tree_reply(m_conn, xcb_query_tree(m_conn, parent), nullptr), &free);
        if (!t)
            return {};
        const xcb_window_t* c = xcb_query_tree_children(t.get());
        return {c, c + xcb_query_tree_children_length(t.get())};
    }

    xcb_connection_t* m_conn;
    xcb_window_t m_root = XCB_NONE;
};

// How the windows stand on the screen.
struct Stacking {
    std::vector<xcb_window_t> mapped;  // the root's mapped children, bottom to top
    std::vector<xcb_window_t> clients; // the window manager's list
    std::vector<std::string> ours;     // "editor" and "main" as they lie, bottom to top

    bool operator==(const Stacking&) const = default;
};

std::string describe(const Stacking& s);

void PrintTo(const Stacking& s, std::ostream* os) { *os << describe(s); }

std::string describe(const Stacking& s)
{
    std::string text = "mapped:";
    for (xcb_window_t w : s.mapped)
        text += fmt::format(" {:#x}", w);
    text += "; clients:";
    for (xcb_window_t w : s.clients)
        text += fmt::format(" {:#x}", w);
    text += "; ours:";
    for (const std::string& name : s.ours)
        text += " " + name;
    return text;
}

Stacking stackingOf(const ServerView& server, QWidget* editor, QWidget* main)
{
    Stacking s{server.mappedStacking(), server.clientStacking(), {}};
    const xcb_window_t editorTop = server.topLevelOf(static_cast<xcb_window_t>(editor->winId()));
    const xcb_window_t mainTop = server.topLevelOf(static_cast<xcb_window_t>(main->winId()));
    for (xcb_window_t w : s.mapped) {
        if (w == editorTop)
            s.ours.emplace_back("editor");
        if (w == mainTop)
            s.ours.emplace_back("main");
    }
    return s;
}

// By their levels, as a window manager stacks them: the main window above
// the ordinary editor window.
const std::vector<std::string> kByLevels{"editor", "main"};

QAbstractButton* roleButton(QWidget* dialog, QMessageBox::ButtonRole role)
{
    auto* box = qobject_cast<QMessageBox*>(dialog);
    if (!box)
        return nullptr;
    for (QAbstractButton* b : box->buttons())
        if (box->buttonRole(b) == role)
            return b;
    return nullptr;
}

QAbstractButton* cancelOf(QWidget* panel)
{
    auto* buttons = panel ? panel->findChild<QDialogButtonBox*>() : nullptr;
    return buttons ? buttons->button(QDialogButtonBox::Cancel) : nullptr;
}

// The file panel shown now whose title is `title` (any when empty).
QFileDialog* shownPanel(const QString& title = {})
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QFileDialog*>(w); d && exposed(d) && (title.isEmpty() || d->windowTitle() == title))
            return d;
    return nullptr;
}

std::string keyboardHolder(const ServerView& server)
{
    QWidget* active = QApplication::activeWindow();
    return fmt::format("{} ({}), X focus {:#x}", active ? active->metaObject()->className() : "none",
                       active ? active->objectName().toStdString() : "", server.inputFocus());
}

// On an X server of the test's own: the main window and an editor beneath it.
class EditorDialogClosingOwnDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!OwnXServer::runningOnOwnDisplay())
            GTEST_SKIP() << "runs on X servers of its own (EditorDialogClosingRigs)";
        ASSERT_TRUE(server.connected());
    }
    void TearDown() override
    {
        if (OwnXServer::runningOnOwnDisplay())
            closeAllWindows();
    }

    // Opens the main window, then the editor of `folder`.
    void openMainAndEditor(const fs::path& folder)
    {
        registry().openMainWindow();
        main = registry().window(QString::fromLatin1(shell::windows::kMain));
        ASSERT_TRUE(pumpUntil([&] { return exposed(main); }));
        editor = openEditor(folder);
        ASSERT_NE(editor, nullptr);
        editorWindow = editor->window();
    }

    [[nodiscard]] bool hasTheKeyboard(const QWidget* w) const
    {
        return w && QApplication::activeWindow() == w && server.inputFocus() == w->winId();
    }

    ServerView server;
    QPointer<QWidget> main;
    ui::VideoEditView* editor = nullptr;
    QPointer<QWidget> editorWindow;
};

} // namespace

TEST_F(EditorDialogClosingOwnDisplay, TheKeyboardGoesBackToTheEditorAndTheStackingStays)
{
    // No session bus: no file manager shows a finished movie, so a message says where it is.
    const auto noBus = setEnvForScope("DBUS_SESSION_BUS_ADDRESS", QStringLiteral("unix:path=/nonexistent"));
    FakeAccountService service;
    const auto serviceUrl = setEnvForScope("DADERUZ_ACCOUNT_SERVICE_URL", service.origin());
    ASSERT_NO_FATAL_FAILURE(signInForExport(service));
    const QString movies = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    ASSERT_TRUE(QDir().mkpath(movies)); // where the exports go

    ASSERT_NO_FATAL_FAILURE(openMainAndEditor(newRecording()));
    const auto editorHasTheKeyboard = [&] { return hasTheKeyboard(editorWindow); };
    // From the moment it opens, by levels; and it has the keyboard.
    EXPECT_TRUE(pumpUntil([&] { return stackingOf(server, editorWindow, main).ours == kByLevels; }, 5000))
        << describe(stackingOf(server, editorWindow, main));
    EXPECT_TRUE(pumpUntil(editorHasTheKeyboard, 5000));
    shoot(QStringLiteral("editor-opened"));

    auto* dialogs = dynamic_cast<ui::StandardExitDialogs*>(&editor->exitDialogs());
    ASSERT_NE(dialogs, nullptr);
    ui::ExportButtonView* exportButton = editor->timelineBand()->exportButton();
    const auto shownExportDialog = [&]() -> ui::ResolutionModalView* {
        ui::ResolutionModalView* modal = exportButton->resolutionModal();
        return modal && modal->isVisible() ? modal : nullptr;
    };
    const auto openExportDialog = [&]() -> ui::ResolutionModalView* {
        exportButton->click();
        pumpUntil([&] { return shownExportDialog() != nullptr; }, 30000);
        return shownExportDialog();
    };
    int exports = 0;

    const struct {
        const char* what;
        std::function<QWidget*()> open;
        // The button that closes it back to the window it was opened for.
        std::function<QAbstractButton*(QWidget*)> button;
        // That window when it is no editor: another dialog still open (or
        // opened again), which `settle` then closes.
        std::function<QWidget*()> next = nullptr;
        std::function<void()> settle = nullptr;
    } dialogCases[] = {
        {"the export dialog", openExportDialog,
         [](QWidget* d) { return static_cast<ui::ResolutionModalView*>(d)->cancelButton(); }},
        {"the export-finished message",
         [&]() -> QWidget* {
             // The export chosen, and the dialog closed while it runs.
             ui::ResolutionModalView* modal = openExportDialog();
             if (!modal)
                 return nullptr;
             // The smallest and the fewest pictures: 720p at 15 fps.
             modal->resolutionChips().front()->click();
             modal->frameRateChips().front()->click();
             modal->exportButton()->click();
             QFileDialog* panel = nullptr;
             pumpUntil([&] {
                 for (QWidget* w : QApplication::topLevelWidgets())
                     if (auto* d = qobject_cast<QFileDialog*>(w); d && exposed(d))
                         panel = d;
                 return panel != nullptr;
             });
             if (!panel)
                 return nullptr;
             // After the button has taken the answer, before the export can end.
             QObject::connect(panel, &QDialog::finished, modal, [modal] { modal->close(); });
             panel->selectFile(movies + QStringLiteral("/closing-%1.mp4").arg(++exports));
             static_cast<QDialog*>(panel)->accept(); // the file dialog's own check of the name
             const auto message = [&] {
                 return editorWindow->findChild<QMessageBox*>(QStringLiteral("exportFinishedMessage"));
             };
             if (!pumpUntil([&] { return message() && exposed(message()); }, 120000)) {
                 QStringList shown;
                 for (QMessageBox* m : editorWindow->findChildren<QMessageBox*>())
                     shown << m->objectName() + QStringLiteral(": ") + m->text();
                 ADD_FAILURE() << "no message says where the movie is; messages: "
                               << shown.join(QStringLiteral(" | ")).toStdString();
             }
             return message();
         },
         [](QWidget* d) { return roleButton(d, QMessageBox::AcceptRole); }},
        {"the delete confirmation",
         [&]() -> QWidget* {
             editor->timelineBand()->deleteButton()->click();
             return editor->timelineBand()->deleteConfirmation();
         },
         [](QWidget* d) { return roleButton(d, QMessageBox::RejectRole); }},
        {"the exit dialog",
         [&]() -> QWidget* {
             editorWindow->close();
             pumpUntil([&] { return dialogs->exitDialog() != nullptr; });
             return dialogs->exitDialog();
         },
         [](QWidget* d) { return d->findChild<QPushButton*>(QStringLiteral("cancel")); }},
            {"the export's save panel",
         [&]() -> QWidget* {
             ui::ResolutionModalView* modal = openExportDialog();
             if (!modal)
                 return nullptr;
             modal->exportButton()->click();
             pumpUntil([] { return shownPanel() != nullptr; });
             return shownPanel();
         },
         cancelOf, [&]() -> QWidget* { return shownExportDialog(); },
         [&] {
             if (ui::ResolutionModalView* modal = shownExportDialog())
                 modal->cancelButton()->click();
             pumpUntil([&] { return shownExportDialog() == nullptr; });
         }},
        {"the archive open panel",
         [&]() -> QWidget* {
             app::MenuManager::shared().handleOpenFileAction();
             pumpUntil([] { return shownPanel(QStringLiteral("选择 vorx 文件")) != nullptr; });
             return shownPanel(QStringLiteral("选择 vorx 文件"));
         },
         cancelOf},
        {"the exit's save panel",
         [&]() -> QWidget* {
             editorWindow->close();
             pumpUntil([&] { return dialogs->exitDialog() && exposed(dialogs->exitDialog()); });
             if (!dialogs->exitDialog())
                 return nullptr;
             dialogs->exitDialog()->findChild<QPushButton*>(QStringLiteral("save"))->click();
             pumpUntil([&] { return dialogs->savePanel() && exposed(dialogs->savePanel()); });
             return dialogs->savePanel();
         },
         cancelOf,
         // A save given up asks again.
         [&]() -> QWidget* { return dialogs->exitDialog(); },
         [&] {
             pumpUntil([&] { return dialogs->exitDialog() && exposed(dialogs->exitDialog()); });
             if (dialogs->exitDialog())
                 dialogs->exitDialog()->findChild<QPushButton*>(QStringLiteral("cancel"))->click();
             pumpUntil([&] { return dialogs->exitDialog() == nullptr; });
         }},
    };
    const struct {
        const char* what;
        std::function<void(QAbstractButton*)> close;
    } closings[] = {
        {"Return (on the button that closes)",
         [](QAbstractButton* button) {
             pointerAway();
             QWidget* dialog = button->window();
             for (int tab = 0; tab < 20 && dialog->focusWidget() != button; ++tab) {
                 key("Tab");
                 pumpFor(100);
             }
             ASSERT_EQ(dialog->focusWidget(), button) << "Tab reaches the button";
             key("Return");
         }},
        {"Escape",
         [](QAbstractButton*) {
             pointerAway();
             key("Escape");
         }},
        {"a click on the button",
         [](QAbstractButton* button) {
             const QPoint p = button->mapToGlobal(button->rect().center());
             ASSERT_EQ(run(fmt::format("xdotool mousemove {} {} sleep 0.1 click 1", p.x(), p.y())), 0);
         }},
    };

    for (const auto& d : dialogCases) {
        for (const auto& closing : closings) {
            SCOPED_TRACE(fmt::format("{}, closed by {}", d.what, closing.what));
            ASSERT_TRUE(pumpUntil(editorHasTheKeyboard, 5000)) << "the editor has the keyboard before";
            const Stacking before = stackingOf(server, editorWindow, main);
            EXPECT_EQ(before.ours, kByLevels) << describe(before);
            QPointer<QWidget> dialog = d.open();
            ASSERT_TRUE(dialog);
            ASSERT_TRUE(pumpUntil([&] { return exposed(dialog) && QApplication::activeWindow() == dialog; }, 10000))
                << "the dialog comes up with the keyboard; it is with " << keyboardHolder(server);
            pumpFor(300);
            // Opening it moved none of our other windows.
            const Stacking open = stackingOf(server, editorWindow, main);
            EXPECT_EQ(open.ours, kByLevels) << "while it is open: " << describe(open);
            QAbstractButton* button = d.button(dialog);
            ASSERT_NE(button, nullptr);
            ASSERT_NO_FATAL_FAILURE(closing.close(button));
            ASSERT_TRUE(pumpUntil([&] { return !dialog || !dialog->isVisible(); }, 5000)) << "it closed";
            QPointer<QWidget> next = d.next ? d.next() : editorWindow.data();
            if (d.next)
                pumpUntil([&] { return (next = d.next()) && exposed(next); }, 5000);
            const auto nextHasTheKeyboard = [&] {
                return next && QApplication::activeWindow() == next && server.inputFocus() == next->winId();
            };
            EXPECT_TRUE(pumpUntil(nextHasTheKeyboard, 5000))
                << "the keyboard is with " << keyboardHolder(server) << ", not with "
                << (next ? next->metaObject()->className() : "none") << " "
                << fmt::format("{:#x}", next ? next->winId() : 0);
            // Once whoever hands the keyboard on or restacks has had its say.
            pumpFor(500);
            EXPECT_TRUE(nextHasTheKeyboard()) << "and keeps it";
            EXPECT_EQ(stackingOf(server, editorWindow, main).ours, kByLevels)
                << describe(stackingOf(server, editorWindow, main));
            if (d.settle) {
                d.settle();
                EXPECT_TRUE(pumpUntil(editorHasTheKeyboard, 5000)) << "the keyboard is with " << keyboardHolder(server);
                pumpFor(500);
            }
            const Stacking after = stackingOf(server, editorWindow, main);
            EXPECT_EQ(after, before);
            EXPECT_EQ(after.ours, kByLevels) << describe(after);
        }
    }
    shoot(QStringLiteral("editor-after-dialogs"));
    closeAllWindows();
}

// Ten times without a tray and ten times beside the status item in a tray
// (trayer): its window, embedded in the tray, is none the keyboard may go to.
TEST_F(EditorDialogClosingOwnDisplay, TheMainWindowClosedByItsRedDotLeavesTheKeyboardToTheEditor)
{
    ASSERT_NO_FATAL_FAILURE(openMainAndEditor(newRecording()));
    for (const bool tray : {false, true}) {
        SCOPED_TRACE(tray ? "beside a tray" : "without a tray");
        QProcess host;
        if (tray) {
            host.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("top"),
                                                  QStringLiteral("--align"), QStringLiteral("right"),
                                                  QStringLiteral("--widthtype"), QStringLiteral("request"),
                                                  QStringLiteral("--height"), QStringLiteral("24")});
            ASSERT_TRUE(host.waitForStarted(kRigReadyLimitMs)) << "trayer";
            ASSERT_TRUE(pumpUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 30000)) << "a tray";
            const QWidgetList before = QApplication::topLevelWidgets();
            app::MenuManager::shared().setupApplicationMenu();
            ASSERT_TRUE(pumpUntil([&] {
                return std::ranges::any_of(QApplication::topLevelWidgets(), [&](QWidget* w) {
                    return w->isVisible() && !before.contains(w) && !qobject_cast<QMenu*>(w);
                });
            })) << "the status item's window in the tray";
        }
        for (int round = 0; round < 10; ++round) {
            SCOPED_TRACE(fmt::format("round {}", round));
            if (!main || !main->isVisible()) {
                registry().openMainWindow();
                main = registry().window(QString::fromLatin1(shell::windows::kMain));
                ASSERT_TRUE(pumpUntil([&] { return exposed(main); }));
            }
            // The user works in the main window, then closes it.
            main->activateWindow();
            ASSERT_TRUE(pumpUntil([&] { return hasTheKeyboard(main); }, 5000)) << keyboardHolder(server);
            auto* titleButtons = main->findChild<QWidget*>(QStringLiteral("daderuzTitleButtons"));
            ASSERT_NE(titleButtons, nullptr);
            const QPoint dot = titleButtons->mapToGlobal(QPoint(19, 19)); // the first button's centre
            ASSERT_EQ(run(fmt::format("xdotool mousemove {} {} sleep 0.1 click 1", dot.x(), dot.y())), 0);
            ASSERT_TRUE(pumpUntil([&] { return !main || !main->isVisible(); }, 5000)) << "the main window closed";
            pointerAway();
            EXPECT_TRUE(pumpUntil([&] { return hasTheKeyboard(editorWindow); }, 5000))
                << "the keyboard is with " << keyboardHolder(server) << ", editor "
                << fmt::format("{:#x}", editorWindow->winId());
            pumpFor(300);
            EXPECT_TRUE(hasTheKeyboard(editorWindow)) << "and keeps it";
        }
        if (tray) {
            host.terminate();
            host.waitForFinished(3000);
        }
    }
    closeAllWindows();
}

// As it opens, before the user moved the focus: Return and Space save (the
// save panel of a new recording comes) or leave the editor as it is; they
// never discard the recording.
TEST_F(EditorDialogClosingOwnDisplay, ReturnOrSpaceAsTheExitDialogOpensNeverDiscards)
{
    const fs::path folder = newRecording();
    ASSERT_NO_FATAL_FAILURE(openMainAndEditor(folder));
    auto* dialogs = dynamic_cast<ui::StandardExitDialogs*>(&editor->exitDialogs());
    ASSERT_NE(dialogs, nullptr);
    for (const char* answer : {"Return", "KP_Enter", "space"}) {
        SCOPED_TRACE(answer);
        ASSERT_TRUE(pumpUntil([&] { return hasTheKeyboard(editorWindow); }, 5000)) << keyboardHolder(server);
        editorWindow->close();
        QPointer<QMessageBox> box;
        ASSERT_TRUE(pumpUntil([&] {
            box = dialogs->exitDialog();
            return box && exposed(box) && QApplication::activeWindow() == box;
        }, 10000)) << "the exit dialog comes up with the keyboard; it is with " << keyboardHolder(server);
        pumpFor(300);
        pointerAway();
        key(answer);
        ASSERT_TRUE(pumpUntil([&] { return !box || !box->isVisible(); }, 5000)) << "it closed";
        // Saving asks where first; staying leaves the editor.
        const bool saving = pumpUntil([&] { return dialogs->savePanel() && exposed(dialogs->savePanel()); }, 2000);
        pumpFor(500); // a discard would have begun by now
        EXPECT_TRUE(editorWindow && editorWindow->isVisible()) << "the editor stays open";
        EXPECT_TRUE(fs::exists(folder) && projects().isMarkedUnsaved(folder)) << "the recording is kept";
        if (saving) {
            // Given up: the exit dialog asks again, and is left.
            static_cast<QDialog*>(dialogs->savePanel())->reject();
            ASSERT_TRUE(pumpUntil([&] { return dialogs->exitDialog() && exposed(dialogs->exitDialog()); }, 5000));
            dialogs->exitDialog()->findChild<QPushButton*>(QStringLiteral("cancel"))->click();
            ASSERT_TRUE(pumpUntil([&] { return dialogs->exitDialog() == nullptr; }, 5000));
        }
    }
    closeAllWindows();
}

TEST_F(EditorDialogClosingOwnDisplay, TheDeleteConfirmationDeletesOnlyByItsButton)
{
    const fs::path folder = newRecording();
    ASSERT_NO_FATAL_FAILURE(openMainAndEditor(folder));
    auto* band = editor->timelineBand();
    const auto openConfirmation = [&]() -> QMessageBox* {
        band->deleteButton()->click();
        QMessageBox* box = band->deleteConfirmation();
        if (!box || !pumpUntil([&] { return exposed(box) && QApplication::activeWindow() == box; }, 10000))
            return nullptr;
        pumpFor(300);
        return box;
    };

    // As it opens, before the user moved the focus.
    for (const char* answer : {"Return", "Escape", "space"}) {
        SCOPED_TRACE(answer);
        ASSERT_TRUE(pumpUntil([&] { return QApplication::activeWindow() == editorWindow; }, 5000))
            << keyboardHolder(server);
        QPointer<QMessageBox> box = openConfirmation();
        ASSERT_TRUE(box) << "the confirmation comes up with the keyboard";
        pointerAway();
        key(answer);
        ASSERT_TRUE(pumpUntil([&] { return !box || !box->isVisible(); }, 5000)) << "it closed";
        pumpFor(1000); // a deletion would have begun by now
        EXPECT_TRUE(editorWindow && editorWindow->isVisible()) << "the editor stays open";
        EXPECT_TRUE(fs::exists(folder) && projects().isMarkedUnsaved(folder)) << "the recording is kept";
    }

    QMessageBox* box = openConfirmation();
    ASSERT_TRUE(box);
    QAbstractButton* remove = nullptr;
    for (QAbstractButton* b : box->buttons())
        if (b->text() == project::localized(QStringLiteral("delete")))
            remove = b;
    ASSERT_NE(remove, nullptr);
    const QPoint p = remove->mapToGlobal(remove->rect().center());
    ASSERT_EQ(run(fmt::format("xdotool mousemove {} {} sleep 0.1 click 1", p.x(), p.y())), 0);
    EXPECT_TRUE(pumpUntil([&] { return !editorWindow || !editorWindow->isVisible(); }, 10000)) << "the editor closed";
    // Discarded: no longer kept for the user's choice, the next clean-up takes it.
    EXPECT_FALSE(projects().isMarkedUnsaved(folder)) << "the recording is discarded";
    closeAllWindows();
}

TEST(EditorDialogClosingRigs, PassWithoutAndWithAWindowManager)
{
    DZ_REQUIRE_RIG(haveXServer(), "X server");
    if (OwnXServer::runningOnOwnDisplay())
        GTEST_SKIP();
    OwnXServer::expectPassingOnOwnDisplays(QStringLiteral("EditorDialogClosingOwnDisplay.*"), 4);
}
