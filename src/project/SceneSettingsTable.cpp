/*
 * Makes zoom blocks read from a description sound, field by field, through the
 * DADERUZ_ZOOM_BLOCK_FIELDS table. soundZoomBlocks checks the block count against kMaxZoomBlocks
 * and then passes each block through withinRanges. withinRecording later fits the blocks to the
 * recording's length.
 */
#include "project/SceneSettingsTable.h"

#include "base/Json.h"

#include <fmt/format.h>

namespace daderuz::project {

TimelineZoomGroup withinRanges(TimelineZoomGroup block)
{
// Each table row clamps its field with its range; when withinRange gives none, the field takes the
// row's notFinite value.
#define DADERUZ_BLOCK_FIELD_RANGE(name, Type, key, presence, range, notFinite, initial) \
    block.name = withinRange(std::move(block.name), range).value_or(notFinite);
    DADERUZ_ZOOM_BLOCK_FIELDS(DADERUZ_BLOCK_FIELD_RANGE)
#undef DADERUZ_BLOCK_FIELD_RANGE
    if (block.startTime > block.endTime)
        std::swap(block.startTime, block.endTime);
    if (block.scalePoint && !(std::isfinite(block.scalePoint->x) && std::isfinite(block.scalePoint->y))) {
        block.scalePoint.reset();
        block.isManual = false;
    }
    return block;
}

ZoomBlocks soundZoomBlocks(ZoomBlocks blocks)
{
    // The count is checked before any block is changed, so an oversized list throws with nothing
    // clamped; the message states both counts.
    if (!holdsZoomBlocks(blocks.size()))
        throw base::json::DecodeError(fmt::format("\"scenes\": {} zoom blocks, more than the {} a project holds",
                                                  blocks.size(), kMaxZoomBlocks));
    for (TimelineZoomGroup& block : blocks)
        block = withinRanges(std::move(block));
    return blocks;
}

std::vector<TimelineZoomGroup> withinRecording(std::vector<TimelineZoomGroup> blocks, double duration)
{
    // The sort is skipped when the blocks are already in start order; stable_sort keeps blocks
    // with equal starts in their existing order.
    if (!std::ranges::is_sorted(blocks, {}, &TimelineZoomGroup::startTime)) // as every writer leaves them
        std::ranges::stable_sort(blocks, {}, &TimelineZoomGroup::startTime);
    if (!std::isfinite(duration) || duration <= 0)
        return blocks;
    // Only blocks starting strictly before the end are kept; the surviving ends are then cut to
    // the duration.
    std::erase_if(blocks, [duration](const TimelineZoomGroup& b) { return !(b.startTime < duration); });
    for (TimelineZoomGroup& b : blocks)
        b.endTime = std::min(b.endTime, duration);
    return blocks;
}

} // namespace daderuz::project
