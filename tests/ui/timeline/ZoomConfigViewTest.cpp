// The zoom panel over a real scene and timeline model, shown on the test X
// server and driven with the real pointer: what it loads from a block, what
// each control writes into the scene through the editor's document (in order,
// with the redraws and the model's announcements), and how it handles an
// index that names no block.
// A screenshot of the manual mode is saved to DADERUZ_SCREENSHOT_DIR when set.
#include "base/Clock.h"
#include "base/EventPump.h"
#include "project/LanguageManager.h"
#include "project/ProjectManager.h"
#include "scene/RedrawTarget.h"
#include "scene/Scene3D.h"
#include "support/ProjectFolder.h"
#include "support/TestEnv.h"
#include "timeline/PreviewCanvasTestSupport.h"
#include "ui/editor/EditorDocument.h"
#include "ui/timeline/PreviewCanvas.h"
#include "ui/timeline/TimelineViewModel.h"
#include "ui/timeline/ZoomConfigView.h"
#include "ui/timeline/ZoomFocusGeometry.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWindow>
#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace daderuz;
using namespace daderuz::ui::timeline;
using Log = std::vector<std::string>;

constexpr double kVideoWidth = 3456;
constexpr double kVideoHeight = 2234;

// ---- the panel's texts and slider, apart from widgets ----

TEST(ZoomConfigValues, TheLabelShowsOneDecimalAndTheSliderLandsOnEveryPreset)
{
    const struct {
        float zoom;
        const char* label;
    } cases[] = {{1.0f, "Zoom: 1.0x"}, {1.5f, "Zoom: 1.5x"}, {2.0f, "Zoom: 2.0x"}, {3.0f, "Zoom: 3.0x"},
                 {4.0f, "Zoom: 4.0x"}, {2.25f, "Zoom: 2.2x"}, {2.75f, "Zoom: 2.8x"}}; // halves as printf rounds them
    for (const auto& c : cases)
        EXPECT_EQ(zoomLabelText(QStringLiteral("Zoom"), c.zoom).toStdString(), c.label);
    for (const ZoomPreset& preset : kZoomPresets)
        EXPECT_EQ(zoomForSliderPosition(zoomSliderPosition(preset.zoom)), preset.zoom) << preset.title;
    EXPECT_EQ(zoomSliderPosition(kMinimumZoom), 0);
    // A stored zoom outside the slider's range puts the knob at its end.
    EXPECT_EQ(zoomSliderPosition(9.0f), zoomSliderPosition(kMaximumZoom));
    EXPECT_EQ(zoomSliderPosition(0.5f), 0);
    EXPECT_FALSE(isValidBlockIndex(0, 0));
    EXPECT_FALSE(isValidBlockIndex(-1, 3));
    EXPECT_FALSE(isValidBlockIndex(3, 3));
    EXPECT_TRUE(isValidBlockIndex(2, 3));
}

// ---- the panel ----

// Counts the scene's redraw requests into the log.
struct LoggingView final : scene::RedrawTarget {
    Log* log = nullptr;
    void setNeedsDisplay() override { log->push_back("redraw"); }
};

std::string describeChange(const project::TimelineZoomGroup& a, const project::TimelineZoomGroup& b)
{
    std::ostringstream out;
    if (a.zoom != b.zoom)
        out << "zoom=" << b.zoom;
    if (a.isManual != b.isManual)
        out << "manual=" << b.isManual;
    if (a.scalePoint != b.scalePoint)
        out << "point=" << b.scalePoint->x << "," << b.scalePoint->y;
    return out.str();
}

class ZoomConfigViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DZ_REQUIRE_RIG(QGuiApplication::platformName() == QStringLiteral("xcb") && test::haveXServer(),
                       "an X server (scripts/test starts Xvfb)");
        languageBefore = project::LanguageManager::shared().selectedLanguage();
        project::LanguageManager::shared().setSelectedLanguage(project::AppLanguage::english);
        folder = test::makeProjectFolder(dir.path(), QStringLiteral("zoom panel"));
        // A 3456 × 2234 recording of 10 s as the project manager knows it;
        // no movie is needed to edit its blocks.
        const auto config = project::ProjectManager::shared().videoConfig(folder);
        config->updateInputSize(kVideoWidth, kVideoHeight);
        config->updateFPS(60);
        config->updateDuration(10);
        std::ofstream(folder / "recorded_output_mouse.json") << "[]";
        std::ofstream(folder / "recorded_output_keyboard.json") << "[]";
        testing::internal::CaptureStdout();
        scene = std::make_unique<scene::Scene3D>(folder);
        (void)testing::internal::GetCapturedStdout();
        scene->setClock(clock);
        scene->scenes.set({});
        scene->addZoomGroup(1, 2.0f, 2);                // 0: automatic
        scene->addZoomGroup(4, 3.0f, 2);                // 1: manual, no point
        scene->addZoomGroup(7, 1.5f, 2);                // 2: manual at a quarter
        scene->setZoomGroupManual(1, true);
        scene->setZoomGroupManual(2, true);
        scene->setZoomGroupScalePoint(2, kVideoWidth / 4, kVideoHeight / 4);
        view.log = &log;
        scene->setMetalView(&view);
        document = std::make_unique<ui::EditorDocument>(*scene);
        model = std::make_unique<TimelineViewModel>(QStringLiteral("zoom panel"), folder, *document, 10.0, clock);
        QObject::connect(model.get(), &TimelineViewModel::changed, [this] { log.push_back("announce"); });
        scene->scenes.onWillChange([this] { log.push_back("write"); });
        scene->scenes.onChange([this](const auto& before, const auto& after) {
            if (before.size() == after.size())
                for (std::size_t i = 0; i < after.size(); ++i)
                    if (const std::string d = describeChange(before[i], after[i]); !d.empty())
                        log.push_back(d);
        });
    }

    void TearDown() override
    {
        host.reset();
        model.reset();
        document.reset();
        scene.reset();
        if (languageBefore)
            project::LanguageManager::shared().setSelectedLanguage(*languageBefore);
    }

    // The panel with block `index` selected on the model (an index that
    // names no block: a selection whose block is gone), in a window of the
    // side panel's width. The host removes it, as the editor does, when the
    // selection is cleared.
    void open(std::ptrdiff_t index)
    {
        if (index >= 0 && index < std::ssize(scene->scenes.get()))
            model->selectZoomGroup(index);
        else
            model->setSelectedZoomGroupId(QStringLiteral("gone"));
        host = std::make_unique<QWidget>();
        host->setWindowTitle(QStringLiteral("zoom panel"));
        auto* layout = new QVBoxLayout(host.get());
        layout->setContentsMargins(0, 0, 0, 0);
        panel = new ZoomConfigView(*model, host.get());
        layout->addWidget(panel);
        QObject::connect(model.get(), &TimelineViewModel::selectedZoomGroupIdChanged, panel, [this] {
            if (!model->selectedZoomGroupId())
                panel->deleteLater();
        });
        host->resize(288, 560);
        host->move(30, 30);
        log.clear();
        host->show();
        ASSERT_TRUE(test::pumpUntil([&] { return host->windowHandle() && host->windowHandle()->isExposed(); }));
        settle();
    }

    void settle() { test::pumpUntil([] { return false; }, 100); }

    // The host took the panel away. Deletions asked for from the test's own
    // code (outside any event loop) run only when delivered explicitly.
    bool closed()
    {
        return test::pumpUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return panel.isNull();
        });
    }

    static void click(QWidget* widget) { test::clickOn(widget); }

    const project::TimelineZoomGroup& block(std::size_t i) const { return scene->scenes.get().at(i); }
    bool shown(QWidget* w) const { return w && w->isVisibleTo(panel.data()); }

    std::optional<project::AppLanguage> languageBefore;
    QTemporaryDir dir;
    std::filesystem::path folder;
    base::ManualClock clock;
    std::unique_ptr<scene::Scene3D> scene;
    LoggingView view;
    std::unique_ptr<ui::EditorDocument> document;
    std::unique_ptr<TimelineViewModel> model;
    std::unique_ptr<QWidget> host;
    QPointer<ZoomConfigView> panel;
    Log log;
};

