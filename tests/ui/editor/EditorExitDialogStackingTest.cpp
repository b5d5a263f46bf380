// The editor's closing dialogs come up above every window of ours. The main
// window keeps itself above other windows (a window manager keeps it so): a
// dialog beneath it made the editor's close button seem to do nothing.
#include "EditorWindowRig.h"

#include "platform/WindowSystem.h"
#include "shell/WindowIdentifiers.h"
#include "support/OwnXServer.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

using namespace daderuz;
using namespace daderuz::test;

namespace {

bool exposed(QWidget* w) { return w && w->windowHandle() && w->windowHandle()->isExposed(); }

// Above `lower` once the window manager (if any) has had its say, and once
// our windows were restacked, as the showing of any of them does.
bool staysAbove(QWidget* upper, QWidget* lower)
{
    platform::WindowSystem::shared().restack();
    const auto above = [&] { return platform::WindowSystem::shared().isAbove(upper, lower); };
    pumpUntil(above, 5000);
    pumpUntil([] { return false; }, 300);
    return above();
}

} // namespace

TEST(EditorExitDialogOwnDisplay, TheExitDialogAndTheSavePanelComeUpAboveTheMainWindow)
{
    if (!OwnXServer::runningOnOwnDisplay())
        GTEST_SKIP() << "runs on X servers of its own (EditorExitDialogRigs)";
    registry().openMainWindow();
    QPointer<QWidget> main = registry().window(QString::fromLatin1(shell::windows::kMain));
    ASSERT_TRUE(main);
    ASSERT_TRUE(pumpUntil([&] { return exposed(main); }));

    const auto folder = newRecording();
    ui::VideoEditView* editor = openEditor(folder);
    ASSERT_NE(editor, nullptr);
    auto* dialogs = dynamic_cast<ui::StandardExitDialogs*>(&editor->exitDialogs());
    ASSERT_NE(dialogs, nullptr);

    editor->window()->close();
    ASSERT_TRUE(pumpUntil([&] { return exposed(dialogs->exitDialog()); }));
    EXPECT_TRUE(staysAbove(dialogs->exitDialog(), main));

    dialogs->exitDialog()->findChild<QPushButton*>(QStringLiteral("save"))->click();
    ASSERT_TRUE(pumpUntil([&] { return exposed(dialogs->savePanel()); }));
    EXPECT_TRUE(staysAbove(dialogs->savePanel(), main));
    dialogs->savePanel()->reject();
    ASSERT_TRUE(pumpUntil([&] { return exposed(dialogs->exitDialog()); }));
    // Back to the editor: its window takes its own level again.
    dialogs->exitDialog()->findChild<QPushButton*>(QStringLiteral("cancel"))->click();
    ASSERT_TRUE(pumpUntil([&] { return !dialogs->exitDialog() && !editor->showExitConfirmation(); }));
    EXPECT_EQ(platform::WindowSystem::level(editor->window()), platform::kNormalWindowLevel);

    editor->window()->close();
    ASSERT_TRUE(pumpUntil([&] { return exposed(dialogs->exitDialog()); }));
    const QString identifier = editor->identifier();
    dialogs->exitDialog()->findChild<QPushButton*>(QStringLiteral("discard"))->click();
    ASSERT_TRUE(pumpUntil([&] { return !registry().window(identifier); }));
    closeAllWindows();
}

TEST(EditorExitDialogRigs, PassesWithoutAndWithAWindowManager)
{
    DZ_REQUIRE_RIG(haveXServer(), "X server");
    if (OwnXServer::runningOnOwnDisplay())
        GTEST_SKIP();
    OwnXServer::expectPassingOnOwnDisplays(QStringLiteral("EditorExitDialogOwnDisplay.*"), 1);
}
