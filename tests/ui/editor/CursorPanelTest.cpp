// The cursor panel over a real scene: hiding the cursor, its size, the
// built-in styles with their late redraw, and the rotation's degrees.
#include "editor/SidebarFixture.h"

#include "scene/SceneNode.h"
#include "ui/editor/CursorPanelView.h"

#include <QElapsedTimer>
#include <QLabel>

namespace {

using namespace daderuz;
using project::CursorType;
using ui::CursorPanelView;

class CursorPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The scene is built first; the document and then the panel are built over it, and the
        // panel reads its starting values through the document.
        scene = test::makePanelScene(test::PanelProject::screenOnly);
        document = std::make_unique<ui::EditorDocument>(*scene);
        // Every redraw of the scene goes through `view`, so `view.redraws` is the count that the
        // style test compares before and after each click.
        scene->setMetalView(&view);
        panel = std::make_unique<CursorPanelView>(*document);
        // The width is fixed at 239 and the height is the panel's own preferred one, so
        // `test::shoot` captures the panel at a fixed width.
        panel->resize(239, panel->sizeHint().height());
        panel->show();
        // The events are drained so that layout and first redraws finish before a test reads
        // widgets or counts redraws.
        test::drainEvents();
    }
    void TearDown() override
    {
        // The panel goes first, and `settle(300)` outlasts the 0.2 s late redraw a style click
        // leaves pending, so it fires while the document and scene still exist.
        panel.reset();
        test::settle(300);
        document.reset();
        scene.reset();
    }

    scene::SceneNode* node(CursorType kind) const { return scene->cursorNodes().at(kind); }

    // Clicks `button`, returning the first line printed (the scene prints
    // its own lines after the panel's).
    std::string clickAndRead(QAbstractButton* button)
    {
        testing::internal::CaptureStdout();
        test::click(button);
        const std::string out = testing::internal::GetCapturedStdout();
        // If nothing with a newline was printed, `find` gives npos, npos + 1 wraps to 0, and the
        // result is "", which fails the comparison instead of throwing.
        return out.substr(0, out.find('\n') + 1);
    }

    test::LanguageScope english;
    // It is declared before `scene`, so it is destroyed after the scene that was given its address
    // in `SetUp`.
    test::RedrawCounter view;
    std::unique_ptr<scene::Scene3D> scene;
    std::unique_ptr<ui::EditorDocument> document; // the panels' way in
    std::unique_ptr<CursorPanelView> panel;
};

TEST_F(CursorPanelTest, HidingTheCursorHidesItsSettingsAndEveryCursorNode)
{
    test::shoot(*panel, QStringLiteral("cursor"));
    test::click(panel->styleButtons()[0]); // touch
    test::moveTo(panel->sizeRow()->slider(), 500);
    const double size = scene->mouseBaseScale.get();

    test::click(panel->hideSwitch());
    EXPECT_TRUE(scene->isCursorHidden.get());
    // `isVisibleTo(panel)` judges visibility relative to the panel, so it holds whatever the
    // panel's window is doing on screen.
    EXPECT_FALSE(panel->settings()->isVisibleTo(panel.get()));
    for (const auto& [kind, n] : scene->cursorNodes())
        EXPECT_TRUE(n->isHidden) << kind.rawValue();

    test::click(panel->hideSwitch());
    EXPECT_FALSE(scene->isCursorHidden.get());
    EXPECT_TRUE(panel->settings()->isVisibleTo(panel.get()));
    // Only touch comes back, because the click at the start of the test forced that style.
    EXPECT_FALSE(node(CursorType::Kind::touch)->isHidden) << "the forced style is drawn again";
    // The size chosen at slider 500 survives the hide and show round trip, both in the scene and
    // in the slider.
    EXPECT_EQ(scene->mouseBaseScale.get(), size);
    EXPECT_EQ(panel->sizeRow()->slider()->value(), 500);
}

