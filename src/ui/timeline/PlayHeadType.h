// Which of the timeline's two play heads is live.
#pragma once

namespace daderuz::ui::timeline {

enum class PlayHeadType {
    main,    // the play head follows the playback time
    preview, // the pointer hovers over the timeline; the play head stays at the committed time
};

} // namespace daderuz::ui::timeline
