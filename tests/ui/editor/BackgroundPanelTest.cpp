// The background panel over a real scene: the kind buttons and their
// pickers, the three slider rows with their value texts and resets, and what
// each control asks of the scene.
#include "editor/SidebarFixture.h"

#include "scene/BackgroundPresets.h"
#include "ui/editor/BackgroundPanelView.h"
#include "ui/editor/BackgroundPickers.h"

#include <QLabel>
#include <QPointer>

namespace {

using namespace daderuz;
using project::BackgroundType;
using ui::BackgroundPanelView;

// Names of the selected swatches in a picker; if the picker is not a BackgroundSelectorView, the
// expectation fails and the list stays empty.
std::vector<std::string> outlined(QWidget* picker)
{
    std::vector<std::string> names;
    auto* selector = qobject_cast<ui::BackgroundSelectorView*>(picker);
    EXPECT_NE(selector, nullptr);
    if (selector)
        for (const ui::BackgroundSwatch* swatch : selector->swatches())
            if (swatch->isSelected())
                names.push_back(swatch->entry());
    return names;
}

class BackgroundPanelTest : public ::testing::Test {
protected:
    // The old panel goes first, before the scene and document it was built over are replaced.
    void open(test::PanelProject project)
    {
        panel.reset();
        scene = test::makePanelScene(project);
        document = std::make_unique<ui::EditorDocument>(*scene);
        // The scene draws into the counting view, so the tests can compare redraw counts.
        scene->setMetalView(&view);
        panel = std::make_unique<BackgroundPanelView>(*document);
        // The width is fixed at 239 and the height taken from sizeHint.
        panel->resize(239, panel->sizeHint().height());
        panel->show();
        test::drainEvents();
    }

    // Each test starts on a screen-only project unless it opens another.
    void SetUp() override { open(test::PanelProject::screenOnly); }

    // The parts go in reverse order of building, with a pause in between for the scene's delayed
    // redraws.
    void TearDown() override
    {
        panel.reset();
        test::settle(600); // the scene's late redraws
        document.reset();
        scene.reset();
    }

    void press(BackgroundType type) { test::click(panel->typeButton(type)); }