// A style choice prints its line, forces the style, shows its node, and asks
// for one more redraw 0.2 s later, also once the panel has gone.
TEST_F(CursorPanelTest, AStyleIsForcedAndRedrawnOnceMoreAFifthOfASecondLater)
{
    ASSERT_EQ(panel->styleButtons().size(), 2u);
    EXPECT_EQ(panel->styleButtons()[0]->text(), QStringLiteral("touch"));
    EXPECT_EQ(panel->styleButtons()[1]->text(), QStringLiteral("rodido"));
    EXPECT_EQ(panel->noneButton()->text(), QStringLiteral("None"));

    // Redraws from setup die down before `before` is taken, so the counts below come from the
    // click alone.
    test::settle(100);
    int before = view.redraws;
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(clickAndRead(panel->styleButtons()[0]), "Updating cursor type to: touch\n");
    ASSERT_TRUE(scene->forcedCursorType.get().has_value());
    EXPECT_EQ(scene->forcedCursorType.get()->rawValue(), "touch");
    EXPECT_FALSE(node(CursorType::Kind::touch)->isHidden);
    EXPECT_TRUE(panel->styleButtons()[0]->isSelected());
    EXPECT_FALSE(panel->styleButtons()[1]->isSelected());
    EXPECT_FALSE(panel->noneButton()->isSelected());
    const int atOnce = view.redraws;
    EXPECT_GT(atOnce, before);
    ASSERT_TRUE(test::pumpUntil([&] { return view.redraws > atOnce; }));
    // The 10 ms below 200 leaves slack for timer granularity.
    EXPECT_GE(clock.elapsed(), 190) << "the late redraw waits its 0.2 s";
    test::settle(300);
    EXPECT_EQ(view.redraws, atOnce + 1);

    // The forced style again: no setting changes, the late redraw all the same.
    int changes = 0;
    const auto watch = scene->forcedCursorType.onChange([&] { ++changes; });
    EXPECT_EQ(clickAndRead(panel->styleButtons()[0]), "Updating cursor type to: touch\n");
    // `before` is taken after the click's immediate redraw, so the single extra redraw expected
    // below is the late one.
    before = view.redraws;
    test::settle(300);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(view.redraws, before + 1);
    // The observer is removed so the closure capturing the local `changes` is never called after
    // the test ends.
    scene->forcedCursorType.removeObserver(watch);

    // None, with the panel gone before its late redraw.
    EXPECT_EQ(clickAndRead(panel->noneButton()), "Selecting none cursor\n");
    EXPECT_FALSE(scene->forcedCursorType.get().has_value());
    EXPECT_TRUE(node(CursorType::Kind::touch)->isHidden);
    EXPECT_FALSE(panel->noneButton()->isSelected());
    const int afterNone = view.redraws;
    // The panel is destroyed while its late redraw is pending, yet the redraw still arrives.
    panel.reset();
    ASSERT_TRUE(test::pumpUntil([&] { return view.redraws > afterNone; }));
}

TEST_F(CursorPanelTest, SizeAndRotationShowTheirTextsAndResetToTheDefaults)
{
    EXPECT_EQ(panel->sizeRow()->valueText()->text(), QStringLiteral("2.0"));
    // The default is one float step below pi/8; pi/8 is 22.5°, so the value just under it is shown
    // as 22°.
    EXPECT_EQ(panel->rotationRow()->valueText()->text(), QStringLiteral("22°"));
    test::moveTo(panel->rotationRow()->slider(), 1000);
    // The slider's end, 1000, maps to pi/2, which is shown as 90°.
    EXPECT_EQ(scene->rotationIntensity.get(), static_cast<float>(std::numbers::pi / 2));
    EXPECT_EQ(panel->rotationRow()->valueText()->text(), QStringLiteral("90°"));
    test::moveTo(panel->sizeRow()->slider(), 1000);
    EXPECT_EQ(scene->mouseBaseScale.get(), 8.0);
    EXPECT_EQ(panel->sizeRow()->valueText()->text(), QStringLiteral("8.0"));

    test::click(panel->rotationRow()->resetButton());
    test::click(panel->sizeRow()->resetButton());
    EXPECT_EQ(scene->rotationIntensity.get(), 0.39269906f);
    // This states the same value as the line above: the largest float below pi/8.
    EXPECT_EQ(scene->rotationIntensity.get(), std::nextafter(static_cast<float>(std::numbers::pi / 8), 0.0f));
    EXPECT_EQ(scene->mouseBaseScale.get(), 2.0);
    EXPECT_EQ(panel->cursorScale(), 2.0);
    EXPECT_EQ(panel->rotationRow()->valueText()->text(), QStringLiteral("22°"));
    EXPECT_EQ(CursorPanelView::rotationText(0), QStringLiteral("0°"));
}

TEST_F(CursorPanelTest, AStyleWithoutAPictureShowsTheTappingHand)
{
    for (ui::CursorStyleButton* button : panel->styleButtons())
        EXPECT_TRUE(button->shownSymbol().isEmpty()) << "the scene's picture";
    EXPECT_EQ(panel->noneButton()->shownSymbol(), QStringLiteral("xmark.circle"));
    // A null `QImage` gives no picture, so the button falls back to the given symbol.
    ui::CursorStyleButton missing(QImage(), QStringLiteral("hand.tap"), 18);
    missing.setText(QStringLiteral("touch"));
    missing.resize(missing.sizeHint());
    EXPECT_EQ(missing.shownSymbol(), QStringLiteral("hand.tap"));
    test::shoot(missing, QStringLiteral("cursor-style-without-picture"));
    // The hand is drawn in the middle of the plate.
    const QImage drawn = missing.grab().toImage();
    // A gray level below 100 means a dark pixel, where the hand is drawn on the plate at the
    // centre column.
    EXPECT_LT(qGray(drawn.pixel(drawn.width() / 2, ui::CursorStyleButton::kPlateSide / 2 + 4)), 100);
}

} // namespace
