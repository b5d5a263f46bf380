// The values the area selector and its control bar share, and the
// selector's geometry apart from any window (overlay coordinates, y up).
#include "project/LanguageManager.h"
#include "ui/recording/AreaSelection.h"
#include "ui/recording/AreaSelectorGeometry.h"

#include <QVariantMap>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace daderuz::ui;
using Handle = AreaResizeHandle;

// Read as the program starts, before any test runs (whatever order a unity
// build gives the files): nothing has selected an area yet. (The area is
// constant-initialised, so reading it here needs no other file's start.)
const bool kAreaSelectedAtStart = selectedScreenArea().has_value();

// Checks the value captured at program start rather than calling selectedScreenArea() here, so the
// result does not depend on which tests ran earlier in the same binary.
TEST(AreaSelectionValues, NoAreaIsSelectedBeforeTheFirstSelection) { EXPECT_FALSE(kAreaSelectedAtStart); }

// The table's rows must follow the order of kAllAspectRatios, since row i is compared with element
// i; each raw text must map to its ratio and back again.
TEST(AreaSelectionValues, RatiosHaveTheirRawValuesExactQuotientsAndIdentifiers)
{
    const struct {
        AspectRatio ratio;
        const char* raw;
        std::optional<double> value;
    } table[] = {{AspectRatio::free, "自定义", std::nullopt}, {AspectRatio::r21_9, "21:9", 2.3333333333333335},
                 {AspectRatio::r16_9, "16:9", 1.7777777777777777}, {AspectRatio::r9_16, "9:16", 0.5625},
                 {AspectRatio::r4_3, "4:3", 1.3333333333333333},   {AspectRatio::r1_1, "1:1", 1.0}};
    // Stops the test before the loop can read past either array when a ratio is added to one list
    // but not to the other.
    ASSERT_EQ(std::size(table), kAllAspectRatios.size());
    for (size_t i = 0; i < std::size(table); ++i) {
        const auto& row = table[i];
        EXPECT_EQ(kAllAspectRatios[i], row.ratio) << row.raw;
        EXPECT_EQ(rawValue(row.ratio), QString::fromUtf8(row.raw));
        EXPECT_EQ(aspectRatioFromRawValue(QString::fromUtf8(row.raw)), row.ratio) << row.raw;
        // EXPECT_EQ compares doubles exactly, so each literal is the double nearest the quotient:
        // 2.3333333333333335 is what 21.0 / 9 yields. The free ratio has no value.
        EXPECT_EQ(aspectRatioValue(row.ratio), row.value) << row.raw;
    }
    // Cross-checks one row against the quotient as the program's own arithmetic computes it.
    EXPECT_EQ(aspectRatioValue(AspectRatio::r16_9), 16.0 / 9.0);
    // Parsing is exact: no trimming, no inner spaces, and neither "free" nor "Custom" stands for
    // the free ratio; only the table's own text does.
    for (const char* bad : {"16 : 9", "free", "", "16:9 ", "Custom"})
        EXPECT_FALSE(aspectRatioFromRawValue(QString::fromUtf8(bad))) << bad;
    EXPECT_EQ(aspectRatioId(AspectRatio::free), daderuz::project::localized(QStringLiteral("custom")));
    // Proves the identifier of the free ratio came through the language table, not as the key
    // "custom" left unchanged.
    EXPECT_NE(aspectRatioId(AspectRatio::free), QStringLiteral("custom")) << "a text of the table";
    EXPECT_EQ(aspectRatioId(AspectRatio::r4_3), QStringLiteral("4:3"));
}