    test::LanguageScope english;
    // Declared before scene, so it is destroyed after the scene that draws into it.
    test::RedrawCounter view;
    std::unique_ptr<scene::Scene3D> scene;
    std::unique_ptr<ui::EditorDocument> document; // the panels' way in
    std::unique_ptr<BackgroundPanelView> panel;
};

// Wallpaper, then gradient (a swatch chosen), colour and wallpaper again:
// one picker at a time, and each kind keeps its own choice.
TEST_F(BackgroundPanelTest, EachKindShowsItsPickerAndKeepsItsOwnChoice)
{
    EXPECT_TRUE(panel->typeButton(BackgroundType::wallpaper)->isSelected());
    EXPECT_EQ(panel->typeButton(BackgroundType::gradient)->text(), QStringLiteral("Gradient"));
    EXPECT_NE(qobject_cast<ui::WallpaperSelectorView*>(panel->picker()), nullptr);
    // A fresh screen-only project starts on wallpaper with custom_1 outlined.
    EXPECT_EQ(outlined(panel->picker()), std::vector<std::string>{"custom_1"});

    // A QPointer becomes null when its widget is deleted, which shows whether the wallpaper picker
    // was destroyed.
    QPointer<QWidget> wallpapers = panel->picker();
    press(BackgroundType::gradient);
    EXPECT_EQ(scene->backgroundType.get(), BackgroundType::gradient);
    EXPECT_TRUE(wallpapers.isNull()) << "only the current kind's picker exists";
    // Exactly one kind button is selected: the gradient one.
    for (BackgroundType t : project::kAllBackgroundTypes)
        EXPECT_EQ(panel->typeButton(t)->isSelected(), t == BackgroundType::gradient);
    ASSERT_NE(qobject_cast<ui::GradientSelectorView*>(panel->picker()), nullptr);
    // The gradient picker starts with the first preset outlined.
    EXPECT_EQ(outlined(panel->picker()), std::vector<std::string>{scene::gradientPresets()[0].styleName()});
    test::click(qobject_cast<ui::GradientSelectorView*>(panel->picker())->swatches()[2]);
    EXPECT_EQ(scene->gradientStyleName.get(), scene::gradientPresets()[2].styleName());
    EXPECT_EQ(outlined(panel->picker()), std::vector<std::string>{scene::gradientPresets()[2].styleName()});

    press(BackgroundType::color);
    ASSERT_NE(qobject_cast<ui::SolidColorSelectorView*>(panel->picker()), nullptr);
    EXPECT_EQ(outlined(panel->picker()), std::vector<std::string>{"#FFD966"});

    // Back on wallpaper, each kind still holds its own choice in the scene: custom_1, #FFD966 and
    // the third gradient preset.
    press(BackgroundType::wallpaper);
    EXPECT_EQ(outlined(panel->picker()), std::vector<std::string>{"custom_1"});
    EXPECT_EQ(scene->wallpaperName.get(), "custom_1");
    EXPECT_EQ(scene->solidColorName.get(), "#FFD966");
    EXPECT_EQ(scene->gradientStyleName.get(), scene::gradientPresets()[2].styleName());
    test::shoot(*panel, QStringLiteral("background-wallpaper"));

    // The selected kind pressed again: no change, no redraw, the same picker.
    test::settle(600);
    // The baseline is read after a 600 ms pause, so earlier delayed redraws are already counted.
    const int redraws = view.redraws;
    QPointer<QWidget> same = panel->picker();
    press(BackgroundType::wallpaper);
    test::settle(100);
    EXPECT_EQ(view.redraws, redraws);
    EXPECT_EQ(panel->picker(), same.data());
}

// Every movement is one style request: one store of the value, one redraw
// now and one more 0.5 s later.
TEST_F(BackgroundPanelTest, EachSliderMovementIsOneStyleUpdateWithThatValue)
{
    struct Row {
        ui::SidebarSliderRow* row;
        base::Published<double>* setting;
    };
    // The shadow, corner radius and screen size rows, each paired with the scene value it writes.
    for (const Row& r : {Row{panel->shadowRow(), &scene->elevation}, Row{panel->cornerRadiusRow(), &scene->cornerRadius},
                         Row{panel->screenSizeRow(), &scene->scale}}) {
        int stores = 0;
        // Counts each store into the setting; the observer is removed at the end of the pass.
        const auto watch = r.setting->onWillChange([&] { ++stores; });
        test::settle(600);
        const int before = view.redraws;
        ui::RangeSlider* slider = r.row->slider();
        // Five moves, including both 999 and 1000, each a separate change.
        for (int position : {150, 250, 400, 999, 1000}) {
            test::moveTo(slider, position);
            EXPECT_EQ(r.setting->get(), slider->valueAt(position));
        }
        EXPECT_EQ(stores, 5);
        // Each move redraws once at once; after 700 ms each has redrawn a second time, ten in all.
        EXPECT_EQ(view.redraws, before + 5);
        test::settle(700);
        EXPECT_EQ(view.redraws, before + 2 * 5);
        // The last move, to 1000, stores exactly the range's maximum.
        EXPECT_EQ(r.setting->get(), slider->maximumValue()) << "the range's end exactly";
        r.setting->removeObserver(watch);
    }
}

TEST_F(BackgroundPanelTest, ResetsGiveTheDefaultsAndTheScreenSizeFollowsTheStreamType)
{
    struct Case {
        test::PanelProject project;
        double screenSize;
    };
    // The default screen size depends on the project: 0.85 for a screen recording and 0.8 for an
    // area recording.
    for (const Case c : {Case{test::PanelProject::screenOnly, 0.85}, Case{test::PanelProject::areaRecording, 0.8}}) {
        open(c.project);
        // Non-default values are set first, so each reset has something to change.
        document->requestStyle<project::SceneSetting::elevation>(1.2);
        document->requestStyle<project::SceneSetting::cornerRadius>(77.5);
        document->requestStyle<project::SceneSetting::scale>(0.55);
        for (auto* row : {panel->shadowRow(), panel->cornerRadiusRow(), panel->screenSizeRow()})
            test::click(row->resetButton());
        EXPECT_EQ(scene->elevation.get(), 0.3);
        EXPECT_EQ(scene->cornerRadius.get(), 10.0);
        EXPECT_EQ(scene->scale.get(), c.screenSize);
        // The screen size text uses two decimals, so 0.85 reads "0.85".
        EXPECT_EQ(panel->screenSizeRow()->valueText()->text(), QString::asprintf("%.2f", c.screenSize));
    }
}

// What the scene holds is shown as it is, also outside a slider's range,
// and showing it never writes it back.
TEST_F(BackgroundPanelTest, ValueTextsShowTheSceneValues)
{
    struct Case {
        base::Published<double>& setting;
        ui::SidebarSliderRow* row;
        double value;
        const char* text;
        int position;
    };
    // The shadow text keeps one decimal and the corner radius text drops its fraction (10.9 reads
    // "10", 250.5 reads "250"); a value past a range's end puts the slider at 0 or 1000 while the
    // text still shows the value, as with -1 and 2.25.
    const Case cases[] = {
        {scene->elevation, panel->shadowRow(), 0.3, "0.3", 200},
        {scene->elevation, panel->shadowRow(), 1.5, "1.5", 1000},
        {scene->elevation, panel->shadowRow(), 2.25, "2.2", 1000}, // printf's rounding of the exact binary value
        {scene->elevation, panel->shadowRow(), 0.25, "0.2", 167},
        {scene->elevation, panel->shadowRow(), -1, "-1.0", 0},
        {scene->cornerRadius, panel->cornerRadiusRow(), 10.9, "10", 109},
        {scene->cornerRadius, panel->cornerRadiusRow(), 100, "100", 1000},
        {scene->cornerRadius, panel->cornerRadiusRow(), 250.5, "250", 1000},
        {scene->scale, panel->screenSizeRow(), 0.8, "0.80", 600},
        {scene->scale, panel->screenSizeRow(), 1.0, "1.00", 1000},
        {scene->scale, panel->screenSizeRow(), 0.3, "0.30", 0},
    };
    for (const Case& c : cases) {
        c.setting.set(c.value);
        EXPECT_EQ(c.row->valueText()->text(), QString::fromLatin1(c.text)) << c.value;
        EXPECT_EQ(c.row->slider()->value(), c.position) << c.value;
        EXPECT_EQ(c.setting.get(), c.value);
    }
}

// Only the exact, capitalised names are accepted.
TEST(BackgroundTypeRaw, AcceptsExactlyTheThreeNames)
{
    EXPECT_EQ(project::backgroundTypeFromRawValue("Wallpaper"), BackgroundType::wallpaper);
    EXPECT_EQ(project::backgroundTypeFromRawValue("Gradient"), BackgroundType::gradient);
    EXPECT_EQ(project::backgroundTypeFromRawValue("Color"), BackgroundType::color);
    // A lowercase name, another spelling, an empty string and a trailing space are all refused.
    for (const char* other : {"color", "Colour", "", "Wallpaper "})
        EXPECT_FALSE(project::backgroundTypeFromRawValue(other)) << other;
}

} // namespace
