// Errors of the drawing and export library: one domain per component, so a
// failure shown in an editor or an export names where it happened.
#pragma once

#include "base/Result.h"

#include <string>

namespace daderuz::render {

inline constexpr const char* kRendererDomain = "Renderer";
inline constexpr const char* kMediaDomain = "Media";

[[nodiscard]] std::unexpected<base::Error> renderFailure(int code, std::string message);
[[nodiscard]] std::unexpected<base::Error> mediaFailure(int code, std::string message);

} // namespace daderuz::render