// Handle squares have their left and lower edges included and their right and upper edges
// excluded: (95,195) hits topLeft at (100,200), while (105,200) and (100,205) hit nothing.
TEST(AreaSelectorGeometry, HandlesAreHitInListOrderWithLowerAndLeftEdgesInside)
{
    AreaSelectorGeometry g;
    // A default geometry has no selection, so no point can hit a handle.
    EXPECT_EQ(g.resizeHandle({100, 100}), Handle::none) << "no selection";
    // With y up, the top-left handle sits at (100, 100+100) = (100,200) and the bottom-left one at
    // (100,100).
    g.selection = QRectF(100, 100, 200, 100); // y up: top edge at 200
    const struct {
        QPointF point;
        Handle handle;
    } table[] = {
        {{100, 200}, Handle::topLeft},     {{200, 200}, Handle::top},       {{300, 200}, Handle::topRight},
        {{300, 150}, Handle::right},       {{300, 100}, Handle::bottomRight}, {{200, 100}, Handle::bottom},
        {{100, 100}, Handle::bottomLeft},  {{100, 150}, Handle::left},
        {{95, 195}, Handle::topLeft},      // lower-left corner of the square: inside
        {{105, 200}, Handle::none},        // right edge of the square: outside
        {{100, 205}, Handle::none},        // upper edge: outside
        {{150, 150}, Handle::none},
    };
    for (const auto& row : table)
        EXPECT_EQ(g.resizeHandle(row.point), row.handle) << row.point.x() << "," << row.point.y();

    // On a tiny selection the squares overlap: the earlier handle wins.
    g.selection = QRectF(0, 0, 4, 4);
    // At (2,2) in a 4x4 selection, every handle's square covers the point; topLeft comes first in
    // the list, so it is the one returned.
    EXPECT_EQ(g.resizeHandle({2, 2}), Handle::topLeft);

    // Cursors: inside first (open hand even over a handle's inner half).
    g.selection = QRectF(100, 100, 200, 100);
    // (101,101) is inside the selection and also inside the bottomLeft square, yet the inside test
    // comes first, so the cursor is the open hand.
    EXPECT_EQ(g.cursorAt({101, 101}), AreaCursor::openHand);
    // (98,98) is outside the selection but within the bottomLeft square, which gives the
    // crosshair.
    EXPECT_EQ(g.cursorAt({98, 98}), AreaCursor::crosshair);
    EXPECT_EQ(g.cursorAt({200, 203}), AreaCursor::resizeUpDown);
    EXPECT_EQ(g.cursorAt({303, 150}), AreaCursor::resizeLeftRight);
    EXPECT_EQ(g.cursorAt({10, 10}), AreaCursor::arrow);
    // x = 300 is the selection's right edge, which counts as outside, so the point falls to the
    // right handle's square.
    EXPECT_EQ(g.cursorAt({300, 150}), AreaCursor::resizeLeftRight) << "the right edge is outside";
}

