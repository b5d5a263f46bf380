// The editor's sidebar: its tabs, which panel each shows and when panels are
// made, the column widths, the tooltips in two languages, and the scrolling
// panel area.
#include "editor/SidebarFixture.h"

#include "ui/common/SymbolImage.h"
#include "ui/common/SystemColors.h"
#include "ui/editor/AudioPanelView.h"
#include "ui/editor/BackgroundPanelView.h"
#include "ui/editor/CameraPanelView.h"
#include "ui/editor/CursorPanelView.h"
#include "ui/editor/SidebarScrollView.h"
#include "ui/editor/SidebarView.h"

#include <QEnterEvent>
#include <QPointer>
#include <QScrollBar>
#include <QWheelEvent>

namespace {

using namespace daderuz;
using ui::EditSidebarView;
using ui::SidebarTab;

class SidebarViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each step takes a reference to the one before, so the scene must exist before the
        // document and the document before the sidebar.
        scene = test::makePanelScene(test::PanelProject::everything);
        document = std::make_unique<ui::EditorDocument>(*scene);
        sidebar = std::make_unique<EditSidebarView>(*document);
        // The 600-point height is what the geometry checks in the opening test expect for every
        // column.
        sidebar->resize(EditSidebarView::kWidth, 600);
        sidebar->show();
        // Draining after show lets layout finish, so geometry and grabbed pixels reflect the shown
        // state rather than the defaults before the first layout.
        test::drainEvents();
    }

    // Clicks the tab's navigation button, so a selection goes through the same path a user's click
    // takes instead of being set directly.
    void press(SidebarTab tab) { test::click(sidebar->navigation()->button(tab)); }

    // Held for the fixture's whole life and built before the scene and sidebar, so they are made
    // with English in effect.
    test::LanguageScope english;
    // Declared after `english` and before `document` and `sidebar`, so members are destroyed in
    // reverse: the sidebar goes first, then the document, then the scene, and no reference
    // outlives what it points at.
    std::unique_ptr<scene::Scene3D> scene;
    std::unique_ptr<ui::EditorDocument> document; // the panels' way in
    std::unique_ptr<EditSidebarView> sidebar;
};

TEST(SidebarTab, RawValuesNameTheTabsInButtonOrderAndNothingElse)
{
    const std::vector<std::string_view> raw{"background", "cursor", "camera", "audio"};
    // Asserting the sizes first keeps the loop's index inside `kAllSidebarTabs`.
    ASSERT_EQ(ui::kAllSidebarTabs.size(), raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        EXPECT_EQ(ui::rawValue(ui::kAllSidebarTabs[i]), raw[i]);
        EXPECT_EQ(ui::sidebarTabFromRawValue(raw[i]), ui::kAllSidebarTabs[i]);
        EXPECT_TRUE(ui::hasSymbol(QString::fromLatin1(ui::symbolName(ui::kAllSidebarTabs[i])))) << raw[i];
    }
    // Parsing is exact: "Background" is rejected for its case, "audio " for its trailing space,
    // and the empty string and an unknown name return nothing.
    for (const char* other : {"Background", "", "audio ", "zoom"})
        EXPECT_FALSE(ui::sidebarTabFromRawValue(other)) << other;
}

TEST_F(SidebarViewTest, OpensOnTheBackgroundTabWithItsPanelInColumnsOf48And1And271)
{
    EXPECT_EQ(sidebar->selectedTab(), SidebarTab::background);
    EXPECT_NE(qobject_cast<ui::BackgroundPanelView*>(sidebar->panel()), nullptr);
    for (SidebarTab tab : ui::kAllSidebarTabs)
        EXPECT_EQ(sidebar->navigation()->button(tab)->isSelected(), tab == SidebarTab::background);

    // The three columns add up to the sidebar's width: 48 + 1 + 271 = 320, with the content
    // beginning at x 49.
    EXPECT_EQ(sidebar->width(), 320);
    EXPECT_EQ(sidebar->navigation()->geometry(), QRect(0, 0, 48, 600));
    EXPECT_EQ(sidebar->divider()->geometry(), QRect(48, 0, 1, 600));
    EXPECT_EQ(sidebar->content()->geometry(), QRect(49, 0, 271, 600));
    // The background panel fills the area inside the 16-point padding.
    const QPoint at = sidebar->panel()->mapTo(sidebar.get(), QPoint(0, 0));
    // 49 + 16 = 65 across and 12 down; the 239 width checked below is 271 − 2 × 16.
    EXPECT_EQ(at, QPoint(49 + 16, 12));
    // At 600 points the background panel needs no scrolling, so no scrollbar column narrows the
    // content.
    EXPECT_FALSE(sidebar->content()->scrollView()->verticalScrollBar()->isVisible());
    EXPECT_EQ(sidebar->panel()->width(), 239);
}

