/*
 * Drives the video editor window end to end under an X server: opening a recorded project, its
 * layout at the smallest size, the preview's redraw schedule, the preview-rate menu, and the close
 * flow with its exit question. Most tests open the editor through the rig's openEditor and swap
 * its exit dialogs for ScriptedDialogs. Their exitAsked counter and their answerExit and
 * answerLocation calls stand in for the user. One test keeps the real StandardExitDialogs and
 * clicks their buttons. A close finishes later than the click, so tests hold the window in a
 * QPointer and pump events until it becomes null.
 */
#include "EditorWindowRig.h"

#include "base/NotificationCenter.h"
#include "base/NotificationNames.h"
#include "base/ProjectLogger.h"
#include "base/SettingsKeys.h"
#include "project/LanguageManager.h"
#include "scene/RedrawTarget.h"
#include "scene/Scene3D.h"
#include "shell/TimeUpdater.h"
#include "support/ProjectFolder.h"
#include "ui/editor/MetalView.h"
#include "ui/editor/SidebarView.h"
#include "ui/timeline/TimelineView.h"
#include "ui/timeline/TimelineViewModel.h"
#include "ui/timeline/ZoomConfigView.h"
#include "ui/timeline/ZoomModeButton.h"
#include "ui/editor/VideoEditWindowDelegate.h"

#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>

using namespace daderuz;
using namespace daderuz::test;
using ui::ExitAction;
namespace timeline = daderuz::ui::timeline;

namespace {

// Fixture shared by every test below; it supplies the close helpers and guarantees that no window
// outlives a test.
class EditorWindow : public ::testing::Test {
protected:
    // Every test needs a display, so each is gated on reaching an X server; the message names what
    // provides one.
    void SetUp() override { DZ_REQUIRE_RIG(onXServer(), "an X server (scripts/test starts Xvfb)"); }
    // Closing all windows after each test stops one test's editor from answering notifications or
    // occupying the registry in the next.
    void TearDown() override { closeAllWindows(); }

    // Asks to close the editor's window as its close button does.
    static void clickClose(ui::VideoEditView* editor) { editor->window()->close(); }

    // Succeeds only once the window object has been deleted, not merely hidden, while events are
    // pumped; the wait gives up at the 20000 pumpUntil timeout.
    static bool closed(const QPointer<QWidget>& window)
    {
        return pumpUntil([&] { return window.isNull(); }, 20000);
    }
};

// Counts the redraws the scene asks of its preview.
struct CountingPreview : scene::RedrawTarget {
    // Started by the test just before the editor is shown, so every entry in `at` is measured from
    // the show.
    QElapsedTimer since;
    // One entry per redraw request, in the order they came, so size() counts them and back() is
    // the latest.
    std::vector<qint64> at;
    // QElapsedTimer::elapsed reports milliseconds, which is the unit the 1000 bound in the redraw
    // test relies on.
    void setNeedsDisplay() override { at.push_back(since.elapsed()); }
};

} // namespace

