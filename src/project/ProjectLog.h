// A project's own log, found from its folder.
//
// The sink is cached by the project's display name (ProjectManager::
// projectDisplayName) and writes into the folder's "log" subfolder. When the
// name cannot be known (no readable "project.json"), the failure is printed
// on standard output and a sink over the folder's "log" that is not cached
// stands in; a project log is always had.
// Thread-safe.
#pragma once

#include "base/Log.h"

#include <filesystem>

namespace daderuz::project {

[[nodiscard]] base::ProjectLogSinkPtr projectLogger(const std::filesystem::path& projectDirectory);

} // namespace daderuz::project