// A new panel for every other tab, made from the scene at that moment; the
// selected tab pressed again keeps its panel.
TEST_F(SidebarViewTest, EachTabShowsItsOwnPanelMadeAfreshAndTheOldOneGoes)
{
    // `QPointer` becomes null once the widget is destroyed, so the test can see the old panel go
    // without touching freed memory.
    QPointer<QWidget> background = sidebar->panel();
    press(SidebarTab::background);
    // Pressing the tab that is already selected must not rebuild its panel.
    EXPECT_EQ(sidebar->panel(), background.data());

    press(SidebarTab::cursor);
    test::shoot(*sidebar, QStringLiteral("sidebar-cursor"));
    EXPECT_TRUE(background.isNull());
    EXPECT_EQ(sidebar->selectedTab(), SidebarTab::cursor);
    EXPECT_NE(qobject_cast<ui::CursorPanelView*>(sidebar->panel()), nullptr);
    EXPECT_TRUE(sidebar->navigation()->button(SidebarTab::cursor)->isSelected());
    EXPECT_FALSE(sidebar->navigation()->button(SidebarTab::background)->isSelected());
    // Every panel gets the same 239 width, the content column less the padding.
    EXPECT_EQ(sidebar->panel()->width(), 239);

    press(SidebarTab::audio);
    test::shoot(*sidebar, QStringLiteral("sidebar-audio"));
    EXPECT_NE(qobject_cast<ui::AudioPanelView*>(sidebar->panel()), nullptr);
    EXPECT_EQ(sidebar->panel()->width(), 239);

    press(SidebarTab::camera);
    auto* camera = qobject_cast<ui::CameraPanelView*>(sidebar->panel());
    ASSERT_NE(camera, nullptr);
    test::shoot(*sidebar, QStringLiteral("sidebar-camera"));
    EXPECT_EQ(camera->selectedShape(), project::CameraShape::circle);
    QPointer<QWidget> first = camera;

    // The shape stored while another tab is shown, and a name outside the five.
    press(SidebarTab::audio);
    EXPECT_TRUE(first.isNull());
    // Changed while the audio tab is shown, so only a panel built afterwards can pick it up; the
    // test expects a name outside the known shapes to select `vertical`.
    scene->cameraShape.set("hexagon");
    press(SidebarTab::camera);
    camera = qobject_cast<ui::CameraPanelView*>(sidebar->panel());
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->selectedShape(), project::CameraShape::vertical);
    EXPECT_TRUE(camera->shapeButton(project::CameraShape::vertical)->isSelected());
}

TEST_F(SidebarViewTest, TheSelectedTabIsGreenAndAHoveredOneFaintlyGrey)
{
    auto* selected = sidebar->navigation()->button(SidebarTab::background);
    auto* other = sidebar->navigation()->button(SidebarTab::camera);
    // Samples 2 pixels in from the left edge at mid-height, beside the icon, so it reads the
    // button's background rather than its ink.
    const auto plate = [](QWidget* w) { return w->grab().toImage().pixelColor(2, w->height() / 2); };
    // Looks for an exact `accentGreen` pixel anywhere in the grab; blended edge pixels do not
    // match.
    const auto hasGreenInk = [](QWidget* w) {
        const QImage image = w->grab().toImage();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y) == ui::colors::accentGreen())
                    return true;
        return false;
    };
    const QColor window = sidebar->navigation()->palette().color(QPalette::Window);
    EXPECT_TRUE(hasGreenInk(selected));
    EXPECT_FALSE(hasGreenInk(other));
    EXPECT_EQ(plate(other), window);
    // "Green" here means the green channel exceeds red by more than 5.
    EXPECT_GT(plate(selected).green(), plate(selected).red() + 5) << "a green tint behind the selected tab";

    // Sent directly instead of moving the pointer; local, scene and global positions are all (5,
    // 5).
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(other, &enter);
    EXPECT_TRUE(other->isHovered());
    EXPECT_LT(plate(other).lightness(), window.lightness());
    // A red channel within 2 of the blue one counts as grey.
    EXPECT_NEAR(plate(other).red(), plate(other).blue(), 2) << "grey";
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(other, &leave);
    EXPECT_EQ(plate(other), window);

    QCoreApplication::sendEvent(selected, &enter);
    // Hovering must not replace the selected tab's tint.
    EXPECT_GT(plate(selected).green(), plate(selected).red() + 5) << "the selected tab keeps its tint while hovered";
    test::shoot(*sidebar, QStringLiteral("sidebar-background"));
}

TEST_F(SidebarViewTest, TooltipsNameTheTabsInTheInterfaceLanguage)
{
    struct Case {
        project::AppLanguage language;
        std::array<const char*, 4> tips;
    };
    const Case cases[] = {
        {project::AppLanguage::english, {"Background", "Cursor", "Camera", "Audio"}},
        {project::AppLanguage::chinese, {"背景", "光标", "摄像头", "音频"}},
    };
    for (const Case& c : cases) {
        // Switches the shared language, then drains events so the views can refresh their texts
        // before they are read.
        project::LanguageManager::shared().setSelectedLanguage(c.language);
        test::drainEvents();
        for (std::size_t i = 0; i < ui::kAllSidebarTabs.size(); ++i) {
            const QString expected = project::localized(QString::fromLatin1(ui::rawValue(ui::kAllSidebarTabs[i]).data()));
            // Checks the translation table itself, so a wrong translation fails here rather than
            // as a tooltip mismatch.
            EXPECT_EQ(expected, QString::fromUtf8(c.tips[i])) << "the table's text";
            EXPECT_EQ(sidebar->navigation()->button(ui::kAllSidebarTabs[i])->toolTip(), expected);
        }
        // The background tab is still selected, so the panel's first shown text is its heading,
        // the first tooltip.
        EXPECT_EQ(test::shownTexts(*sidebar->panel()).front(), QString::fromUtf8(c.tips[0])) << "the panel's heading";
    }
}

