#include "project/SceneSettingsTable.h"

namespace daderuz::project {

TimelineZoomGroup withinRanges(TimelineZoomGroup block)
{
    block.zoom = withinRange(block.zoom, kZoomBlockZoom).value_or(kFallbackBlockZoom);
    const auto time = [](double t) { return std::isfinite(t) ? std::max(t, 0.0) : 0.0; };
    block.startTime = time(block.startTime);
    block.endTime = time(block.endTime);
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
    if (!std::ranges::is_sorted(blocks, {}, &TimelineZoomGroup::startTime)) // as every writer leaves them
        std::ranges::stable_sort(blocks, {}, &TimelineZoomGroup::startTime);
    if (!std::isfinite(duration) || duration <= 0)
        return blocks;
    std::erase_if(blocks, [duration](const TimelineZoomGroup& b) { return !(b.startTime < duration); });
    for (TimelineZoomGroup& b : blocks)
        b.endTime = std::min(b.endTime, duration);
    return blocks;
}

} // namespace daderuz::project