// An opened recording is registered under its identifier and reuses the config the project manager
// cached; at the minimum size, its layout follows fixed margins.
TEST_F(EditorWindow, OpensUnderTheProjectsIdentifierWithItsCachedConfigAndKeepsThePreviewsRatioAtItsSmallest)
{
    const auto folder = newRecording();
    const auto info = projects().readProjectInfo(folder);
    ASSERT_TRUE(info);
    ui::VideoEditView* editor = openEditor(folder);
    ASSERT_NE(editor, nullptr);
    // The identifier is the project name followed by its recording date text in parentheses; the
    // title shows the name alone.
    const QString id = QString::fromStdString(info->name) + QStringLiteral(" (") +
                       QString::fromStdString(project::ProjectManager::dateText(info->recordingDate)) + QLatin1Char(')');
    EXPECT_EQ(editor->identifier(), id);
    EXPECT_EQ(registry().window(id), editor->window());
    EXPECT_EQ(editor->window()->windowTitle(), QString::fromStdString(info->name));
    // Compared as the same cached object, not as an equal copy, so the editor does not load its
    // own.
    EXPECT_EQ(editor->videoConfig(), projects().videoConfig(folder)) << "the cached one";
    EXPECT_EQ(editor->videoConfig()->inputWidth(), 64);
    EXPECT_EQ(editor->scene().videoConfig(), editor->videoConfig());
    // The window delegate is attached after the window is shown, so the test pumps events until it
    // matches the editor's own.
    ASSERT_TRUE(pumpUntil([&] { return shell::WindowDelegate::delegate(editor->window()) == editor->windowDelegate(); }));
    // The timeline band with its rows and export button is in the window.
    EXPECT_NE(editor->findChild<ui::timeline::TimelineView*>(), nullptr);

    // The window cannot be made smaller than 900 × 600; there the top row is
    // 352 high and the preview keeps the recording's 4:3.
    editor->window()->resize(700, 400);
    // Asking for 700 × 400 is clamped to the 900 × 600 minimum.
    ASSERT_TRUE(pumpUntil([&] { return editor->size() == QSize(900, 600); })) << editor->size().width();
    // 600 = 16 margin + 352 top row + 16 gap + 200 timeline + 16 margin, so the top row gets 352.
    EXPECT_EQ(editor->currentLayout().topRow.height(), 352);
    ASSERT_NE(editor->metalView(), nullptr);
    const QRect preview = editor->metalView()->geometry();
    // The recording is 64 × 48 in the test rig, so the preview's width over height must stay near
    // 1.333 inside its frame.
    EXPECT_NEAR(double(preview.width()) / preview.height(), 64.0 / 48.0, 0.01);
    EXPECT_TRUE(editor->currentLayout().previewFrame.toAlignedRect().contains(preview));
    // The 320-wide side panel sits 16 in from the right edge: x = 900 − 16 − 320 = 564, and it is
    // as tall as the top row.
    EXPECT_EQ(editor->sidePanel()->geometry(), QRect(900 - 16 - 320, 16, 320, 352));
    // The timeline band starts below the top row and its gap, at y = 16 + 352 + 16 = 384, and
    // spans 900 − 32 = 868.
    EXPECT_EQ(editor->timelineBand()->geometry(), QRect(16, 16 + 352 + 16, 900 - 32, 200));
    shoot(QStringLiteral("editorwin-smallest"));
}

// The scene asks for one redraw while the editor is shown, followed by five scheduled ones, the
// last about a second later.
TEST_F(EditorWindow, ShowingRefreshesThePreviewAtOnceAndFiveTimesMoreWithinTheFirstSecond)
{
    const auto folder = newRecording();
    CountingPreview counter; // outlives the editor, whose scene points at it
    // Built directly rather than through openEditor, so the scene's redraw target can be replaced
    // before show() runs.
    ui::VideoEditView editor(folder, std::nullopt, test::applicationEditorServices());
    editor.scene().setMetalView(&counter); // in the preview's place
    counter.since.start();
    editor.show();
    // The first request must arrive inside show() itself, before any event has been pumped.
    ASSERT_FALSE(counter.at.empty()) << "one at once, while showing";
    // A predicate that never holds turns pumpUntil into a plain 1300 ms event pump.
    pumpUntil([] { return false; }, 1300);
    // The preview's own first picture may ask once more.
    EXPECT_GE(counter.at.size(), 6u);
    EXPECT_LE(counter.at.size(), 8u);
    // The latest request comes no earlier than 1000 ms after the show, so the schedule really does
    // span the first second.
    EXPECT_GE(counter.at.back(), 1000) << "the last one a second after showing";
}

