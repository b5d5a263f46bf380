// The views the window registry hosts, as the factories it is given at
// start-up; every editor they make gets `editor` (which must outlive it).
//
// Main thread only.
#pragma once

#include "shell/WindowManager.h"
#include "ui/editor/EditorServices.h"

namespace daderuz::ui {

[[nodiscard]] shell::WindowManager::ViewFactories viewFactories(EditorServices editor);

} // namespace daderuz::ui
