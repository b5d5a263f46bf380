// The zoom row's arithmetic without widgets: the free stretches between
// blocks, where a ghost or added block starts, and the ghost's measures.
#include "ui/timeline/ZoomGaps.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using daderuz::project::TimelineZoomGroup;
using namespace daderuz::ui::timeline;

TimelineZoomGroup span(double start, double end) { return TimelineZoomGroup::make(start, end, 2.0f); }

TEST(ZoomGaps, FreeStretchesBetweenBlocks)
{
    struct Case {
        const char* what;
        std::vector<TimelineZoomGroup> blocks;
        double duration;
        std::vector<TimelineGap> gaps;
    };
    const std::vector<Case> cases = {
        {"no blocks", {}, 20, {{0, 20}}},
        {"blocks at 0-3 and 6-9: no leading gap", {span(0, 3), span(6, 9)}, 20, {{3, 5.8}, {9, 20}}},
        {"first block at 2.5: a leading gap to 0.2 s before it", {span(2.5, 4)}, 20, {{0, 2.3}, {4, 20}}},
        {"first block at exactly 2.0: none", {span(2.0, 4)}, 20, {{4, 20}}},
        {"neighbours exactly 2.0 apart", {span(0, 3), span(5, 8)}, 20, {{3, 4.8}, {8, 20}}},
        {"neighbours 1.99 apart", {span(0, 3), span(4.99, 8)}, 20, {{8, 20}}},
        {"last block ends exactly 2.0 before the end", {span(0, 18)}, 20, {}},
        {"listed out of order", {span(6, 9), span(0, 3)}, 20, {{3, 5.8}, {9, 20}}},
    };
    for (const Case& c : cases) {
        const auto gaps = computeGaps(c.blocks, c.duration);
        ASSERT_EQ(gaps.size(), c.gaps.size()) << c.what;
        for (std::size_t i = 0; i < gaps.size(); ++i) {
            EXPECT_DOUBLE_EQ(gaps[i].startTime, c.gaps[i].startTime) << c.what << " gap " << i;
            EXPECT_DOUBLE_EQ(gaps[i].endTime, c.gaps[i].endTime) << c.what << " gap " << i;
        }
    }
}

TEST(ZoomGaps, GhostAndAddedBlockStartInsideTheGapUnderThePointer)
{
    struct Case {
        std::vector<TimelineZoomGroup> blocks;
        double duration;
        double pointer;
        std::optional<double> start; // none: no gap there, no ghost
    };
    const std::vector<Case> cases = {
        {{}, 20, 19.5, 18.0},                         // pushed back to end at the gap's end
        {{span(0, 3), span(6, 9)}, 20, 3.2, 3.2},     // fits: starts under the pointer
        {{span(0, 3), span(6, 9)}, 20, 5.0, 3.8},     // ends at the gap's end, 5.8
        {{span(0, 3), span(6, 9)}, 20, 5.9, {}},      // past the gap: nothing
        {{}, 1.5, 1.0, 0.0},                          // a project shorter than a block: at 0, never before
        {{span(0, 3), span(5, 8)}, 20, 4.0, 2.8},     // a gap shorter than a block: starts before the gap
    };
    for (const Case& c : cases) {
        const auto gaps = computeGaps(c.blocks, c.duration);
        const auto gap = gapContaining(gaps, c.pointer);
        ASSERT_EQ(gap.has_value(), c.start.has_value()) << c.pointer;
        if (gap) {
            EXPECT_NEAR(addedBlockStart(*gap, c.pointer), *c.start, 1e-12) << c.pointer;
        }
    }
    // Both ends of a gap count as inside.
    const std::vector<TimelineGap> gaps{{3, 5.8}};
    EXPECT_TRUE(gapContaining(gaps, 3.0).has_value());
    EXPECT_TRUE(gapContaining(gaps, 5.8).has_value());
}

TEST(ZoomGaps, NeighboursComeFromTheListOrder)
{
    const std::vector<TimelineZoomGroup> blocks{span(1, 2), span(4, 6), span(8, 9)};
    EXPECT_EQ(previousEndTime(blocks, 0), 0.0);
    EXPECT_EQ(previousEndTime(blocks, 2), 6.0);
    EXPECT_EQ(nextStartTime(blocks, 0, 20), 4.0);
    EXPECT_EQ(nextStartTime(blocks, 2, 20), 20.0);
}

TEST(ZoomGaps, GhostLookFollowsItsWidth)
{
    struct Case {
        double scale; // the 2 s ghost is 200 × scale points wide
        double width, cornerRadius, outline, label;
    };
    for (const Case& c : {Case{0.2, 40, 4, 1, 12}, Case{0.06, 12, 1.2, 0.3, 8}, Case{1.0, 200, 4, 1, 18}}) {
        const PreviewBlockLook look = previewBlockLook(c.scale);
        EXPECT_NEAR(look.width, c.width, 1e-9) << c.scale;
        EXPECT_NEAR(look.cornerRadius, c.cornerRadius, 1e-9) << c.scale;
        EXPECT_NEAR(look.outlineWidth, c.outline, 1e-9) << c.scale;
        EXPECT_NEAR(look.labelSize, c.label, 1e-9) << c.scale;
    }
}

} // namespace