// The preview-rate menu offers three rates; choosing one sets the shared clock's interval and the
// stored default, and it logs only an actual change.
TEST_F(EditorWindow, ThePreviewRateMenuSetsTheClockAndLogsOnlyAChange)
{
    // The stored rate is shared by every test, so it is set to 40 here and restored at the end of
    // the test.
    base::Defaults::setPfps(40);
    const auto folder = newRecording();
    ui::VideoEditView* editor = openEditor(folder);
    ASSERT_NE(editor, nullptr);
    QToolButton* menu = editor->previewRateMenu();
    EXPECT_EQ(menu->text(), QStringLiteral("40 FPS"));
    const QList<QAction*> items = menu->menu()->actions();
    // The menu holds exactly three items: 30, 40, and 60 with a localized suffix.
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->text(), QStringLiteral("30 FPS"));
    EXPECT_EQ(items[1]->text(), QStringLiteral("40 FPS"));
    EXPECT_EQ(items[2]->text(), QStringLiteral("60 FPS (") + project::localized(QStringLiteral("cpu_h")) + ')');

    items[0]->trigger();
    // Choosing 30 sets the shared clock to tick every 1/30 s.
    EXPECT_DOUBLE_EQ(shell::TimeUpdater::shared().interval(), 1.0 / 30);
    EXPECT_EQ(base::Defaults::pfps(), 30);
    EXPECT_EQ(menu->text(), QStringLiteral("30 FPS"));
    // Choosing the rate that is already stored must not add a second log line.
    items[0]->trigger(); // the rate already stored: no change
    EXPECT_EQ(occurrences(projectLog(folder), "Preview FPS changed to: 30"), 1);

    // A rate stored elsewhere (another editor's menu) reaches this one too.
    editor->choosePreviewRate(60);
    // The interval and the label follow a rate chosen through choosePreviewRate, just as they
    // follow a menu item.
    EXPECT_DOUBLE_EQ(shell::TimeUpdater::shared().interval(), 1.0 / 60);
    EXPECT_EQ(menu->text(), QStringLiteral("60 FPS"));
    EXPECT_EQ(occurrences(projectLog(folder), "Preview FPS changed to: 60"), 1);
    // Restores the shared default so that later tests start from 40.
    base::Defaults::setPfps(40);
}

// A close of the editor's window asks whether to exit only when no export is rendering and no exit
// question is already open; an exit notification counts only when it carries this editor's exact
// identifier as text.
TEST_F(EditorWindow, OnlyACloseOfItsOwnIdentifierOpensTheExitDialogAndNotWhileExporting)
{
    const auto folder = newRecording();
    ui::VideoEditView* editor = openEditor(folder);
    ASSERT_NE(editor, nullptr);
    ScriptedDialogs& dialogs = scriptDialogs(*editor);
    const QString key = QString::fromLatin1(base::notifications::kIdentifierKey);
    const QString name = QString::fromLatin1(base::notifications::kShowExitConfirmation);
    // Each row is a notification whose identifier must not match: a different editor, a missing
    // key, a number, and a list that holds the identifier. Each one is checked right after its
    // post.
    const struct {
        const char* what;
        QVariantMap userInfo;
    } ignored[] = {
        {"another editor", {{key, editor->identifier() + QStringLiteral("x")}}},
        {"no identifier", {}},
        {"not a text", {{key, 42}}},
        {"a list holding the identifier", {{key, QStringList{editor->identifier()}}}},
    };
    for (const auto& c : ignored) {
        base::NotificationCenter::defaultCenter().post(name, c.userInfo);
        EXPECT_EQ(dialogs.exitAsked, 0) << c.what;
    }

    // The export button tells through the timeline band that it renders.
    emit editor->timelineBand()->isRenderingChanged(true);
    // While the band reports rendering, a close is swallowed: nothing is asked and the window
    // stays open.
    clickClose(editor);
    EXPECT_EQ(dialogs.exitAsked, 0) << "an export runs";
    EXPECT_TRUE(editor->window()->isVisible());

    emit editor->timelineBand()->isRenderingChanged(false);
    clickClose(editor);
    // Once rendering has ended, a close asks exactly once and raises showExitConfirmation until an
    // answer comes.
    EXPECT_EQ(dialogs.exitAsked, 1);
    EXPECT_TRUE(editor->showExitConfirmation());
    EXPECT_TRUE(editor->window()->isVisible()) << "the window waits for the answer";
    // A second close while the question is still open does not ask again.
    clickClose(editor);
    EXPECT_EQ(dialogs.exitAsked, 1) << "one dialog at a time";
}

