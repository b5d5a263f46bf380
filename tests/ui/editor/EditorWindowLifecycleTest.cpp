#include "EditorWindowRig.h"

#include "ui/editor/ArchiveSave.h"
#include "ui/editor/MetalView.h"

#include <QTemporaryDir>

using namespace daderuz;
using namespace daderuz::test;
using ui::ExitAction;

// Editors opened and closed again and again, every way they close: each
// tears down its preview, loaders and timers before its scene (run it under
// the sanitizer build to see a use after free).
TEST(EditorWindowLifecycle, OpeningAndClosingEditorsTwentyTimesEveryWayLeavesNothingBehind)
{
    DZ_REQUIRE_RIG(onXServer(), "an X server (scripts/test starts Xvfb)");
    QTemporaryDir place;
    enum class Way { discard, save, quit };
    for (int round = 0; round < 20; ++round) {
        const Way way = static_cast<Way>(round % 3);
        SCOPED_TRACE(round);
        const auto folder = newRecording(1);
        ui::VideoEditView* editor = openEditor(folder);
        ASSERT_NE(editor, nullptr);
        ASSERT_NE(editor->metalView(), nullptr);
        // Closed while its first pictures may still be on their way, or after.
        if (round % 2 == 0) {
            ASSERT_TRUE(pumpUntil([&] { return editor->metalView()->coordinator().hasVideoTexture(); }));
        }
        QPointer<QWidget> window = editor->window();
        if (way == Way::quit) {
            closeAllWindows();
        } else {
            ScriptedDialogs& dialogs = scriptDialogs(*editor);
            window->close();
            dialogs.answerExit(way == Way::discard ? ExitAction::discard : ExitAction::save);
            if (way == Way::save)
                dialogs.answerLocation(fs::path(place.path().toStdString()) / ("round " + std::to_string(round) + ".vorx"));
        }
        ASSERT_TRUE(pumpUntil([&] { return window.isNull(); }, 20000));
        EXPECT_TRUE(registry().identifiers().isEmpty());
        EXPECT_EQ(projects().isMarkedUnsaved(folder), way == Way::quit) << "a quit leaves the choice to the next launch";
    }
}
