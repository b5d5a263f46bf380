// The views the window registry hosts, as the factories it is given at
// start-up.
//
// Main thread only.
#pragma once

#include "shell/WindowManager.h"

namespace daderuz::ui {

[[nodiscard]] shell::WindowManager::ViewFactories viewFactories();

} // namespace daderuz::ui