// Cancel leaves everything as it was; discard unregisters the editor, closes the window, runs the
// folder clean-up, and releases the project's cached config and log.
TEST_F(EditorWindow, CancelKeepsTheEditorAndDiscardClosesItCleaningUp)
{
    const auto folder = newRecording();
    // An earlier run's folder nobody holds: the closing clean-up removes it.
    const fs::path stray = projects().projectRoot() / "2001-01-01 00:00:00";
    fs::create_directories(stray);
    ui::VideoEditView* editor = openEditor(folder);
    ASSERT_NE(editor, nullptr);
    const QString id = editor->identifier();
    const auto config = editor->videoConfig();
    ScriptedDialogs& dialogs = scriptDialogs(*editor);
    QPointer<QWidget> window = editor->window();

    clickClose(editor);
    // Cancel clears the pending question but keeps the registry entry, the stray folder, and the
    // unsaved mark.
    dialogs.answerExit(ExitAction::cancel);
    EXPECT_FALSE(editor->showExitConfirmation());
    EXPECT_EQ(registry().window(id), window.data());
    EXPECT_TRUE(fs::exists(stray));
    EXPECT_TRUE(projects().isMarkedUnsaved(folder));

    clickClose(editor); // asks again
    ASSERT_EQ(dialogs.exitAsked, 2);
    // Discard unregisters the identifier at once, before the window has finished closing.
    dialogs.answerExit(ExitAction::discard);
    EXPECT_EQ(registry().window(id), nullptr);
    ASSERT_TRUE(closed(window));
    EXPECT_FALSE(fs::exists(stray));
    // The clean-up spares the folder of the recording being closed; its movie file is still there.
    EXPECT_TRUE(fs::exists(folder / "recorded_output.mp4")) << "this run's folder stays until a later run";
    EXPECT_FALSE(projects().isMarkedUnsaved(folder)) << "the user chose";
    // Once the cache has been dropped, asking for the config yields a different object from the
    // one the editor held.
    EXPECT_NE(projects().videoConfig(folder), config) << "the cached config was dropped";
    const auto logName = projects().projectDisplayName(folder);
    ASSERT_TRUE(logName);
    // The logger is looked up by the project's display name; none is cached after the close.
    EXPECT_EQ(base::ProjectLogger::shared().cachedLogger(*logName), nullptr) << "the project's log is closed";
}

// Saving on exit writes an archived project back over its own archive, with no location question;
// the archive is a tar that holds the description and the recording, and reopening it restores the
// edits.
TEST_F(EditorWindow, SaveAndExitOfAnArchivedProjectWritesItsEditsOverThatArchive)
{
    QTemporaryDir place;
    // The space in the archive name makes percent-encoding visible in the identifier as %20.
    const fs::path archive = fs::path(place.path().toStdString()) / "My Demo.vorx";
    const auto recorded = newRecording();
    ASSERT_TRUE(project::ProjectArchive::pack(recorded, archive));
    const auto folder = openedArchive(archive);
    ui::VideoEditView* editor = openEditor(folder, archive);
    ASSERT_NE(editor, nullptr);
    // For an archived project, the identifier ends with a space and the archive's percent-encoded
    // path.
    EXPECT_EQ(editor->identifier(), identifierOf(folder, archive));
    EXPECT_TRUE(editor->identifier().endsWith(QStringLiteral(" ") + place.path() + QStringLiteral("/My%20Demo.vorx")));

    scene::Scene3D& scene = editor->scene();
    // One zoom group is added and moved to 0.7–1.5 s, and the background and cursor options are
    // changed; the reopened project must show all of these.
    scene.addZoomGroup(0.2, 2.0f, 0.5);
    scene.setZoomGroupTimeRange(0, 0.7, 1.5);
    scene.backgroundType.set(project::BackgroundType::color);
    scene.solidColorName.set("#000000");
    scene.isCursorHidden.set(true);

    ScriptedDialogs& dialogs = scriptDialogs(*editor);
    QPointer<QWidget> window = editor->window();
    clickClose(editor);
    dialogs.answerExit(ExitAction::save);
    EXPECT_TRUE(dialogs.proposedNames.isEmpty()) << "no place to ask for";
    // While the save runs, a further close is ignored and the question count stays at 1.
    EXPECT_TRUE(editor->isSaving());
    clickClose(editor); // while saving
    EXPECT_EQ(dialogs.exitAsked, 1) << "the close button is ignored while saving";
    // A quit waits here for the archive to be complete.
    programArchiveSaves().waitUntilIdle();
    std::string listing;
    // tar -tf lists the archive's members; each expected file must appear, and the whole listing
    // is printed on failure.
    ASSERT_EQ(run("tar -tf '" + archive.string() + "'", &listing), 0);
    for (const char* member : {"./project.json", "./recorded_output.mp4", "./recorded_output_mouse.json"})
        EXPECT_NE(listing.find(member), std::string::npos) << member << "\n" << listing;
    ASSERT_TRUE(closed(window));
    EXPECT_NE(projectLog(folder).find("Project saved successfully to: file://" +
                                      project::ProjectManager::percentEncodedPath(archive)),
              std::string::npos);

    // Opened again, the project shows the edits.
    const auto again = openedArchive(archive);
    ui::VideoEditView* reopened = openEditor(again, archive);
    ASSERT_NE(reopened, nullptr);
    // Exactly one zoom block must come back, carrying the moved times and its zoom factor of 2.
    const auto& blocks = reopened->scene().scenes.get();
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].startTime, 0.7);
    EXPECT_EQ(blocks[0].endTime, 1.5);
    EXPECT_EQ(blocks[0].zoom, 2.0f);
    EXPECT_EQ(reopened->scene().backgroundType.get(), project::BackgroundType::color);
    EXPECT_EQ(reopened->scene().solidColorName.get(), "#000000");
    EXPECT_TRUE(reopened->scene().isCursorHidden.get());
}

