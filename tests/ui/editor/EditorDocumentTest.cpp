// The editor's document over a real scene: every edit a panel makes reaches
// the scene through it with one redraw and one announcement, values are
// checked against the settings table, and what a save writes draws the same
// export as the snapshot the export copy is made from.

#include "editor/SidebarFixture.h"

#include "project/ProjectManager.h"
#include "ui/editor/BackgroundPanelView.h"
#include "ui/editor/BackgroundPickers.h"
#include "ui/editor/CameraPanelView.h"
#include "ui/editor/CursorPanelView.h"
#include "ui/editor/EditorDocument.h"

#include <cmath>
#include <functional>
#include <limits>

namespace daderuz {
namespace {

using project::BackgroundType;
using project::SceneSetting;
using Position = project::CameraPosition::Position;

class EditorDocumentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scene = test::makePanelScene(test::PanelProject::everything);
        scene->setMetalView(&view);
        document = std::make_unique<ui::EditorDocument>(*scene);
        QObject::connect(document.get(), &ui::EditorDocument::changed, [this] { ++announcements; });
    }
    void TearDown() override
    {
        document.reset(); // its late redraws with it
        scene.reset();
    }

    test::LanguageScope english;
    test::RedrawCounter view;
    std::unique_ptr<scene::Scene3D> scene;
    std::unique_ptr<ui::EditorDocument> document;
    int announcements = 0;
};

// Each gesture of a panel is one edit: the scene changed, one redraw asked
// for at once (late redraws come later, from the event loop) and one
// announcement, however many settings and change actions the edit touches.
TEST_F(EditorDocumentTest, EachPanelGestureIsOneRedrawAndOneAnnouncement)
{
    ui::BackgroundPanelView background(*document);
    ui::CameraPanelView camera(*document);
    ui::CursorPanelView cursor(*document);
    struct Gesture {
        const char* what;
        std::function<void()> act;
        std::function<bool()> done;
    };
    const Gesture gestures[] = {
        {"a kind button", [&] { test::click(background.typeButton(BackgroundType::color)); },
         [&] { return scene->backgroundType.get() == BackgroundType::color; }},
        {"a swatch",
         [&] { test::click(qobject_cast<ui::BackgroundSelectorView*>(background.picker())->swatches()[3]); },
         [&] { return scene->solidColorName.get() != "#FFD966"; }},
        {"a slider step", [&] { test::moveTo(background.shadowRow()->slider(), 900); },
         [&] { return scene->elevation.get() == background.shadowRow()->slider()->valueAt(900); }},
        {"a reset", [&] { test::click(background.screenSizeRow()->resetButton()); },
         [&] { return scene->scale.get() == document->initialScale(); }},
        {"a camera position", [&] { test::click(camera.positionDot(Position::topRight)); },
         [&] { return scene->cameraPosition.get() == Position::topRight; }},
        {"a camera shape", [&] { test::click(camera.shapeButton(project::CameraShape::square)); },
         [&] { return scene->cameraShape.get() == "square"; }},
        {"a cursor style", [&] { test::click(cursor.styleButtons()[0]); },
         [&] { return scene->forcedCursorType.get().has_value(); }},
        {"hiding the cursor", [&] { test::click(cursor.hideSwitch()); },
         [&] { return scene->isCursorHidden.get(); }},
    };
    for (const Gesture& g : gestures) {
        test::settle(600);
        const int redraws = view.redraws;
        const int announced = announcements;
        testing::internal::CaptureStdout();
        g.act();
        (void)testing::internal::GetCapturedStdout();
        EXPECT_TRUE(g.done()) << g.what;
        EXPECT_EQ(view.redraws, redraws + 1) << g.what;
        EXPECT_EQ(announcements, announced + 1) << g.what;
    }
}

