// What a recovered recording's description receives so that its archive
// opens as the recording would have opened after its stop: the scene
// settings of the editor's scene for a fresh recording (the default look)
// and the automatic zoom blocks of the recording's own events. The settings
// come from that very scene, made as the editor makes it after a stop, and
// are written by the save's own writer (ProjectManager::updateSceneConfig):
// one definition of the look, never a copy.
//
// The scene lives on the main thread: called from another thread, the work
// hops there and waits (the caller must not be one the main thread waits
// for). The scene's log sink and the folder's cached VideoConfig go with it.
#pragma once

#include "base/Result.h"

#include <filesystem>

namespace daderuz::app {

[[nodiscard]] base::VoidResult writeStoppedLook(const std::filesystem::path& folder);

} // namespace daderuz::app