// Drives the real exit dialogs: a window-modal question, then a save panel that proposes the
// project's name; cancelling the panel brings the question back, and accepting it writes the
// archive and closes.
TEST_F(EditorWindow, ANewRecordingAsksWhereToSaveProposingItsNameAndCancellingAsksAgain)
{
    const auto folder = newRecording();
    const auto info = projects().readProjectInfo(folder);
    ASSERT_TRUE(info);
    ui::VideoEditView* editor = openEditor(folder);
    ASSERT_NE(editor, nullptr);
    // The editor's own exit dialogs are StandardExitDialogs, so their message box and file panel
    // can be reached here.
    auto* dialogs = dynamic_cast<ui::StandardExitDialogs*>(&editor->exitDialogs());
    ASSERT_NE(dialogs, nullptr);
    QPointer<QWidget> window = editor->window();
    // Presses a message-box button found by its object name, such as "cancel" or "save".
    const auto click = [](QMessageBox* box, const char* button) {
        ASSERT_NE(box, nullptr);
        auto* b = box->findChild<QPushButton*>(QString::fromLatin1(button));
        ASSERT_NE(b, nullptr) << button;
        b->click();
    };

    clickClose(editor);
    // The question is shown a turn later than the close, so the test pumps until it is visible.
    ASSERT_TRUE(pumpUntil([&] { return dialogs->exitDialog() && dialogs->exitDialog()->isVisible(); }));
    EXPECT_EQ(dialogs->exitDialog()->text(), project::localized(QStringLiteral("save_project_prompt")));
    EXPECT_EQ(dialogs->exitDialog()->windowModality(), Qt::WindowModal);
    click(dialogs->exitDialog(), "cancel");
    // Cancel removes the question and clears the pending flag, and the window stays open.
    ASSERT_TRUE(pumpUntil([&] { return !dialogs->exitDialog() && !editor->showExitConfirmation(); }));
    EXPECT_TRUE(window->isVisible());

    clickClose(editor);
    ASSERT_TRUE(pumpUntil([&] { return dialogs->exitDialog() != nullptr; }));
    click(dialogs->exitDialog(), "save");
    ASSERT_TRUE(pumpUntil([&] { return dialogs->savePanel() && dialogs->savePanel()->isVisible(); }));
    QFileDialog* panel = dialogs->savePanel();
    EXPECT_EQ(panel->windowTitle(), project::localized(QStringLiteral("save_recording")));
    EXPECT_EQ(panel->nameFilters(), QStringList{QStringLiteral("*.vorx")});
    EXPECT_EQ(panel->acceptMode(), QFileDialog::AcceptSave);
    // The name field is found among the panel's own child widgets by its object name.
    auto* nameField = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(nameField, nullptr);
    // The proposed file name is the project name with .vorx appended.
    EXPECT_EQ(nameField->text(), QString::fromStdString(info->name) + QStringLiteral(".vorx"));
    // Rejecting the panel does not close the editor; the exit question opens again.
    panel->reject();
    ASSERT_TRUE(pumpUntil([&] { return dialogs->exitDialog() && dialogs->exitDialog()->isVisible(); }))
        << "cancelling the place brings the question back";

    click(dialogs->exitDialog(), "save");
    ASSERT_TRUE(pumpUntil([&] { return dialogs->savePanel() && dialogs->savePanel()->isVisible(); }));
    QTemporaryDir place;
    const fs::path archive = fs::path(place.path().toStdString()) / "kept.vorx";
    // Typed into the name field, as a user would.
    dialogs->savePanel()->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
        ->setText(QString::fromStdString(archive.string()));
    static_cast<QDialog*>(dialogs->savePanel())->accept(); // as its Save button does
    ASSERT_TRUE(closed(window));
    // On failure, the project log is printed to show why no archive was written.
    EXPECT_TRUE(fs::is_regular_file(archive)) << projectLog(folder);
    // After a successful save, the project is no longer marked unsaved.
    EXPECT_FALSE(projects().isMarkedUnsaved(folder));
}

