// Where a new zoom block may go on the zoom row: the free stretches between
// the blocks, the gap under a time, where a block added there starts, and the
// look of the ghost block that shows it before the click.
//
// Pure functions of the block list and the project's length, so the row
// (ZoomTrack) recomputes them on every change of the blocks and tests check
// them without widgets.
#pragma once

#include "project/TimelineZoomGroup.h"

#include <optional>
#include <span>
#include <vector>

namespace daderuz::ui::timeline {

// A stretch of the timeline, in seconds, in which a new block may be placed.
struct TimelineGap {
    double startTime = 0;
    double endTime = 0;
    friend bool operator==(const TimelineGap&, const TimelineGap&) = default;
};

// The length of an added block, and the least free distance that counts as a gap.
inline constexpr double kMinTimeInterval = 2.0;
// A leading or inner gap stops this long before the block that follows it.
inline constexpr double kGapMarginBeforeBlock = 0.2;
// The zoom factor of an added block.
inline constexpr float kAddedBlockZoom = 2.0f;

// The free stretches of a project `duration` seconds long, in time order.
// `blocks` may be in any order: the computation sorts its own copy by start
// (equal starts keep their order). With no blocks, one gap 0...duration.
// Otherwise: before the first block when it starts later than m (to 0.2 s
// before it), between neighbours at least m apart (to 0.2 s before the next),
// after the last when more than m is left (to the end).
[[nodiscard]] std::vector<TimelineGap> computeGaps(std::span<const project::TimelineZoomGroup> blocks, double duration,
                                                   double minTimeInterval = kMinTimeInterval);

// The first gap with start <= t <= end, if any.
[[nodiscard]] std::optional<TimelineGap> gapContaining(std::span<const TimelineGap> gaps, double t);

// Where a block of length m added (or shown as a ghost) at time t inside
// `gap` starts: at t, or at the gap's end less m when it would run past the
// gap's end. Never before 0 s: in a project shorter than m the block starts
// at 0 (and runs past the end, as a block at t would).
[[nodiscard]] double addedBlockStart(const TimelineGap& gap, double t, double minTimeInterval = kMinTimeInterval);

// Neighbours of the block at `index` in the list order: the end of the one
// before (0 for the first) and the start of the one after (`duration` for the
// last). The list order is the scene's, which it keeps sorted by start.
[[nodiscard]] double previousEndTime(std::span<const project::TimelineZoomGroup> blocks, std::size_t index);
[[nodiscard]] double nextStartTime(std::span<const project::TimelineZoomGroup> blocks, std::size_t index,
                                   double duration);

// The ghost block's measures for a block of `minTimeInterval` seconds at
// `scale`: its width w in points, corner radius min(w/10, 4), outline width
// min(w/40, 1), and the size of its "+" min(w/1.5, 1.5·b) with b = 12 when
// w/80 > 1, else max(8, 12·w/80).
struct PreviewBlockLook {
    double width = 0;
    double cornerRadius = 0;
    double outlineWidth = 0;
    double labelSize = 0;
};
[[nodiscard]] PreviewBlockLook previewBlockLook(double scale, double minTimeInterval = kMinTimeInterval);

} // namespace daderuz::ui::timeline
