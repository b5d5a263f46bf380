// A zoom block's menu in the editor, its entries chosen with the real
// pointer: the entry lies over the timeline, yet once the menu has closed the
// time label, the preview's picture and the play heads stay where they stood
// when it opened, at the live head's time; the time under the pointer does
// not take over until the pointer moves. Once the pointer has left the
// editor, all of them stand at the play head's time, and the play button
// plays from there, not from the time the pointer last hovered.
#include "EditorWindowRig.h"

#include "project/LanguageManager.h"
#include "shell/TimeUpdater.h"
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

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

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

TEST(EditorBlockMenuOwnDisplay, EachEntryThenLeavingAndPlayingKeepToThePlayHeadsTime)
{
    if (!OwnXServer::runningOnOwnDisplay())
        GTEST_SKIP() << "runs on X servers of its own (EditorBlockMenuRigs)";
    ui::VideoEditView* editor = openEditor(newRecording(20));
    ASSERT_NE(editor, nullptr);
    // The application's clock drives playback.
    shell::TimeUpdater::shared().start();
    const std::shared_ptr<void> stopClock(nullptr, [](void*) { shell::TimeUpdater::shared().stop(); });
    QWidget* window = editor->window();
    const QRect screen = window->screen()->availableGeometry();

    timeline::TimelineViewModel& model = editor->timelineViewModel();
    timeline::TimelineContent* content = editor->timelineBand()->content();
    timeline::PlaybackControls* controls = editor->timelineBand()->playbackControls();
    QLabel* label = controls->currentTimeLabel();
    const auto at = [&](double seconds, double rowTop) {
        const auto& rows = content->rows();
        return content->mapToGlobal(QPoint(static_cast<int>(timeline::xForTime(seconds, model.scale())),
                                           static_cast<int>(rowTop + rows.trackHeight / 2)));
    };
    const auto shownFrame = [&] {
        const auto& frame = editor->metalView()->coordinator().delegate().videoTexture;
        return frame ? frameNumber(*frame) : -1;
    };
    const auto frameAt = [](double seconds) { return static_cast<int>(std::lround(seconds * kNumberedFps)); };
    // The pictures the preview draws while the project plays.
    std::vector<int> played;
    QObject::connect(editor->metalView(), &ui::MetalView::frameSwapped, editor, [&] {
        if (model.isPlaying())
            played.push_back(shownFrame());
    });

    // The label, both heads and the preview's picture at the play head's time.
    const auto expectAtThePlayHead = [&](double head, const char* when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(content->activePlayHead(), timeline::PlayHeadType::main);
        EXPECT_NEAR(model.currentTime(), head, 1e-9) << "shows " << model.currentTime();
        EXPECT_NEAR(model.lastTime(), head, 1e-9);
        EXPECT_EQ(label->text().toStdString(), timeline::timelineTimeText(head).toStdString());
        EXPECT_NEAR(content->playHead()->lineX(), timeline::xForTime(head, model.scale()), 1e-9) << "the red head";
        EXPECT_TRUE(pumpUntil([&] { return content->previewPlayHeadOpacity() == 0.0; }, 3000)) << "the orange line";
        EXPECT_TRUE(pumpUntil([&] { return std::abs(shownFrame() - frameAt(head)) <= 1; }, 5000))
            << "the preview shows frame " << shownFrame() << ", the play head's is " << frameAt(head);
    };

    // The editor low on the screen, so that the block's menu opens upwards,
    // over the timeline; and high, so that it opens downwards, off the
    // timeline.
    const struct {
        const char* name;
        bool low;
    } placements[] = {{"the menu over the timeline", true}, {"the menu below the timeline", false}};
    for (const auto& placement : placements) {
        SCOPED_TRACE(placement.name);
        const int top = placement.low ? screen.bottom() - window->frameGeometry().height() + 1 : screen.top();
        window->move(window->x(), top);
        ASSERT_TRUE(pumpUntil([&] { return window->frameGeometry().top() == top; }));
        pumpUntil([] { return false; }, 200);
        ASSERT_TRUE(editor->document().requestAddZoomBlock(10, 2, 4));
        // Out of the editor, away from every window of ours: above it, or below it.
        const QRect frame = window->frameGeometry();
        const QPoint outside(frame.center().x(), placement.low ? frame.top() - 20 : frame.bottom() + 20);
        ASSERT_TRUE(screen.contains(outside)) << "room beside the editor";

        // The play head at 3 s, by a click on the video row.
        pointer(moveTo(at(3, content->rows().videoRowTop())) + " click 1");
        ASSERT_TRUE(pumpUntil([&] { return std::abs(model.lastTime() - 3) < 0.05; })) << model.lastTime();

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
            const double head = model.lastTime();
            const double hovered = 12;
            // The pointer over the block, far from the play head: the preview
            // shows the time under it; then the block's menu.
            pointer(moveTo(at(hovered, content->rows().zoomRowTop())));
            ASSERT_TRUE(pumpUntil([&] { return std::abs(model.currentTime() - hovered) < 0.05; }))
                << model.currentTime();
            ASSERT_EQ(content->activePlayHead(), timeline::PlayHeadType::preview);
            pointer(" click 3");
            ASSERT_TRUE(
                pumpUntil([] { return qobject_cast<timeline::ZoomBlockMenu*>(QApplication::activePopupWidget()); }));
            auto* menu = qobject_cast<timeline::ZoomBlockMenu*>(QApplication::activePopupWidget());
            const QString text = project::localized(QString::fromLatin1(c.entry));
            QAction* action = nullptr;
            for (QAction* a : menu->actions())
                if (a->text() == text)
                    action = a;
            ASSERT_NE(action, nullptr);
            const QPoint entry = menu->mapToGlobal(menu->actionGeometry(action).center());
            if (placement.low) {
                const QPoint inContent = content->mapFromGlobal(entry);
                ASSERT_TRUE(content->rect().contains(inContent)) << "the entry lies over the timeline";
                ASSERT_GT(std::abs(timeline::timelineTimeAt(inContent.x(), content->contentWidth(), model.duration())
                                   - head),
                          0.5)
                    << "the time under the entry is another";
            } else {
                // Downwards from the block: below the rows, where the
                // timeline shows nothing, but for its first entry.
                ASSERT_GE(menu->geometry().top(), at(hovered, content->rows().zoomRowTop()).y())
                    << "the menu opens downwards";
            }

            // The pointer went from the timeline to the menu, and the menu
            // closed: the time under the entry does not take over.
            pointer(moveTo(entry) + " click 1");
            ASSERT_TRUE(pumpUntil([] { return QApplication::activePopupWidget() == nullptr; }));
            ASSERT_TRUE(pumpUntil(c.applied));
            pumpUntil([] { return false; }, 300);
            expectAtThePlayHead(head, "the menu closed");

            // The pointer leaves the editor.
            pointer(moveTo(outside));
            pumpUntil([] { return false; }, 300);
            expectAtThePlayHead(head, "the pointer out of the editor");

            // Play, with the real pointer: the first picture played is the
            // play head's, and playback goes on from there.
            played.clear();
            QWidget* play = controls->playPauseButton();
            pointer(moveTo(play->mapToGlobal(play->rect().center())) + " click 1");
            ASSERT_TRUE(pumpUntil([&] { return model.isPlaying() && played.size() >= 3; }))
                << "playing: " << model.isPlaying() << ", pictures drawn: " << played.size();
            EXPECT_NEAR(model.lastTime(), head, 1e-9) << "playback started from " << model.lastTime();
            EXPECT_LE(std::abs(played.front() - frameAt(head)), 2)
                << "the first picture played is frame " << played.front() << ", the play head's is "
                << frameAt(head) << ", the hovered time's " << frameAt(hovered);
            EXPECT_LT(model.currentTime(), head + 2) << "playing at " << model.currentTime();
            pointer(" click 1"); // pause, where it stands
            ASSERT_TRUE(pumpUntil([&] { return !model.isPlaying(); }));
            EXPECT_LT(model.lastTime(), head + 2) << "paused at " << model.lastTime();
        }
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