// An empty path counts as a confirmed choice with no location: the editor closes without writing
// an archive and without reporting a failure.
TEST_F(EditorWindow, ConfirmingThePlaceWithoutALocationClosesWithoutAnArchive)
{
    const auto folder = newRecording();
    ui::VideoEditView* editor = openEditor(folder);
    ASSERT_NE(editor, nullptr);
    ScriptedDialogs& dialogs = scriptDialogs(*editor);
    QPointer<QWidget> window = editor->window();
    clickClose(editor);
    dialogs.answerExit(ExitAction::save);
    ASSERT_EQ(dialogs.proposedNames.size(), 1);
    // An empty path is a confirmation, unlike std::nullopt, which is a cancel and leads back to
    // the question.
    dialogs.answerLocation(fs::path());
    EXPECT_TRUE(dialogs.failures.isEmpty()); // the dialogs go with the editor
    EXPECT_TRUE(closed(window));
}

// A project.json that does not parse still produces a registered editor, and its close still asks
// before exiting.
TEST_F(EditorWindow, AnUnreadableDescriptionStillAsksBeforeClosing)
{
    const auto folder = newRecording();
    // Overwrites the description with text that is not valid JSON.
    std::ofstream(folder / "project.json") << "{ not json";
    ui::VideoEditView* editor = openEditor(folder);
    ASSERT_NE(editor, nullptr);
    // Without a readable name, the identifier is a fixed prefix, a space, and the folder's
    // percent-encoded path.
    EXPECT_EQ(editor->identifier(),
              QString::fromUtf8("未命名 ") + QString::fromStdString(project::ProjectManager::percentEncodedPath(folder)));
    EXPECT_EQ(registry().window(editor->identifier()), editor->window());
    ASSERT_TRUE(pumpUntil([&] { return shell::WindowDelegate::delegate(editor->window()) == editor->windowDelegate(); }));
    ScriptedDialogs& dialogs = scriptDialogs(*editor);
    QPointer<QWidget> window = editor->window();
    clickClose(editor);
    ASSERT_EQ(dialogs.exitAsked, 1);
    EXPECT_TRUE(window->isVisible());
    dialogs.answerExit(ExitAction::save);
    // The save proposes the localized "untitled" name because no project name could be read.
    EXPECT_EQ(dialogs.proposedNames, QStringList{project::localized(QStringLiteral("untitled"))});
    // std::nullopt cancels the location choice, which asks the exit question a second time.
    dialogs.answerLocation(std::nullopt);
    EXPECT_EQ(dialogs.exitAsked, 2) << "back to the question";
    dialogs.answerExit(ExitAction::discard);
    EXPECT_TRUE(closed(window));
}

