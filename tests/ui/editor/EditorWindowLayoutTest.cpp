#include "ui/editor/EditorLayout.h"

#include <gtest/gtest.h>

using daderuz::ui::EditorLayout;

namespace {

constexpr double kEps = 1e-9;

} // namespace

TEST(EditorWindowLayout, PartsStandWhereTheWindowSizeSaysAndThePreviewKeepsItsAspectRatio)
{
    const struct {
        const char* what;
        QSizeF size;
        double ratio;
        double topHeight;
        QSizeF preview;
    } cases[] = {
        // 900 × 600: the box is 516 × 290.25 (width-bound); the preview 270.25 high.
        {"smallest window, 16:9", {900, 600}, 16.0 / 9.0, 352, {270.25 * 16 / 9, 270.25}},
        // 1200 × 800: the box is 816 × 459.
        {"ideal window, 16:9", {1200, 800}, 16.0 / 9.0, 552, {439 * 16.0 / 9.0, 439}},
        // A portrait recording: the box is as high as the space above the
        // timeline (568), its preview (548) more than the frame holds (524).
        {"portrait recording", {1200, 800}, 9.0 / 16.0, 552, {524 * 9.0 / 16.0, 524}},
        // No readable size: 16:9.
        {"no aspect ratio", {900, 600}, 0.0, 352, {270.25 * 16 / 9, 270.25}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const EditorLayout l = EditorLayout::compute(c.size, c.ratio);
        EXPECT_NEAR(l.topRow.height(), c.topHeight, kEps);
        EXPECT_EQ(l.sidePanel, QRectF(c.size.width() - 16 - 320, 16, 320, c.topHeight));
        EXPECT_EQ(l.timeline, QRectF(16, 16 + c.topHeight + 16, c.size.width() - 32, 200));
        EXPECT_EQ(l.rateRow.height(), 20);
        EXPECT_EQ(l.previewFrame.top(), l.rateRow.bottom() + 8);
        EXPECT_NEAR(l.preview.width(), c.preview.width(), 1e-6);
        EXPECT_NEAR(l.preview.height(), c.preview.height(), 1e-6);
        EXPECT_NEAR(l.preview.center().x(), l.previewFrame.center().x(), kEps);
        EXPECT_NEAR(l.preview.center().y(), l.previewFrame.center().y(), kEps);
        EXPECT_TRUE(l.previewFrame.contains(l.preview));
    }
}

TEST(EditorWindowLayout, APreviewTallerThanItsFrameShrinksToItKeepingTheRatio)
{
    // A wide window: the box is height-bound (H = 568), its preview 548 high,
    // but the frame below the rate row holds 524.
    const EditorLayout l = EditorLayout::compute(QSizeF(2400, 800), 16.0 / 9.0);
    EXPECT_NEAR(EditorLayout::previewBox(QSizeF(2400, 800), 16.0 / 9.0).height(), 568, kEps);
    EXPECT_NEAR(l.preview.height(), l.previewFrame.height(), kEps);
    EXPECT_NEAR(l.preview.width() / l.preview.height(), 16.0 / 9.0, kEps);
    EXPECT_TRUE(l.previewFrame.contains(l.preview));
}
