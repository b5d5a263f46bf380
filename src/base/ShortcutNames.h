// Names of the three global recording shortcuts. A shortcut the user assigns
// is stored in the settings under a key made from the hot-key store's prefix
// and the name; none has a default key combination. Handlers are registered
// under these names at launch and act only while a recording runs.
#pragma once

#include <array>

namespace daderuz::base::shortcuts {

inline constexpr const char* kPauseResume = "pauseResume"; // pause or resume the running recording
inline constexpr const char* kStop = "stop";               // stop the running recording
inline constexpr const char* kCancel = "cancel";           // cancel the running recording

inline constexpr std::array<const char*, 3> kAllNames{kPauseResume, kStop, kCancel};

} // namespace daderuz::base::shortcuts
