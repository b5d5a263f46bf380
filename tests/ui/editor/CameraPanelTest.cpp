// The camera panel over real scenes with and without a camera movie: what it
// shows, and what each control does to the scene's overlay.
#include "editor/SidebarFixture.h"

#include "scene/SceneNode.h"
#include "ui/editor/CameraPanelView.h"

#include <QLabel>

namespace {

using namespace daderuz;
using project::CameraShape;
using Position = project::CameraPosition::Position;
using ui::CameraPanelView;

// Built like the background panel's fixture, but opening the project that includes the camera
// movie by default.
class CameraPanelTest : public ::testing::Test {
protected:
    void open(test::PanelProject project)
    {
        panel.reset();
        scene = test::makePanelScene(project);
        document = std::make_unique<ui::EditorDocument>(*scene);
        // Redraws are counted on this view to check which clicks redraw.
        scene->setMetalView(&view);
        panel = std::make_unique<CameraPanelView>(*document);
        panel->resize(239, panel->sizeHint().height());
        panel->show();
        test::drainEvents();
    }
    void SetUp() override { open(test::PanelProject::everything); }
    void TearDown() override
    {
        panel.reset();
        // A 50 ms pause for late events before the document and scene go.
        test::settle(50);
        document.reset();
        scene.reset();
    }

