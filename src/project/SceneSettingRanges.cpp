/*
 * Clamps values read from a description into their setting ranges. SettingRange::clamp handles
 * single numbers, withinRanges handles one zoom block's zoom, times and fixed point, and
 * withinRecording fits a whole block list once the recording's length is known.
 */
#include "project/SceneSettingRanges.h"

#include <algorithm>
#include <cmath>

namespace daderuz::project {

double SettingRange::clamp(double value) const
{
    // Checked first because std::clamp passes a NaN through unchanged and would turn an infinity
    // into a bound instead of the fallback.
    if (!std::isfinite(value))
        return fallback;
    return std::clamp(value, minimum, maximum);
}

TimelineZoomGroup withinRanges(TimelineZoomGroup block)
{
    block.zoom = sceneRanges::zoom.clamp(block.zoom);
    // A NaN or infinite time becomes 0 and a negative one is raised to 0; for example, -3 becomes
    // 0 and 5 stays 5.
    const auto time = [](double t) { return std::isfinite(t) ? std::max(t, 0.0) : 0.0; };
    block.startTime = time(block.startTime);
    block.endTime = time(block.endTime);
    // The swap runs after the clamps, so both times are already finite and non-negative: 8 and 2
    // become 2 and 8.
    if (block.startTime > block.endTime)
        std::swap(block.startTime, block.endTime);
    if (block.scalePoint && !(std::isfinite(block.scalePoint->x) && std::isfinite(block.scalePoint->y))) {
        block.scalePoint.reset();
        block.isManual = false;
    }
    return block;
}

std::vector<TimelineZoomGroup> withinRecording(std::vector<TimelineZoomGroup> blocks, double duration)
{
    // Sorting comes before the duration check, so even an unclamped list returns in start order.
    std::ranges::stable_sort(blocks, {}, &TimelineZoomGroup::startTime);
    if (!std::isfinite(duration) || duration <= 0)
        return blocks;
    // With a duration of 10, a block starting at 10 is dropped, and one from 8 to 12 is kept and
    // ends at 10.
    std::erase_if(blocks, [duration](const TimelineZoomGroup& b) { return !(b.startTime < duration); });
    for (TimelineZoomGroup& b : blocks)
        b.endTime = std::min(b.endTime, duration);
    return blocks;
}

} // namespace daderuz::project
