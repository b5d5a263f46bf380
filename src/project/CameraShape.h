// The shapes of the camera overlay (the camera panel's CameraPanelView.CameraShape).
//
// The project description and the scene keep the raw value as a plain string
// and never check it; this enumeration gives the panel its cases and their
// names. Plain value; thread-safe.
#pragma once

#include "base/RawValue.h"

#include <array>
#include <optional>
#include <string_view>

namespace daderuz::project {

enum class CameraShape {
    circle,
    square,
    horizontal,
    vertical,
    original,
};

inline constexpr std::array<CameraShape, 5> kAllCameraShapes{
    CameraShape::circle, CameraShape::square, CameraShape::horizontal, CameraShape::vertical, CameraShape::original};

constexpr std::string_view rawValue(CameraShape s)
{
    constexpr std::array<std::string_view, 5> names{"circle", "square", "horizontal", "vertical", "original"};
    return names[static_cast<std::size_t>(s)];
}

// Exact, case-sensitive match of a raw value; none for any other text.
constexpr std::optional<CameraShape> cameraShapeFromRawValue(std::string_view raw)
{
    return base::caseWithRawValue(kAllCameraShapes, raw);
}

} // namespace daderuz::project