// A selected zoom block replaces the sidebar with its config panel; a deselect or a removal brings
// the sidebar back on the tab it last showed, and the play head drives the preview's time.
TEST_F(EditorWindow, TheSidePanelShowsTheSelectedBlocksZoomElseTheSidebarAndThePreviewFollowsThePlayHead)
{
    const auto folder = newRecording();
    ui::VideoEditView* editor = openEditor(folder);
    ASSERT_NE(editor, nullptr);
    // The timeline model shares the editor's document and identifier and takes the recording's
    // duration.
    auto& model = editor->timelineViewModel();
    EXPECT_EQ(&model.document(), &editor->document());
    EXPECT_EQ(model.projectIdentifier(), editor->identifier());
    EXPECT_DOUBLE_EQ(model.duration(), editor->videoConfig()->duration());
    // Two zoom groups are added so that index 1 can be selected and index 0 can be removed later.
    editor->scene().addZoomGroup(0.2, 2.0f, 0.5);
    editor->scene().addZoomGroup(1.0, 3.0f, 0.5);
    // The camera tab is chosen so that the return to the sidebar can be checked against it.
    editor->sidebar()->setSelectedTab(ui::SidebarTab::camera);
    EXPECT_EQ(editor->zoomConfigView(), nullptr);
    EXPECT_TRUE(editor->sidebar()->isVisible());
    // With no block selected, the sidebar fills the whole side panel.
    EXPECT_EQ(editor->sidebar()->geometry(), editor->sidePanel()->rect()) << "the sidebar is 320 wide";

    model.selectZoomGroup(1);
    ASSERT_NE(editor->zoomConfigView(), nullptr);
    EXPECT_TRUE(editor->zoomConfigView()->isVisible());
    shoot(QStringLiteral("editorwin-zoom-panel"));
    EXPECT_EQ(editor->zoomConfigView()->selectedIndex(), 1);
    EXPECT_FALSE(editor->sidebar()->isVisible());
    const QWidget* scroll = editor->sidePanel()->findChild<QWidget*>(QStringLiteral("zoomConfigScroll"));
    ASSERT_NE(scroll, nullptr);
    // The scroll area is inset 16 on each side: in a 320-wide panel it spans x = 16 to 304, 288
    // wide.
    EXPECT_EQ(scroll->geometry(), editor->sidePanel()->rect().adjusted(16, 0, -16, 0));

    // Its back button returns to the sidebar, on the tab it showed.
    QPointer<timeline::ZoomConfigView> zoomPanel = editor->zoomConfigView();
    // Clicked from the event loop, as the user's click comes.
    QMetaObject::invokeMethod(zoomPanel->backButton(), &QAbstractButton::click, Qt::QueuedConnection);
    // The back button deletes the zoom panel, clears the selection, and shows the sidebar again.
    ASSERT_TRUE(pumpUntil([&] { return zoomPanel.isNull(); }));
    EXPECT_FALSE(model.selectedZoomGroupId().has_value());
    EXPECT_TRUE(editor->sidebar()->isVisible());
    EXPECT_EQ(editor->sidebar()->selectedTab(), ui::SidebarTab::camera);

    // A selected block that is removed leaves the sidebar in its place.
    model.selectZoomGroup(0);
    ASSERT_NE(editor->zoomConfigView(), nullptr);
    // Removing the selected group drops its panel at once and brings the sidebar back.
    editor->scene().removeZoomGroup(0);
    EXPECT_TRUE(editor->sidebar()->isVisible());
    EXPECT_EQ(editor->zoomConfigView(), nullptr);

    ASSERT_NE(editor->metalView(), nullptr);
    model.setCurrentTime(1.5);
    // A time set on the timeline model reaches the preview unchanged.
    EXPECT_EQ(editor->metalView()->currentTime(), 1.5);
}

// A confirmed delete-and-record-again closes the editor without posting the exit question, clears
// the unsaved mark, and leaves the main window present.
TEST_F(EditorWindow, DeletingToRecordAgainClosesWithoutAskingAndLetsTheRecordingGo)
{
    const auto folder = newRecording();
    ui::VideoEditView* editor = openEditor(folder);
    ASSERT_NE(editor, nullptr);
    int asked = 0;
    // Counts every exit-confirmation post, whatever identifier it carries, on the posting thread.
    auto token = base::NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(base::notifications::kShowExitConfirmation),
        base::NotificationCenter::Delivery::PostingThread, [&](const base::Notification&) { ++asked; });
    QPointer<QWidget> window = editor->window();
    editor->timelineBand()->deleteAndRecordAgain(); // confirmed
    EXPECT_TRUE(closed(window));
    // No exit question was posted for any editor during the close.
    EXPECT_EQ(asked, 0) << "closed without asking";
    EXPECT_FALSE(projects().isMarkedUnsaved(folder)) << "a later run's clean-up may remove it";
    // The main window is registered after the editor has gone.
    EXPECT_NE(registry().window(QStringLiteral("main")), nullptr);
}