// Traces, with a 20-point minimum side: top-left pressed at x=100 on width 40 goes to 115 (width
// 25) at half way, then to 130 (width 10), which is clamped to x=120, width 20, keeping the right
// edge at 140. With 16:9, the right handle's width of 320 gives a height of 320 / (16/9) = 180.
TEST(AreaSelectorGeometry, PressDragAndReleaseResizeMoveAndDraw)
{
    const QRectF view(0, 0, 1000, 800);
    const struct {
        const char* name;
        QRectF selection;
        QPointF press;
        QPointF to;
        std::optional<double> ratio;
        QRectF expected;
    } table[] = {
        {"left handle at width 20 stays", {100, 100, 20, 50}, {100, 125}, {110, 125}, {}, {100, 100, 20, 50}},
        {"top-left (+30,0) on width 40", {100, 100, 40, 50}, {100, 150}, {130, 150}, {}, {120, 100, 20, 50}},
        {"top handle up", {100, 100, 200, 100}, {200, 200}, {200, 230}, {}, {100, 100, 200, 130}},
        {"bottom handle down keeps the top", {100, 100, 200, 100}, {200, 100}, {200, 60}, {}, {100, 60, 200, 140}},
        {"right handle 16:9", {100, 100, 160, 90}, {260, 145}, {420, 145}, 16.0 / 9, {100, 100, 320, 180}},
        {"top handle 16:9 derives the width", {100, 100, 160, 90}, {180, 190}, {180, 280}, 16.0 / 9,
         {100, 100, 320, 180}},
        {"derived side has no minimum", {100, 100, 100, 100}, {200, 150}, {100, 150}, 16.0 / 9,
         {100, 100, 20, 11.25}},
        {"a handle square inside the selection resizes", {100, 100, 200, 100}, {302, 150}, {352, 150}, {},
         {100, 100, 250, 100}},
        {"move", {100, 100, 200, 100}, {150, 150}, {200, 120}, {}, {150, 70, 200, 100}},
        {"move stops at the lower-left edges", {100, 100, 200, 100}, {150, 150}, {-500, -500}, {},
         {0, 0, 200, 100}},
        {"move stops at the upper-right edges", {100, 100, 200, 100}, {150, 150}, {5000, 5000}, {},
         {800, 700, 200, 100}},
        {"draw", {500, 500, 10, 10}, {10, 10}, {110, 60}, {}, {10, 10, 100, 50}},
        {"draw backwards", {500, 500, 10, 10}, {110, 60}, {10, 10}, {}, {10, 10, 100, 50}},
        {"16:9 from 320x100", {500, 500, 10, 10}, {10, 10}, {330, 110}, 16.0 / 9, {10, 10, 320, 180}},
        {"16:9 from 100x320", {500, 500, 10, 10}, {10, 10}, {110, 330}, 16.0 / 9,
         {10, 10, 568.8888888888889, 320}},
        {"past the right edge shifts left", {500, 500, 10, 10}, {100, 10}, {1050, 60}, {}, {50, 10, 950, 50}},
        {"wider than the view is cut", {500, 500, 10, 10}, {-100, 10}, {1200, 60}, {}, {0, 10, 1000, 50}},
    };
    // For "derived side has no minimum", the right handle moved to x=100 gives width 0, clamped to
    // 20, and a height of 20 / (16/9) = 11.25, below 20. A move is clamped to x in [0, 1000-200]
    // and y in [0, 800-100].
    for (const auto& row : table) {
        // A fresh geometry per row, so no press state carries over. For drawing, the larger side
        // leads: 320x100 gives 320x180, while 100x320 gives 320*16/9 = 568.888… wide.
        AreaSelectorGeometry g;
        g.maxFrame = view;
        g.selection = row.selection;
        // A press outside the selection and its handles starts a new rectangle. From 100 to 1050
        // the width is 950, shifted to x=50 to end at 1000; from -100 to 1200 the width of 1300 is
        // cut to the view's 1000.
        g.press(row.press);
        // In two steps: a resize follows the pointer step by step.
        const QPointF half = row.press + (row.to - row.press) / 2;
        g.drag(half, row.ratio);
        g.drag(row.to, row.ratio);
        ASSERT_TRUE(g.selection) << row.name;
        EXPECT_NEAR(g.selection->x(), row.expected.x(), 1e-9) << row.name;
        EXPECT_NEAR(g.selection->y(), row.expected.y(), 1e-9) << row.name;
        EXPECT_NEAR(g.selection->width(), row.expected.width(), 1e-9) << row.name;
        EXPECT_NEAR(g.selection->height(), row.expected.height(), 1e-9) << row.name;
        // Release must clear every part of the press state, so that the next press starts afresh.
        g.release();
        EXPECT_FALSE(g.initialLocation) << row.name;
        EXPECT_EQ(g.activeHandle, Handle::none) << row.name;
        EXPECT_FALSE(g.dragging || g.isResizing) << row.name;
    }
}

TEST(AreaSelectorGeometry, NothingMovesOrIsDrawnBeforeTheFirstPaintAndAPressAloneChangesNothing)
{
    AreaSelectorGeometry g;
    g.selection = QRectF(100, 100, 200, 100);
    g.press({150, 150});
    // Without maxFrame, drag reports false and leaves the selection alone, whether it would move
    // it or draw anew.
    EXPECT_FALSE(g.drag({200, 200}, {})) << "no frame yet: no move";
    g.release();
    g.press({10, 10});
    EXPECT_FALSE(g.drag({50, 50}, {})) << "no frame yet: no new rectangle";
    g.maxFrame = QRectF(0, 0, 1000, 800);
    g.release();
    // A press and a release with no drag between them leave the earlier selection as it was, even
    // once a frame exists.
    g.press({10, 10});
    g.release();
    EXPECT_EQ(g.selection, QRectF(100, 100, 200, 100));
}