TEST_F(ZoomConfigViewTest, AnAutomaticBlockLoadsWithAutoHighlightedAndNoCanvas)
{
    open(0);
    EXPECT_EQ(panel->mode(), ZoomConfigView::ZoomMode::automatic);
    EXPECT_TRUE(panel->modeButton(ZoomMode::automatic)->isSelected());
    EXPECT_FALSE(panel->modeButton(ZoomMode::manual)->isSelected());
    EXPECT_FALSE(shown(panel->canvas()));
    EXPECT_EQ(panel->zoomLabel()->text(), QStringLiteral("Zoom: 2.0x"));
    EXPECT_EQ(panel->slider()->value(), zoomSliderPosition(2.0f));
    EXPECT_FALSE(shown(panel->invalidIndexLabel()));
    // The panel's own zoom was the block's already: nothing was written.
    EXPECT_EQ(log, Log{});
    EXPECT_EQ(panel->modeButton(ZoomMode::manual)->text(), QStringLiteral("Manual"));
    EXPECT_EQ(panel->backButton()->text(), QStringLiteral("Back"));

    // A language switch redraws the texts.
    project::LanguageManager::shared().setSelectedLanguage(project::AppLanguage::chinese);
    EXPECT_TRUE(test::pumpUntil([&] { return panel->backButton()->text() == QStringLiteral("返回"); }));
    EXPECT_EQ(panel->modeButton(ZoomMode::automatic)->text(), QStringLiteral("自动"));
    EXPECT_EQ(panel->zoomLabel()->text(), QStringLiteral("缩放: 2.0x"));
    EXPECT_EQ(log, Log{});
}

TEST_F(ZoomConfigViewTest, AManualBlockWithoutAPointShowsTheVideosCentreAndLoadingWritesNothing)
{
    open(1);
    EXPECT_EQ(panel->mode(), ZoomConfigView::ZoomMode::manual);
    EXPECT_TRUE(panel->modeButton(ZoomMode::manual)->isSelected());
    ASSERT_TRUE(shown(panel->canvas()));
    EXPECT_EQ(panel->controlPoint(), QPointF(0.5, 0.5));
    EXPECT_EQ(panel->canvas()->coordinateTexts(), QStringList({"X: 1728", "Y: 1117"}));
    EXPECT_EQ(panel->canvas()->height(), ZoomConfigView::kCanvasHeight);
    EXPECT_EQ(panel->zoomLabel()->text(), QStringLiteral("Zoom: 3.0x"));
    // Loading a zoom other than the panel's (2.0) only shows it: choosing a
    // block is no edit.
    EXPECT_EQ(log, Log{});
    EXPECT_FALSE(block(1).scalePoint.has_value());

    if (const QString shots = qEnvironmentVariable("DADERUZ_SCREENSHOT_DIR"); !shots.isEmpty())
        host->grab().save(QDir(shots).filePath(QStringLiteral("zoomconfig-manual.png")));
}

