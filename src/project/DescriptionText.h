// The reader of a project description's text ("project.json"): simdjson's
// On-Demand reader goes through the whole text once, checking all of it as
// JSON, and gives every member as a JSON value, except the zoom blocks, which
// it reads straight into blocks by their field rows (TimelineZoomGroup.h):
// a description is nearly all blocks, and a tree of them would take several
// times longer to build than an editor takes to open.
//
// What it takes is what the JSON library's own parser took before it: a
// byte-order mark at the start is skipped and the text ends at its first NUL
// byte; numbers read as that parser reads them (an integer as a 64-bit one,
// "-0" as 0, a larger one and any other as the nearest double, one beyond the
// double's range refused); a repeated key's last value counts; invalid UTF-8,
// a bad escape and nesting deeper than base::json::kMaxDepth are refused.
// Whether the members and blocks are what a description needs is for
// ProjectInfo and SceneConfig to say; a block that cannot be read is kept as
// the reason only, said by them in the reading order of the settings.
//
// Pure functions; thread-safe.
#pragma once

#include "base/Json.h"
#include "base/Result.h"
#include "project/TimelineZoomGroup.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace daderuz::project {

// The blocks of one "scenes" array as they stand in the text, before
// soundZoomBlocks: one for each element, in the array's order.
struct TakenZoomBlocks {
    std::vector<TimelineZoomGroup> blocks;
    // The first block that cannot be read, and why (naming its key).
    std::optional<std::string> unreadable;
};

struct DescriptionText {
    // Where the "scenes" array whose blocks are taken aside lies: in the
    // top level's "scene_config" object, or in the top level itself (a
    // scene configuration read alone).
    enum class BlocksAt { description, sceneConfig };

    // Every member, the taken "scenes" array left as an empty array.
    base::json::Json document;
    // The blocks, when that "scenes" is an array (its last one, as for any
    // repeated key).
    std::optional<TakenZoomBlocks> scenes;

    // Fails with base::json::ErrorCode::invalidJson when the text is not
    // JSON.
    [[nodiscard]] static base::Result<DescriptionText> read(std::string_view text, BlocksAt blocksAt);
    // The reader looks this many bytes past the text's end. read() copies
    // the text into a buffer that has them; a text read from a file with
    // this much spare capacity (base::files::readFile's spareBytes) is read
    // where it stands instead: a description is megabytes, and a copy of it
    // into fresh memory costs as much as reading it.
    static constexpr std::size_t kPadding = 64;
    // As read(), the spare bytes past `text`'s end zeroed for the reader
    // (the string grows into them, and back when done: a copy only when
    // its capacity lacks them).
    [[nodiscard]] static base::Result<DescriptionText> readInPlace(std::string& text, BlocksAt blocksAt);
};

} // namespace daderuz::project
