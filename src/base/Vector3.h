// A position or direction in the scene's 3-D space (scene units). Equality is
// exact. Plain value.
#pragma once

namespace daderuz::base {

struct Vector3 {
    double x = 0;
    double y = 0;
    double z = 0;

    friend bool operator==(const Vector3&, const Vector3&) = default;
};

} // namespace daderuz::base
