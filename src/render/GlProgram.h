// Compiling and linking a GLSL program; the attribute "aCorner" is bound to
// location 0. Needs a current GL context; a compile or link failure is an
// error carrying the driver's log.
#pragma once

#include "base/Result.h"

#include <string>

namespace daderuz::render {

[[nodiscard]] base::Result<unsigned> linkProgram(const std::string& vertex, const std::string& fragment);

} // namespace daderuz::render