// The camera panel with every setting fits no 300-point sidebar: the knob
// appears in a column of its own, the panel scrolls up and down, never
// sideways; a short panel shows no scroller.
TEST_F(SidebarViewTest, ATallPanelScrollsVerticallyOnlyWithItsKnobBesideIt)
{
    // At 300 points high the camera panel no longer fits, unlike at 600.
    sidebar->resize(EditSidebarView::kWidth, 300);
    press(SidebarTab::camera);
    test::drainEvents();
    auto* area = sidebar->content()->scrollView();
    QScrollBar* knob = area->verticalScrollBar();
    ASSERT_NE(qobject_cast<ui::CustomScroller*>(knob), nullptr);
    EXPECT_TRUE(knob->isVisible());
    EXPECT_GT(knob->maximum(), 0);
    // The viewport and the scrollbar share the 271-point column side by side; an overlaid
    // scrollbar would leave the viewport at 271.
    EXPECT_EQ(area->viewport()->width() + knob->width(), 271) << "the knob is not laid over the panel";
    EXPECT_EQ(area->widget()->width(), area->viewport()->width());
    // The panel follows the viewport's width, so there is nothing to scroll sideways.
    EXPECT_EQ(area->horizontalScrollBar()->maximum(), 0);
    test::shoot(*sidebar, QStringLiteral("sidebar-scrolling"));

    // The scroller paints its knob and nothing where the track would be.
    const QImage painted = knob->grab().toImage();
    const QRect k = static_cast<ui::CustomScroller*>(knob)->knobRect();
    // Samples 20 pixels below the knob if that is still inside the image, else 20 above it; a knob
    // ending at y 60 in a 300-high grab gives y 80.
    const int trackY = k.bottom() + 20 < painted.height() ? k.bottom() + 20 : k.top() - 20;
    EXPECT_NE(painted.pixelColor(knob->width() / 2, k.center().y()), painted.pixelColor(knob->width() / 2, trackY));

    const auto wheel = [&](QPoint delta) {
        // A synthetic event at viewport (50, 50); its angle delta of 240 is two notches of 120.
        QWheelEvent event(QPointF(50, 50), area->viewport()->mapToGlobal(QPointF(50, 50)), QPoint(), delta,
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(area->viewport(), &event);
    };
    // A purely horizontal turn must leave the panel at x 0.
    wheel(QPoint(-240, 0));
    EXPECT_EQ(area->widget()->x(), 0);
    wheel(QPoint(0, -240));
    EXPECT_GT(knob->value(), 0);
    EXPECT_EQ(area->widget()->x(), 0);

    // A real wheel turn over a slider scrolls the panel and leaves the
    // setting alone.
    auto* camera = qobject_cast<ui::CameraPanelView*>(sidebar->panel());
    ASSERT_NE(camera, nullptr);
    ui::RangeSlider* size = camera->sizeRow()->slider();
    // Scrolling back to the top and settling first means any later rise in the value comes from
    // the real wheel turn.
    knob->setValue(0);
    test::settle(200);
    const float ratio = scene->cameraHeightRatio.get();
    const QPoint onSlider = size->mapToGlobal(QPoint(size->width() / 2, size->height() / 2));
    // X11 button 5 is a downward wheel step, delivered as a real turn over the size slider's
    // centre.
    ASSERT_EQ(test::run("xdotool mousemove " + std::to_string(onSlider.x()) + " " + std::to_string(onSlider.y()) +
                        " click 5"),
              0);
    EXPECT_TRUE(test::pumpUntil([&] { return knob->value() > 0; }));
    // The slider must pass the wheel on to the scroll area rather than change the height ratio.
    EXPECT_EQ(scene->cameraHeightRatio.get(), ratio);

    // A scene change leaves the scroll position where it is.
    const int scrolled = knob->value();
    scene->cameraHeightRatio.set(0.5f);
    test::drainEvents();
    // A scene change may rebuild the panel's contents, but the scroll position must stay where it
    // was.
    EXPECT_EQ(knob->value(), scrolled);

    press(SidebarTab::audio);
    test::drainEvents();
    EXPECT_FALSE(area->verticalScrollBar()->isVisible());
    // The short audio panel hides the scrollbar and gets the whole 271 width back.
    EXPECT_EQ(area->widget()->width(), 271);
}

} // namespace
