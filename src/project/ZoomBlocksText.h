// The zoom blocks of a description read straight from its text, without a
// JSON tree. A description may hold tens of thousands of blocks (up to
// kMaxZoomBlocks, SceneSettingsTable.h): the general JSON reader takes
// several times longer over them than an editor takes to open, so the
// blocks are read here and the JSON reader reads the rest.
//
// Only the form every writer of descriptions gives its blocks is read so:
// the value of the one "scenes" key of the one "scene_config" object of the
// document, an array of flat objects whose members are numbers, plain texts
// (printable ASCII without escapes), true, false, null and a fixed point of
// two numbers, every block holding the keys a block needs with their JSON
// types. For anything else takeZoomBlocks() gives none and the caller reads
// the whole text as JSON, which gives the same blocks or the error: a text
// read here gives exactly the blocks the JSON reader would (numbers as it
// reads them, a repeated key's last value, other keys ignored).
//
// Pure functions; thread-safe.
#pragma once

#include "project/TimelineZoomGroup.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace daderuz::project {

struct TextWithoutZoomBlocks {
    // The description with its "scenes" array left empty ("[]"), for the
    // JSON reader; nothing of it has been checked.
    std::string rest;
    // The blocks the array held, in its order, as TimelineZoomGroup's
    // from_json reads them.
    std::vector<TimelineZoomGroup> blocks;
};

[[nodiscard]] std::optional<TextWithoutZoomBlocks> takeZoomBlocks(std::string_view description);

} // namespace daderuz::project
