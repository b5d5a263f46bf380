#include "record/WarningDetail.h"

namespace daderuz::record {

WarningDetail lateSoundWarning(std::string why, bool waitsForServer, std::chrono::milliseconds bound)
{
    return {std::move(why), waitsForServer ? "sound_reason_no_answer" : "sound_reason_no_sound",
            std::chrono::duration<double>(bound).count()};
}

} // namespace daderuz::record