// The scene's log of each control, with the real scene and model.
TEST_F(ZoomConfigViewTest, EachControlWritesIntoTheSceneAndRedraws)
{
    open(0);

    // A preset writes its value once, with one redraw and one announcement.
    click(panel->presetButton(1));
    ASSERT_TRUE(test::pumpUntil([&] { return block(0).zoom == 1.5f; }));
    EXPECT_EQ(log, (Log{"write", "zoom=1.5", "redraw", "announce"}));
    EXPECT_EQ(panel->zoomLabel()->text(), QStringLiteral("Zoom: 1.5x"));
    EXPECT_EQ(panel->slider()->value(), zoomSliderPosition(1.5f));
    EXPECT_TRUE(scene->isCameraMoveUpdatePending());

    // The slider writes each new value once.
    log.clear();
    panel->slider()->setValue(zoomSliderPosition(3.5f));
    EXPECT_EQ(log, (Log{"write", "zoom=3.5", "redraw", "announce"}));
    EXPECT_EQ(panel->zoomLabel()->text(), QStringLiteral("Zoom: 3.5x"));

    // "manual" applies one main-loop turn after the tap, writes no point.
    log.clear();
    panel->modeButton(ZoomMode::manual)->click();
    EXPECT_EQ(log, Log{});
    EXPECT_FALSE(block(0).isManual);
    ASSERT_TRUE(test::pumpUntil([&] { return block(0).isManual; }));
    EXPECT_EQ(log, (Log{"write", "manual=1", "redraw", "announce"}));
    EXPECT_FALSE(block(0).scalePoint.has_value());
    ASSERT_TRUE(shown(panel->canvas()));
    // The point where it last was in this panel.
    EXPECT_EQ(panel->canvas()->controlPoint(), QPointF(0.5, 0.5));

    // Every step of a drag on the canvas stores the point in video pixels,
    // redraws and announces.
    log.clear();
    PreviewCanvas* canvas = panel->canvas();
    const QRectF c = canvas->canvasRect();
    const QPoint middle = c.center().toPoint();
    test::pressAndDrag(canvas, middle, {middle + QPoint(20, 0), QPoint(int(c.right()) + 30, int(c.bottom()) + 30)});
    ASSERT_TRUE(test::pumpUntil([&] { return block(0).scalePoint == base::Point{kVideoWidth, kVideoHeight}; }));
    ASSERT_GE(log.size(), 8u);
    EXPECT_EQ((Log{log[0], log[2], log[3]}), (Log{"write", "redraw", "announce"}));
    EXPECT_EQ((Log(log.end() - 4, log.end())), (Log{"write", "point=3456,2234", "redraw", "announce"}));
    EXPECT_EQ(std::count(log.begin(), log.end(), "announce"), std::count(log.begin(), log.end(), "redraw"));
    EXPECT_EQ(panel->controlPoint(), QPointF(1, 1));

    // Back to automatic keeps the stored point; manual again makes it count.
    log.clear();
    click(panel->modeButton(ZoomMode::automatic));
    ASSERT_TRUE(test::pumpUntil([&] { return !block(0).isManual; }));
    EXPECT_FALSE(shown(panel->canvas()));
    EXPECT_EQ(block(0).scalePoint, (base::Point{kVideoWidth, kVideoHeight}));
    // Tapping the selected mode changes nothing: no write, no redraw.
    log.clear();
    click(panel->modeButton(ZoomMode::automatic));
    settle();
    EXPECT_EQ(log, Log{});
}

// A zoom that is not a number or lies outside the slider's range (a caller's
// fault, or a hand-made project) never sets the two setters calling each
// other without end: it is ignored or brought within 1 to 4.
TEST_F(ZoomConfigViewTest, AZoomOutsideTheSlidersRangeIsClampedAndNotANumberIsIgnored)
{
    open(0);
    const struct {
        float asked;
        float stored;
    } cases[] = {
        {std::numeric_limits<float>::quiet_NaN(), 2.0f}, // unchanged
        {1e30f, 4.0f},
        {std::numeric_limits<float>::infinity(), 4.0f},
        {-std::numeric_limits<float>::infinity(), 1.0f},
        {0.0f, 1.0f},
    };
    for (const auto& c : cases) {
        panel->updateZoom(2.0f);
        panel->updateZoom(c.asked);
        EXPECT_EQ(panel->zoom(), c.stored) << c.asked;
        EXPECT_EQ(block(0).zoom, c.stored) << c.asked;
    }
}

