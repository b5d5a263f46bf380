// The three background pickers: their preset grids, the outline of the
// scene's stored name, the swatches' pictures and what a click does.
#include "editor/SidebarFixture.h"

#include "scene/BackgroundPresets.h"
#include "ui/common/SystemColors.h"
#include "ui/editor/BackgroundPickers.h"

#include <QScrollBar>
#include <QWheelEvent>

#include <set>

namespace {

using namespace daderuz;
using project::BackgroundType;

class PickerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The scene comes first because the document is built over it; handing the scene the
        // RedrawCounter as its view lets the tests count each redraw the scene asks for.
        scene = test::makePanelScene(test::PanelProject::screenOnly);
        document = std::make_unique<ui::EditorDocument>(*scene);
        scene->setMetalView(&view);
    }
    void TearDown() override
    {
        // Waiting 600 ms first lets the redraws that are still due fire while the scene and
        // document exist. The document is then released before the scene it was made from.
        test::settle(600);
        document.reset();
        scene.reset();
    }

    // Shows a picker at a fixed width of 239 points, so every test sees the same columns. The
    // height is the picker's own, which the tests check. Draining events lets layout and showing
    // finish before any geometry is read.
    template <class Picker>
    std::unique_ptr<Picker> show()
    {
        auto picker = std::make_unique<Picker>(*document);
        picker->resize(239, picker->height());
        picker->show();
        test::drainEvents();
        return picker;
    }

    // Entries of the selected swatches in swatch order: empty when none is selected, several when
    // several are. Comparing with a one-element vector therefore also catches a second outline.
    static std::vector<std::string> outlined(const ui::BackgroundSelectorView& picker)
    {
        std::vector<std::string> names;
        for (const ui::BackgroundSwatch* swatch : picker.swatches())
            if (swatch->isSelected())
                names.push_back(swatch->entry());
        return names;
    }

    // Distinct rows (by top edge) and the left edges of the last one.
    static std::pair<std::size_t, std::vector<int>> rows(const ui::BackgroundSelectorView& picker)
    {
        // The set drops duplicate tops and sorts them, so its size is the row count and its last
        // element is the bottom row's top.
        std::set<int> tops;
        for (const auto* swatch : picker.swatches())
            tops.insert(swatch->y());
        std::vector<int> last;
        // A second pass collects the left edges of the bottom row's swatches in swatch order, e.g.
        // {4, 52} for the colour grid.
        for (const auto* swatch : picker.swatches())
            if (swatch->y() == *tops.rbegin())
                last.push_back(swatch->x());
        return {tops.size(), last};
    }

    // Declared before the scene, so it is destroyed after the scene that was given its address.
    test::RedrawCounter view;
    std::unique_ptr<scene::Scene3D> scene;
    std::unique_ptr<ui::EditorDocument> document; // the panels' way in
};