// The room is screenMax minus origin, 900x700. With 16:9, the width of 600 leads and gives 600 /
// (16/9) = 337.5, and the typed 337 is ignored. With 1:1 and a width of 5000, the height of 600
// leads. With 5000x5000, the 700 of height room limits both sides.
TEST(AreaSelectorGeometry, TypedSizesFitTheScreen)
{
    const QPointF origin(100, 100), screenMax(1000, 800);
    const struct {
        const char* name;
        int64_t w, h;
        std::optional<double> ratio;
        std::optional<QSizeF> expected;
    } table[] = {
        {"fits", 640, 480, {}, QSizeF(640, 480)},
        {"too wide is clamped", 5000, 480, {}, QSizeF(900, 480)},
        {"too high is clamped", 640, 5000, {}, QSizeF(640, 700)},
        {"ratio from the width", 600, 337, 16.0 / 9, QSizeF(600, 337.5)},
        {"ratio from the height", 5000, 600, 1.0, QSizeF(600, 600)},
        {"ratio scaled down", 5000, 5000, 1.0, QSizeF(700, 700)},
    };
    for (const auto& row : table) {
        const auto size = AreaSelectorGeometry::typedSize(row.w, row.h, row.ratio, origin, screenMax);
        ASSERT_EQ(size.has_value(), row.expected.has_value()) << row.name;
        EXPECT_NEAR(size->width(), row.expected->width(), 1e-9) << row.name;
        EXPECT_NEAR(size->height(), row.expected->height(), 1e-9) << row.name;
    }
    // An origin at x=1200 lies past the screen's 1000, so no size fits and the result is empty.
    EXPECT_FALSE(AreaSelectorGeometry::typedSize(100, 100, {}, {1200, 100}, screenMax)) << "no room at all";
}

// The visible frame runs from y=40 to 1040. The bar is centred on the area: 800 - 300 = 500. Below
// the area, y = 500 - 36 - 10 = 454. For an area at 86, 86 - 46 = 40 still fits; at 85 the bar
// goes above instead, at 85 + 300 + 10 = 395.
TEST(AreaControlBarPlacement, BelowAboveOrCentredAndKeptTenPointsFromTheSides)
{
    const QRectF visible(0, 40, 1920, 1000); // a panel of 40 at the bottom
    const QSizeF bar(600, 36);
    const struct {
        const char* name;
        QRectF area;
        QPointF expected;
    } table[] = {
        {"below", {600, 500, 400, 300}, {500, 454}},
        {"below, equal counts as fitting", {600, 86, 400, 300}, {500, 40}},
        {"above when no room below", {600, 85, 400, 300}, {500, 395}},
        {"above, equal counts as fitting", {600, 85, 400, 909}, {500, 1004}},
        {"centred when neither", {600, 50, 400, 980}, {500, 522}},
        {"left edge: 10 from the visible frame", {0, 500, 200, 300}, {10, 454}},
        {"right edge", {1800, 500, 120, 300}, {1310, 454}},
    };
    // When neither side fits (area 50..1030), the bar is centred at 50 + 490 - 18 = 522. x is kept
    // within [10, 1920 - 10 - 600 = 1310].
    for (const auto& row : table)
        EXPECT_EQ(areaControlBarOrigin(row.area, bar, visible), row.expected) << row.name;
}