TEST_F(ZoomConfigViewTest, ANewIndexLoadsItsBlockAndKeepsThePanelsPointForAnAutomaticOne)
{
    open(2);
    EXPECT_EQ(panel->controlPoint(), QPointF(0.25, 0.25));
    EXPECT_EQ(panel->zoomLabel()->text(), QStringLiteral("Zoom: 1.5x"));
    log.clear();
    model->selectZoomGroup(0);
    EXPECT_EQ(panel->selectedIndex(), 0);
    EXPECT_EQ(panel->mode(), ZoomConfigView::ZoomMode::automatic);
    EXPECT_EQ(panel->controlPoint(), QPointF(0.25, 0.25));
    EXPECT_EQ(panel->zoomLabel()->text(), QStringLiteral("Zoom: 2.0x"));
    // Only the selection's own announcement: block 0's zoom is shown, not
    // written back.
    EXPECT_EQ(log, (Log{"announce"}));
    EXPECT_EQ(block(0).zoom, 2.0f);
    EXPECT_EQ(block(2).zoom, 1.5f);
}

TEST_F(ZoomConfigViewTest, TheBackButtonClearsTheSelection)
{
    open(0);
    ASSERT_TRUE(model->selectedZoomGroupId().has_value());
    click(panel->backButton());
    ASSERT_TRUE(closed());
    EXPECT_FALSE(model->selectedZoomGroupId().has_value());
    EXPECT_EQ(block(0).zoom, 2.0f);
}

TEST_F(ZoomConfigViewTest, AnIndexThatNamesNoBlockClearsTheSelection)
{
    // Coming on screen with one.
    open(3);
    EXPECT_FALSE(model->selectedZoomGroupId().has_value());
    ASSERT_TRUE(closed());
    EXPECT_EQ(log, Log{});

    // Changing to one while shown.
    open(0);
    model->setSelectedZoomGroupId(QStringLiteral("gone"));
    EXPECT_EQ(panel->selectedIndex(), -1);
    EXPECT_TRUE(shown(panel->invalidIndexLabel()));
    EXPECT_EQ(panel->invalidIndexLabel()->text(), QStringLiteral("Invalid scene index"));
    EXPECT_FALSE(model->selectedZoomGroupId().has_value());
    ASSERT_TRUE(closed());

    // The edited block removed while the panel is open: the panel closes, and
    // until then shows the text in place of its controls.
    open(2);
    ZoomConfigView* stale = panel;
    model->deleteZoomGroup(2);
    EXPECT_TRUE(shown(stale->invalidIndexLabel()));
    EXPECT_FALSE(shown(stale->zoomLabel()));
    ASSERT_TRUE(closed());
    EXPECT_EQ(scene->scenes.get().size(), 2u);
}

// The edited block moving in the list (a block added before it) or leaving
// it without the model (the scene edited directly): the panel follows the
// block, and never writes into the one that took its place.
TEST_F(ZoomConfigViewTest, ThePanelFollowsItsBlockAndNeverWritesIntoAnother)
{
    open(0);
    const std::string edited = block(0).id;
    scene->addZoomGroup(0, 2.0f, 0.5); // sorted in before it
    ASSERT_EQ(block(1).id, edited);
    EXPECT_EQ(panel->selectedIndex(), 1);
    log.clear();
    click(panel->presetButton(3));
    ASSERT_TRUE(test::pumpUntil([&] { return block(1).zoom == 3.0f; }));
    EXPECT_EQ(block(0).zoom, 2.0f);

    log.clear();
    scene->removeZoomGroup(1);
    EXPECT_EQ(panel->selectedIndex(), -1);
    EXPECT_FALSE(model->selectedZoomGroupId().has_value());
    EXPECT_TRUE(shown(panel->invalidIndexLabel()));
    ZoomConfigView* stale = panel;
    stale->updateZoom(1.0f);
    stale->updateScalePoint(10, 10);
    // The removal itself; the stale panel's calls name no block and change nothing.
    EXPECT_EQ(log, (Log{"write"}));
    ASSERT_TRUE(closed());
}

} // namespace