// A value outside the range its panel offers is brought into it; one that is
// not finite changes nothing, asks for no redraw and announces nothing.
TEST_F(EditorDocumentTest, ValuesAreCheckedAgainstTheSettingsTable)
{
    struct Case {
        const char* what;
        std::function<bool()> request;
        bool accepted;
        std::function<bool()> holds;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"shadow above its range", [&] { return document->requestStyle<SceneSetting::elevation>(9); }, true,
         [&] { return scene->elevation.get() == 1.5; }},
        {"screen size below its range", [&] { return document->request<SceneSetting::scale>(0.1); }, true,
         [&] { return scene->scale.get() == 0.5; }},
        {"a volume below 0", [&] { return document->request<SceneSetting::microphoneVolume>(-2.0f); }, true,
         [&] { return scene->microphoneVolume.get() == 0.0f; }},
        {"corners not a number", [&] { return document->request<SceneSetting::cornerRadius>(nan); }, false,
         [&] { return std::isfinite(scene->cornerRadius.get()); }},
        {"camera size infinite",
         [&] { return document->request<SceneSetting::cameraHeightRatio>(std::numeric_limits<float>::infinity()); },
         false, [&] { return scene->cameraHeightRatio.get() == 0.3f; }},
        {"a name, unchecked", [&] { return document->request<SceneSetting::cameraShape>("hexagon"); }, true,
         [&] { return scene->cameraShape.get() == "hexagon"; }},
    };
    for (const Case& c : cases) {
        const int redraws = view.redraws;
        const int announced = announcements;
        testing::internal::CaptureStdout();
        EXPECT_EQ(c.request(), c.accepted) << c.what;
        (void)testing::internal::GetCapturedStdout();
        EXPECT_TRUE(c.holds()) << c.what;
        EXPECT_EQ(view.redraws, redraws + (c.accepted ? 1 : 0)) << c.what;
        EXPECT_EQ(announcements, announced + (c.accepted ? 1 : 0)) << c.what;
    }
}

// The save writes the document's snapshot; a project opened from what it
// wrote exports, frame for frame, the same movie as the export copy made
// from the snapshot directly.
TEST_F(EditorDocumentTest, TheSavedSnapshotExportsTheSameFramesAsTheExportCopy)
{
    const test::ExportProject project = test::ExportProject::make("document-routes");
    project.screen("testsrc2=s=320x180:r=30", 1);
    project.camera("testsrc=s=160x120:r=30", 1);
    testing::internal::CaptureStdout();
    auto editor = std::make_unique<scene::Scene3D>(project.folder, std::optional<std::filesystem::path>{});
    ui::EditorDocument edits(*editor);
    edits.requestStyle<SceneSetting::elevation>(1.2);
    edits.requestStyle<SceneSetting::cornerRadius>(40);
    edits.requestStyle<SceneSetting::scale>(0.7);
    edits.request<SceneSetting::backgroundType>(BackgroundType::color);
    edits.requestStyle<SceneSetting::solidColorName>("#204080");
    edits.request<SceneSetting::cameraPosition>(Position::topRight);
    edits.request<SceneSetting::cameraHeightRatio>(0.45f);
    edits.requestCameraShape("square");
    test::settle(100);

    const project::SceneConfig snapshot = edits.snapshot();
    ASSERT_TRUE(project::ProjectManager::shared().updateSceneConfig(project.folder, snapshot).has_value());
    auto direct = std::make_unique<scene::Scene3D>(snapshot, editor->videoConfig(), project.folder);
    auto reopened = std::make_unique<scene::Scene3D>(project.folder, std::optional<std::filesystem::path>{});
    auto fromSaved = std::make_unique<scene::Scene3D>(reopened->snapshot(), reopened->videoConfig(), project.folder);
    (void)testing::internal::GetCapturedStdout();
    EXPECT_EQ(reopened->snapshot(), snapshot.snapshotForSaving());

    const auto folder = test::makeTempFolder("document-routes-out");
    test::ExportRun first, second;
    auto one = test::startExport(first, std::move(direct), {320, 180}, 30, folder / "direct.mp4");
    test::pumpUntilEnded({&first});
    auto two = test::startExport(second, std::move(fromSaved), {320, 180}, 30, folder / "saved.mp4");
    test::pumpUntilEnded({&second});
    ASSERT_TRUE(first.result.has_value() && second.result.has_value());

    const auto a = test::decodeRgbFrames(folder / "direct.mp4", 320 * 180 * 3);
    const auto b = test::decodeRgbFrames(folder / "saved.mp4", 320 * 180 * 3);
    ASSERT_GE(a.size(), 25u);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        ASSERT_TRUE(a[i] == b[i]) << "frame " << i;
    reopened.reset();
    editor.reset();
}

} // namespace
} // namespace daderuz
