/*
 * Builds the detail for a sound track missing at the start. The key is chosen from the two server
 * flags, and the bound is given in seconds for the key's %1 (1500 ms gives 1.5).
 */
#include "record/WarningDetail.h"

namespace daderuz::record {

WarningDetail lateSoundWarning(std::string why, bool waitsForServer, std::chrono::milliseconds bound,
                               bool serverAway)
{
    const char* key = !waitsForServer ? "sound_reason_no_sound"
                      : serverAway    ? "sound_reason_no_server"
                                      : "sound_reason_no_answer";
    return {std::move(why), key,
            std::chrono::duration<double>(bound).count()};
}

} // namespace daderuz::record
