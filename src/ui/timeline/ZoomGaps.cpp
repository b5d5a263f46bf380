/*
 * Computes, from a block list and the project length, the free stretches where a new zoom block
 * may go. The row then finds the stretch under a time with gapContaining and places the added or
 * ghost block with addedBlockStart. The neighbour helpers give a block's bounds, and
 * previewBlockLook gives the ghost's measures.
 */
#include "ui/timeline/ZoomGaps.h"

#include "ui/timeline/TimelineGeometry.h"

#include <algorithm>

namespace daderuz::ui::timeline {

using project::TimelineZoomGroup;

std::vector<TimelineGap> computeGaps(std::span<const TimelineZoomGroup> blocks, double duration, double minTimeInterval)
{
    // With no blocks, the whole project is one gap, whatever its length.
    if (blocks.empty())
        return {{0.0, duration}};
    std::vector<const TimelineZoomGroup*> sorted;
    sorted.reserve(blocks.size());
    for (const TimelineZoomGroup& b : blocks)
        sorted.push_back(&b);
    // Pointers are sorted, so the caller's span stays as given. The stable sort keeps equal starts
    // in list order.
    std::ranges::stable_sort(sorted, {}, [](const TimelineZoomGroup* b) { return b->startTime; });

    // With m = 2, a first block at 2.5 s gives the leading gap 0...2.3, while one at exactly 2 s
    // gives none.
    std::vector<TimelineGap> gaps;
    // The leading and trailing tests want strictly more than m, the inner
    // one accepts exactly m.
    if (sorted.front()->startTime > minTimeInterval)
        gaps.push_back({0.0, sorted.front()->startTime - kGapMarginBeforeBlock});
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        const double previousEnd = sorted[i - 1]->endTime;
        const double nextStart = sorted[i]->startTime;
        // A block ending at 7 s followed by one starting at 9 s leaves exactly 2 s. That counts,
        // and gives the gap 7...8.8.
        if (nextStart - previousEnd >= minTimeInterval)
            gaps.push_back({previousEnd, nextStart - kGapMarginBeforeBlock});
    }
    // A 10 s project whose last block ends at 8 s leaves exactly 2 s, so there is no trailing gap.
    if (duration - sorted.back()->endTime > minTimeInterval)
        gaps.push_back({sorted.back()->endTime, duration});
    return gaps;
}

std::optional<TimelineGap> gapContaining(std::span<const TimelineGap> gaps, double t)
{
    // A linear scan with both ends inclusive; the first matching gap in list order wins.
    const auto it = std::ranges::find_if(gaps, [t](const TimelineGap& g) { return g.startTime <= t && t <= g.endTime; });
    if (it == gaps.end())
        return std::nullopt;
    return *it;
}

double addedBlockStart(const TimelineGap& gap, double t, double minTimeInterval)
{
    // In a gap 0...20 with m = 2, t = 10 starts the block at 10. At t = 19 the block would end at
    // 21, past 20, so it starts at 18 instead.
    const double start = gap.endTime <= t + minTimeInterval ? gap.endTime - minTimeInterval : t;
    return std::max(0.0, start);
}

double previousEndTime(std::span<const TimelineZoomGroup> blocks, std::size_t index)
{
    // The test index - 1 < size also rejects an index past the list's end, which then reads as 0.
    return index >= 1 && index - 1 < blocks.size() ? blocks[index - 1].endTime : 0.0;
}

double nextStartTime(std::span<const TimelineZoomGroup> blocks, std::size_t index, double duration)
{
    // An index past the list reads as the last block's case and gives the duration.
    return index + 1 < blocks.size() ? blocks[index + 1].startTime : duration;
}

PreviewBlockLook previewBlockLook(double scale, double minTimeInterval)
{
    PreviewBlockLook look;
    const double w = xForTime(minTimeInterval, scale);
    look.width = w;
    look.cornerRadius = std::min(w / 10, 4.0);
    look.outlineWidth = std::min(w / 40, 1.0);
    // Two worked cases. For w = 160: radius 4, outline 1, b = 12 and a label of 18. For w = 40:
    // radius 4, outline 1, b = max(8, 6) = 8 and a label of 12.
    const double base = w / 80 > 1 ? 12.0 : std::max(8.0, 12 * w / 80);
    look.labelSize = std::min(w / 1.5, 1.5 * base);
    return look;
}

} // namespace daderuz::ui::timeline