    test::LanguageScope english;
    // Declared before scene, so it outlives the scene that draws into it.
    test::RedrawCounter view;
    std::unique_ptr<scene::Scene3D> scene;
    std::unique_ptr<ui::EditorDocument> document; // the panels' way in
    std::unique_ptr<CameraPanelView> panel;
};

TEST_F(CameraPanelTest, WithoutACameraMovieItSaysSoBelowTheSwitch)
{
    open(test::PanelProject::screenOnly);
    // Without a camera node, the panel has no settings part at all.
    ASSERT_EQ(scene->cameraVideoPlaneNode(), nullptr);
    EXPECT_EQ(panel->settings(), nullptr);
    EXPECT_EQ(test::shownTexts(*panel), (QStringList{"Camera", "Hide Camera", "No Camera Recording"}));
    EXPECT_TRUE(panel->hideSwitch()->isVisible());
    test::shoot(*panel, QStringLiteral("camera-none"));
}

// Hidden: the heading and the switch alone; shown again: every setting with
// the values it had.
TEST_F(CameraPanelTest, TheHideSwitchHidesTheOverlayAndTheSettings)
{
    ASSERT_NE(scene->cameraVideoPlaneNode(), nullptr);
    test::shoot(*panel, QStringLiteral("camera"));
    // The size is moved off its default first, so the value restored after hiding is not just the
    // default.
    test::moveTo(panel->sizeRow()->slider(), 500);
    const float ratio = scene->cameraHeightRatio.get();

    test::click(panel->hideSwitch());
    EXPECT_FALSE(scene->showCameraVideo.get());
    // Hiding sets the scene flag and hides the overlay node itself.
    EXPECT_TRUE(scene->cameraVideoPlaneNode()->isHidden);
    EXPECT_EQ(test::shownTexts(*panel), (QStringList{"Camera", "Hide Camera"}));

    test::click(panel->hideSwitch());
    EXPECT_TRUE(scene->showCameraVideo.get());
    EXPECT_FALSE(scene->cameraVideoPlaneNode()->isHidden);
    EXPECT_TRUE(panel->settings()->isVisible());
    EXPECT_EQ(scene->cameraHeightRatio.get(), ratio);
    EXPECT_EQ(panel->sizeRow()->slider()->value(), 500);
}

// The percentage is worked out in 32-bit arithmetic and cut, not rounded
// (in 64 bits 0.29 would show 28%).
TEST_F(CameraPanelTest, SizeShowsAWholePercentageAndResetsToThirty)
{
    struct Case {
        float ratio;
        const char* text;
    };
    // The percentage keeps only its whole part: 0.999 reads 99% and 0.05 reads 5%.
    for (const Case c : {Case{0.3f, "30%"}, Case{0.999f, "99%"}, Case{0.1f, "10%"}, Case{1.0f, "100%"},
                         Case{0.29f, "29%"}, Case{0.57f, "57%"}, Case{0.05f, "5%"}}) {
        scene->cameraHeightRatio.set(c.ratio);
        EXPECT_EQ(panel->sizeRow()->valueText()->text(), QString::fromLatin1(c.text)) << c.ratio;
    }
    // The slider goes to 500 first, so the move to 0 is a real change.
    test::moveTo(panel->sizeRow()->slider(), 500);
    test::moveTo(panel->sizeRow()->slider(), 0);
    // Position 0 gives the range's lower end, 0.1.
    EXPECT_EQ(scene->cameraHeightRatio.get(), 0.1f) << "the slider's lower end";
    test::click(panel->sizeRow()->resetButton());
    EXPECT_EQ(scene->cameraHeightRatio.get(), 0.3f);
}

// The shape is set at once; the overlay moves for its new width only in the
// next turn of the main queue. The same shape again re-places without a new
// mask.
TEST_F(CameraPanelTest, AShapePressSetsTheShapeThenReplacesTheOverlay)
{
    scene::SceneNode* overlay = scene->cameraVideoPlaneNode();
    // Queued placement runs first, so the starting position is the settled one.
    test::drainEvents();
    const base::Vector3 before = overlay->position;
    int maskChanges = 0;
    // Counts every change of the shape, which the test reads as a new mask.
    scene->cameraShape.onChange([&] { ++maskChanges; });

    test::click(panel->shapeButton(CameraShape::vertical));
    EXPECT_EQ(scene->cameraShape.get(), "vertical");
    EXPECT_EQ(panel->selectedShape(), CameraShape::vertical);
    EXPECT_TRUE(panel->shapeButton(CameraShape::vertical)->isSelected());
    EXPECT_FALSE(panel->shapeButton(CameraShape::circle)->isSelected());
    // Right after the click the overlay has not yet moved.
    EXPECT_EQ(overlay->position.x, before.x) << "not yet re-placed";
    test::drainEvents();
    EXPECT_NE(overlay->position.x, before.x) << "a narrower overlay sits closer to the left edge";
    EXPECT_EQ(maskChanges, 1);

    // The same shape pressed again adds no redraw at once and exactly one after the queue runs.
    const int redraws = view.redraws;
    test::click(panel->shapeButton(CameraShape::vertical));
    EXPECT_EQ(view.redraws, redraws);
    test::drainEvents();
    EXPECT_EQ(view.redraws, redraws + 1) << "re-placed and redrawn";
    EXPECT_EQ(maskChanges, 1) << "no new mask";

    // Every tooltip but circle's is the localized raw name of its shape.
    for (CameraShape shape : project::kAllCameraShapes)
        EXPECT_EQ(panel->shapeButton(shape)->toolTip(),
                  shape == CameraShape::circle ? QStringLiteral("circle")
                                               : project::localized(QString::fromLatin1(rawValue(shape).data())))
            << "circle has no text of its own";
}

TEST_F(CameraPanelTest, PositionDotsCornerRadiusAndSwitchesWriteTheScene)
{
    test::click(panel->positionDot(Position::topRight));
    EXPECT_EQ(scene->cameraPosition.get(), Position::topRight);
    // Exactly one dot is selected.
    for (Position p : project::CameraPosition::allCases)
        EXPECT_EQ(panel->positionDot(p)->isSelected(), p == Position::topRight);
    test::drainEvents();
    const int redraws = view.redraws;
    // Pressing the selected dot again causes no redraw, even after the queue runs.
    test::click(panel->positionDot(Position::topRight));
    test::drainEvents();
    EXPECT_EQ(view.redraws, redraws) << "the selected dot changes nothing";

    // The slider's upper end gives a radius of 60; the reset restores 20, which the panel also
    // reports as its roundness.
    test::moveTo(panel->cornerRadiusRow()->slider(), 1000);
    EXPECT_EQ(scene->cameraCornerRadius.get(), 60.0);
    EXPECT_EQ(panel->cornerRadiusRow()->valueText()->text(), QStringLiteral("60"));
    test::click(panel->cornerRadiusRow()->resetButton());
    EXPECT_EQ(scene->cameraCornerRadius.get(), 20.0);
    EXPECT_EQ(panel->roundness(), 20.0);

    // Follow-zoom starts on and mirroring off; each click flips the scene value.
    EXPECT_TRUE(panel->followZoomSwitch()->isChecked());
    test::click(panel->followZoomSwitch());
    EXPECT_FALSE(scene->isCameraSizeResponsiveToZoom.get());
    EXPECT_FALSE(panel->mirrorSwitch()->isChecked());
    test::click(panel->mirrorSwitch());
    EXPECT_TRUE(scene->isCameraMirroredHorizontally.get());

    // A panel made on a scene read with another radius starts there.
    panel.reset();
    scene->cameraCornerRadius.set(10.5);
    panel = std::make_unique<CameraPanelView>(*document);
    EXPECT_EQ(panel->cornerRadiusRow()->valueText()->text(), QStringLiteral("10"));
}

} // namespace
