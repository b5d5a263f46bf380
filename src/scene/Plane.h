// Plane geometry: a rectangle `width` × `height` centred on its node's
// origin, lying in the node's x-y plane and facing +z (the camera), its
// texture upright (the picture's top row along the top edge). One material.
// Threading as Material.
#pragma once

#include "scene/Material.h"

namespace daderuz::scene {

class Plane {
public:
    Plane(double width, double height)
        : width(width)
        , height(height)
    {
    }
    Plane(const Plane&) = delete;
    Plane& operator=(const Plane&) = delete;

    double width;
    double height;

    [[nodiscard]] Material& firstMaterial() { return m_material; }
    [[nodiscard]] const Material& firstMaterial() const { return m_material; }

private:
    Material m_material;
};

} // namespace daderuz::scene
