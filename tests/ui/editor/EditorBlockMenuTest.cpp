// A zoom block's menu in the editor, its entries chosen with the real
// pointer: the entry lies over the timeline, yet once the menu has closed the
// time label, the preview's picture and the play heads stay where they stood
// when it opened, at the live head's time; the time under the pointer does
// not take over until the pointer moves.
#include "EditorWindowRig.h"

#include "project/LanguageManager.h"
#include "support/OwnXServer.h"
#include "ui/editor/EditorDocument.h"
#include "ui/editor/MetalView.h"
#include "ui/timeline/PlayHead.h"
#include "ui/timeline/PlaybackControls.h"
#include "ui/timeline/TimelineContent.h"
#include "ui/timeline/TimelineGeometry.h"
#include "ui/timeline/TimelineView.h"
#include "ui/timeline/TimelineViewModel.h"
#include "ui/timeline/ZoomBlockView.h"

#include <QApplication>
#include <QLabel>
#include <QScreen>

#include <functional>

using namespace daderuz;
using namespace daderuz::test;
namespace timeline = daderuz::ui::timeline;

namespace {

void pointer(const std::string& actions)
{
    ASSERT_EQ(run("xdotool " + actions), 0) << actions;
    pumpUntil([] { return false; }, 60);
}

std::string moveTo(QPoint global)
{
    return "mousemove " + std::to_string(global.x()) + " " + std::to_string(global.y());
}

} // namespace

TEST(EditorBlockMenuOwnDisplay, EachEntryLeavesTheLabelThePictureAndThePlayHeadAtThePlayHeadsTime)
{
    if (!OwnXServer::runningOnOwnDisplay())
        GTEST_SKIP() << "runs on X servers of its own (EditorBlockMenuRigs)";
    ui::VideoEditView* editor = openEditor(newRecording(20));
    ASSERT_NE(editor, nullptr);
    QWidget* window = editor->window();
    // The timeline low on the screen: the menu opens upwards, over the rows,
    // so each entry is chosen with the pointer over the timeline.
    const QRect screen = window->screen()->availableGeometry();
    window->move(window->x(), screen.bottom() - window->frameGeometry().height() + 1);
    ASSERT_TRUE(pumpUntil([&] { return window->frameGeometry().bottom() == screen.bottom(); }));
    ASSERT_TRUE(editor->document().requestAddZoomBlock(10, 2, 4));

    timeline::TimelineViewModel& model = editor->timelineViewModel();
    timeline::TimelineContent* content = editor->timelineBand()->content();
    QLabel* label = editor->timelineBand()->playbackControls()->currentTimeLabel();
    const auto at = [&](double seconds, double rowTop) {
        const auto& rows = content->rows();
        return content->mapToGlobal(QPoint(static_cast<int>(timeline::xForTime(seconds, model.scale())),
                                           static_cast<int>(rowTop + rows.trackHeight / 2)));
    };
    const auto shownFrame = [&] {
        const auto& frame = editor->metalView()->coordinator().delegate().videoTexture;
        return frame ? frameNumber(*frame) : -1;
    };

    // The play head at 3 s, by a click on the video row.
    pointer(moveTo(at(3, content->rows().videoRowTop())) + " click 1");
    ASSERT_TRUE(pumpUntil([&] { return std::abs(model.lastTime() - 3) < 0.05; })) << model.lastTime();
    const double head = model.lastTime();

    const struct {
        const char* entry;
        std::function<bool()> applied;
    } cases[] = {
        {"disable", [&] { return editor->document().zoomBlocks().get().at(0).isDisabled; }},
        {"enable", [&] { return !editor->document().zoomBlocks().get().at(0).isDisabled; }},
        {"disable_all", [&] { return editor->document().zoomBlocks().get().at(0).isDisabled; }},
        {"enable_all", [&] { return !editor->document().zoomBlocks().get().at(0).isDisabled; }},
        {"remove", [&] { return editor->document().zoomBlocks().get().empty(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        pointer(moveTo(at(12, content->rows().zoomRowTop())) + " click 3");
        ASSERT_TRUE(
            pumpUntil([] { return qobject_cast<timeline::ZoomBlockMenu*>(QApplication::activePopupWidget()); }));
        auto* menu = qobject_cast<timeline::ZoomBlockMenu*>(QApplication::activePopupWidget());
        // Where the heads stood when the menu opened.
        const timeline::PlayHeadType live = content->activePlayHead();
        const double shown = model.currentTime();
        ASSERT_NEAR(shown, live == timeline::PlayHeadType::preview ? content->previewPlayHeadTime() : head, 1e-9);

        const QString text = project::localized(QString::fromLatin1(c.entry));
        QAction* action = nullptr;
        for (QAction* a : menu->actions())
            if (a->text() == text)
                action = a;
        ASSERT_NE(action, nullptr);
        const QPoint entry = menu->mapToGlobal(menu->actionGeometry(action).center());
        const QPoint inContent = content->mapFromGlobal(entry);
        ASSERT_TRUE(content->rect().contains(inContent)) << "the entry lies over the timeline";
        ASSERT_GT(std::abs(timeline::timelineTimeAt(inContent.x(), content->contentWidth(), model.duration()) - shown),
                  0.5)
            << "the time under the entry is another";

        pointer(moveTo(entry) + " click 1");
        ASSERT_TRUE(pumpUntil([] { return QApplication::activePopupWidget() == nullptr; }));
        ASSERT_TRUE(pumpUntil(c.applied));
        pumpUntil([] { return false; }, 300);

        EXPECT_EQ(content->activePlayHead(), live);
        EXPECT_NEAR(model.currentTime(), shown, 1e-9);
        EXPECT_EQ(label->text().toStdString(), timeline::timelineTimeText(shown).toStdString());
        EXPECT_NEAR(content->playHead()->lineX(), timeline::xForTime(head, model.scale()), 1e-9) << "the red head";
        if (live == timeline::PlayHeadType::preview) {
            EXPECT_NEAR(content->previewPlayHeadTime(), shown, 1e-9);
        }
        const int frame = static_cast<int>(std::lround(shown * kNumberedFps));
        EXPECT_TRUE(pumpUntil([&] { return std::abs(shownFrame() - frame) <= 1; }, 5000))
            << "the preview shows frame " << shownFrame() << ", the time shown is at frame " << frame;
    }
    closeAllWindows();
}

TEST(EditorBlockMenuRigs, PassesWithoutAndWithAWindowManager)
{
    DZ_REQUIRE_RIG(haveXServer(), "X server");
    if (OwnXServer::runningOnOwnDisplay())
        GTEST_SKIP();
    OwnXServer::expectPassingOnOwnDisplays(QStringLiteral("EditorBlockMenuOwnDisplay.*"), 1);
}