// Only an optional sign and ASCII digits are accepted, within the full int64 range; anything past
// it gives no value rather than wrapping.
TEST(AreaControlBarInput, TypedIntegersAreStrict)
{
    const struct {
        const char* text;
        std::optional<int64_t> value;
    } table[] = {
        {"640", 640},
        {"+640", 640},
        {"-5", -5},
        {"0", 0},
        {"12.5", {}},
        {" 640", {}},
        {"640 ", {}},
        {"abc", {}},
        {"", {}},
        {"+", {}},
        {"６４０", {}}, // full-width digits are not ASCII
        {"9223372036854775807", std::numeric_limits<int64_t>::max()},
        {"9223372036854775808", {}},
        {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
        {"-9223372036854775809", {}},
    };
    for (const auto& row : table)
        EXPECT_EQ(parseTypedInteger(QString::fromUtf8(row.text)), row.value) << row.text;
    // 600 * 0.5625 = 337.5 yields 337, and 100 * 21/9 ≈ 233.3 yields 233, so the fraction is
    // dropped rather than rounded up.
    EXPECT_EQ(derivedSide(600, 1 / (16.0 / 9)), 337);
    EXPECT_EQ(derivedSide(100, 21.0 / 9), 233);
    // A product that does not fit in int64 gives no value.
    EXPECT_FALSE(derivedSide(std::numeric_limits<int64_t>::max(), 16.0 / 9)) << "beyond 64 bits";
}

// Every field must be a finite number (integers are accepted, text is not), the width must be at
// least 1, and the area must meet the display; 1e300 is also refused.
TEST(SavedAreas, OnlySoundEntriesThatMeetTheirDisplayAreRead)
{
    const QSizeF display(1920, 1080);
    const auto entry = [](QVariant x, QVariant y, QVariant w, QVariant h) {
        return QVariantMap{{"x", x}, {"y", y}, {"width", w}, {"height", h}};
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* name;
        QVariant stored;
        std::optional<QRectF> expected;
    } table[] = {
        {"sound", QVariantMap{{"HDMI-1", entry(10.0, 20.0, 300.0, 200.0)}}, QRectF(10, 20, 300, 200)},
        {"integers count as numbers", QVariantMap{{"HDMI-1", entry(10, 20, 300, 200)}}, QRectF(10, 20, 300, 200)},
        {"NaN", QVariantMap{{"HDMI-1", entry(nan, 20.0, 300.0, 200.0)}}, {}},
        {"1e300", QVariantMap{{"HDMI-1", entry(10.0, 20.0, 1e300, 200.0)}}, {}},
        {"infinite", QVariantMap{{"HDMI-1", entry(10.0, 20.0, 300.0, qInf())}}, {}},
        {"width below 1", QVariantMap{{"HDMI-1", entry(10.0, 20.0, 0.5, 200.0)}}, {}},
        {"off the display", QVariantMap{{"HDMI-1", entry(5000.0, 20.0, 300.0, 200.0)}}, {}},
        {"missing a field", QVariantMap{{"HDMI-1", QVariantMap{{"x", 1.0}, {"y", 1.0}, {"width", 5.0}}}}, {}},
        {"text in a field", QVariantMap{{"HDMI-1", entry(QStringLiteral("10"), 20.0, 300.0, 200.0)}}, {}},
        {"another display's entry is not a map",
         QVariantMap{{"HDMI-1", entry(10.0, 20.0, 300.0, 200.0)}, {"DP-1", 5}}, {}},
        {"not a map", QVariant(QStringLiteral("HDMI-1")), {}},
        {"other display only", QVariantMap{{"DP-1", entry(10.0, 20.0, 300.0, 200.0)}}, {}},
    };
    // One entry that is not a map, even another display's, makes the whole stored value
    // unreadable.
    for (const auto& row : table)
        EXPECT_EQ(savedAreaOf(row.stored, QStringLiteral("HDMI-1"), display), row.expected) << row.name;

    // Writing replaces this display's entry and keeps the others; an
    // unreadable value is replaced whole.
    const QVariantMap kept = withSavedArea(QVariantMap{{"DP-1", entry(1.0, 2.0, 3.0, 4.0)},
                                                       {"HDMI-1", entry(5.0, 5.0, 5.0, 5.0)}},
                                           QStringLiteral("HDMI-1"), QRectF(10, 20, 30, 40));
    // The other display's entry survives unchanged while HDMI-1's entry is replaced.
    EXPECT_EQ(kept.value("DP-1"), QVariant(entry(1.0, 2.0, 3.0, 4.0)));
    EXPECT_EQ(savedAreaOf(kept, QStringLiteral("HDMI-1"), display), QRectF(10, 20, 30, 40));
    // A value that is not a map is dropped whole, leaving only the entry just written.
    EXPECT_EQ(withSavedArea(QStringLiteral("junk"), QStringLiteral("HDMI-1"), QRectF(1, 2, 3, 4)).keys(),
              QStringList{QStringLiteral("HDMI-1")});
}