TEST_F(PickerTest, TheGradientSwatchesAreThePresetsInTableOrder)
{
    // Expected style names, compared as exact text, so any change of order or spelling in the
    // presets fails.
    const std::vector<std::string> table{
        "45:EC4899-0|EF4444-50|EAB308-100", "45:CA8A04-0|DC2626-100", "45:F43F5E-0|F87171-50|EF4444-100",
        "45:FDA4AF-0|F43F5E-100", "45:FB923C-0|FB7185-100", "45:FB7185-0|FDBA74-100",
        "45:FECACA-0|FCA5A5-50|FEF08A-100", "45:C7D2FE-0|FECACA-50|FEF9C3-100", "45:86EFAC-0|3B82F6-50|9333EA-100",
        "45:86EFAC-0|C084FC-100", "45:C084FC-0|FACC15-100", "45:A5B4FC-0|C084FC-100",
        "45:F9A8D4-0|D8B4FE-50|818CF8-100", "45:E9D5FF-0|C084FC-50|6B21A8-100", "45:DBEAFE-0|93C5FD-50|3B82F6-100",
        "45:A5F3FC-0|22D3EE-100", "45:22C55E-0|15803D-100", "45:10B981-0|65A30D-100", "45:60A5FA-0|34D399-100",
        "45:BBF7D0-0|4ADE80-50|22C55E-100", "45:BBF7D0-0|22C55E-100", "45:BBF7D0-0|86EFAC-50|3B82F6-100",
        "45:99F6E4-0|D9F99D-100", "45:FEF08A-0|BBF7D0-50|86EFAC-100", "45:434343-0|000000-100",
        "45:111827-0|4B5563-100", "45:868F96-0|596164-100", "45:D7D2CC-0|304352-100", "45:8BAAAA-0|AE8B9C-100",
        "45:E5E7EB-0|9CA3AF-50|4B5563-100", "45:F5F7FA-0|C3CFE2-100",
        "45:D5D4D0-0|D5D4D0-1|EEEEEC-31|EFEEEC-75|E9E9E7-100"};
    // ASSERT stops the test before the loop indexes past a shorter preset list.
    ASSERT_EQ(scene::gradientPresets().size(), table.size());
    for (std::size_t i = 0; i < table.size(); ++i)
        EXPECT_EQ(scene::gradientPresets()[i].styleName(), table[i]) << i;

    scene->backgroundType.set(BackgroundType::gradient);
    const auto picker = show<ui::GradientSelectorView>();
    ASSERT_EQ(picker->swatches().size(), table.size());
    for (std::size_t i = 0; i < table.size(); ++i)
        EXPECT_EQ(picker->swatches()[i]->entry(), table[i]);
    // The project's stored gradient is the first preset, so exactly that swatch is outlined.
    EXPECT_EQ(outlined(*picker), std::vector<std::string>{table[0]});
    EXPECT_EQ(picker->height(), 220);
    EXPECT_EQ(rows(*picker).first, 8u);
    // A maximum above zero means the grid is taller than the 220-point view, although the bar
    // itself stays hidden.
    EXPECT_GT(picker->verticalScrollBar()->maximum(), 0) << "384 points of grid in 220";
    EXPECT_FALSE(picker->verticalScrollBar()->isVisible());
    // One wheel notch (-120 vertical) sent straight to the viewport; a scroll value above zero
    // afterwards shows the grid scrolls without a visible bar.
    QWheelEvent wheel(QPointF(20, 20), picker->viewport()->mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(picker->viewport(), &wheel);
    EXPECT_GT(picker->verticalScrollBar()->value(), 0) << "the wheel scrolls the grid";

    // Diagonal whatever the angle: the first preset runs pink to yellow from
    // the top left corner to the bottom right one.
    const QImage swatch = picker->swatches()[0]->grab().toImage();
    // (6, 6) lies near the swatch's top left and (33, 33) near its bottom right, so the blue
    // channel's drop between them shows the diagonal.
    EXPECT_GT(swatch.pixelColor(6, 6).blue(), 100);
    EXPECT_LT(swatch.pixelColor(33, 33).blue(), 60);
    test::shoot(*picker, QStringLiteral("picker-gradient"));
}

TEST_F(PickerTest, TheColourGridHasTenRowsTheLastWithBlackAndWhiteAtItsLeft)
{
    scene->backgroundType.set(BackgroundType::color);
    const auto picker = show<ui::SolidColorSelectorView>();
    // 38 swatches in 4 columns make 9 full rows of 4 (36) plus a last row of 2, hence 10 rows.
    // Entries 36 and 37 sit at the two leftmost columns, x 4 and 52.
    ASSERT_EQ(picker->swatches().size(), 38u);
    // The picker's own row count must agree with the distinct tops counted by rows().
    EXPECT_EQ(picker->rowCount(), 10);
    const auto [count, last] = rows(*picker);
    EXPECT_EQ(count, 10u);
    EXPECT_EQ(last, (std::vector<int>{4, 52}));
    EXPECT_EQ(picker->swatches()[36]->entry(), "#000000");
    EXPECT_EQ(picker->swatches()[37]->entry(), "#FFFFFF");
    EXPECT_EQ(picker->height(), 220);
    // The project's stored colour is this entry, so only its swatch is outlined.
    EXPECT_EQ(outlined(*picker), std::vector<std::string>{"#FFD966"});
    test::shoot(*picker, QStringLiteral("picker-color"));
}

TEST_F(PickerTest, TheWallpaperGridShowsEveryThumbnailInItsNinetySixPoints)
{
    const auto picker = show<ui::WallpaperSelectorView>();
    // Columns and rows are 48 points apart (4, 52, 100, 148), so two rows take exactly 96 points
    // and leave nothing to scroll.
    EXPECT_EQ(picker->height(), 96);
    EXPECT_EQ(picker->verticalScrollBar()->maximum(), 0) << "two full rows fit exactly";
    EXPECT_EQ(rows(*picker), (std::pair<std::size_t, std::vector<int>>{2, {4, 52, 100, 148}}));
    for (const ui::BackgroundSwatch* swatch : picker->swatches()) {
        // The cast relies on each swatch of the wallpaper picker being a WallpaperPreviewView.
        const auto* wallpaper = static_cast<const ui::WallpaperPreviewView*>(swatch);
        EXPECT_FALSE(wallpaper->thumbnail().isNull()) << swatch->entry();
    }
    EXPECT_EQ(outlined(*picker), std::vector<std::string>{"custom_1"});
}

// A thumbnail that is not there shows grey inside the same outline; the
// outline is the accent when selected.
TEST_F(PickerTest, AMissingThumbnailShowsGrey)
{
    // Built directly, with no picker or scene. Only the present one is selected, so its outline
    // row (y 1) shows the accent while the missing one's stays grey.
    ui::WallpaperPreviewView missing(QStringLiteral("no_such_wallpaper_preview"), "no_such_wallpaper");
    ui::WallpaperPreviewView present(QStringLiteral("custom_3_preview"), "custom_3");
    present.setSelected(true);
    EXPECT_TRUE(missing.thumbnail().isNull());
    const QImage grey = missing.grab().toImage();
    const QImage shown = present.grab().toImage();
    EXPECT_EQ(grey.pixelColor(20, 20), ui::colors::systemGray());
    EXPECT_NE(shown.pixelColor(20, 20), ui::colors::systemGray());
    EXPECT_EQ(shown.pixelColor(20, 1), ui::colors::accentGreen());
    EXPECT_EQ(grey.pixelColor(20, 1), ui::colors::systemGray());
}

// Exact text: a colour stored in lower case, or a gradient that is no
// preset, outlines nothing.
TEST_F(PickerTest, OnlyTheExactStoredNameIsOutlined)
{
    scene->solidColorName.set("#ffd966");
    const auto colours = show<ui::SolidColorSelectorView>();
    EXPECT_TRUE(outlined(*colours).empty());
    // Changing the stored name after the picker is shown moves the outline at once; the picker
    // follows the property live.
    scene->solidColorName.set("#000000");
    EXPECT_EQ(outlined(*colours), std::vector<std::string>{"#000000"});

    // The gradient picker is shown after the name is set, so even its first state outlines nothing
    // for a non-preset.
    scene->gradientStyleName.set("45:000000-0|FFFFFF-100");
    const auto gradients = show<ui::GradientSelectorView>();
    EXPECT_TRUE(outlined(*gradients).empty());
}

// A click stores the entry and asks for a redraw now and 0.5 s later; on the
// swatch already outlined only the redraws happen.
TEST_F(PickerTest, AClickMakesTheSwatchTheBackground)
{
    const auto wallpapers = show<ui::WallpaperSelectorView>();
    // Lets the redraws caused by showing the picker pass before the count is taken.
    test::settle(600);
    int before = view.redraws;
    // Swatch 0 is custom_1, already the stored wallpaper, so only the redraws are counted here.
    test::click(wallpapers->swatches()[0]);
    EXPECT_EQ(scene->wallpaperName.get(), "custom_1");
    EXPECT_EQ(view.redraws, before + 1);
    // 700 ms passes the 0.5 s delay, so the second, late redraw has fired.
    test::settle(700);
    EXPECT_EQ(view.redraws, before + 2);

    // Swatch 4 is custom_5; the outline leaves custom_1 and moves to it alone.
    test::click(wallpapers->swatches()[4]);
    EXPECT_EQ(scene->wallpaperName.get(), "custom_5");
    EXPECT_EQ(outlined(*wallpapers), std::vector<std::string>{"custom_5"});

    scene->backgroundType.set(BackgroundType::color);
    const auto colours = show<ui::SolidColorSelectorView>();
    test::click(colours->swatches()[36]);
    EXPECT_EQ(scene->solidColorName.get(), "#000000");
    // Each picker writes only its own property: the colour click leaves the wallpaper name as it
    // was.
    EXPECT_EQ(scene->wallpaperName.get(), "custom_5");
    EXPECT_EQ(outlined(*colours), std::vector<std::string>{"#000000"});
}

} // namespace
